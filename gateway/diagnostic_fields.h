// The fields of a libpq error or notice as the 1.0 client that asked for them
// gets them (pgwire::msgDiagnosticFields).
#pragma once

#include <libpq-fe.h>

#include <string>

#include "sql/literal_rewrite.h"

namespace pggate {

// The text the server got and how the literal rewrite made it from the
// client's: the error position goes back to count in the client's text.
struct SentText {
  const std::string* sent = nullptr;
  const pgsql::RewriteEdits* edits = nullptr;
};

// Every field libpq has for `result`, as a protocol 3.0 field body (code,
// value, zero; a closing zero). A result without fields gives none but the
// message of libpq's own text, with severity ERROR.
std::string diagnosticBody(const PGresult* result, const SentText& sent);

}  // namespace pggate
