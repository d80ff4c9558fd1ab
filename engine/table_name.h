// extractTableName: the table a select text names, for the record editor.
#pragma once

#include "binding/host_string.h"

namespace plugin {

// The word after the first " from " (letters in any case, blanks exactly 0x20)
// that has at least one byte after it, up to the next white space (blank, tab,
// line feed, carriage return, vertical tab, form feed), comma or the end.
// Answers a new malloc'ed zero-terminated text (possibly empty), or none when
// there is no such " from ". The caller frees it.
char* extractTableName(const HostString* select);

}  // namespace plugin
