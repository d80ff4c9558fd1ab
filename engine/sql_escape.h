// String literal escaping for texts placed between single quotes in SQL, and
// the table name of a select text.
#pragma once
#include <cstddef>
#include <string>

#include "binding/host_string.h"
#include "sql/literal_escape.h"

namespace plugin {

// The literal escape table and escapeLiteral (sql/literal_escape.h), shared
// with the host API's parameters.
using pgsql::escapeLiteral;
using pgsql::literalEscapeFor;

// The word after the first " from " (letters in any case, blanks exactly 0x20)
// that has at least one byte after it, up to the next white space (blank, tab,
// line feed, carriage return, vertical tab, form feed), comma or the end.
// Answers a new malloc'ed zero-terminated text (possibly empty), or none when
// there is no such " from ". The caller frees it.
char* extractTableName(const HostString* select);

}  // namespace plugin
