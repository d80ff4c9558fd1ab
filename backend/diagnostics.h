// What the server said, handed to a host that takes it (socketReportDiagnostic):
// every error and notice with all its fields, and every completion tag, in the
// order they came. A host without the routine gets none of it, at no cost.
#pragma once
#include <cstdint>
#include <string_view>

#include "backend/backend_conn.h"
#include "binding/host_routines.h"

namespace plugin {

// True when the host takes the records: worth the work of making them.
[[nodiscard]] bool diagnosticsWanted();

// An ErrorResponse or NoticeResponse body of `length` bytes (kind
// diagnosticError or diagnosticNotice). With `original`, the text before the
// literal rewrite that made `sent` (the text the server got), the position
// field is moved to count in the original, which is the host's own text.
void reportFields(BackendConn* conn, int32_t kind, const char* body, int32_t length,
                  const char* original = nullptr, std::string_view sent = {});

// A completion tag.
void reportTag(BackendConn* conn, const char* tag);

// The text went out on a live link that broke before its answer: a COMMIT,
// or a change outside a transaction, may or may not have been committed.
void reportOutcomeUnknown(BackendConn* conn);

// A 1.0 error or notice text that came without fields: its severity (the word
// before ":  ", when it has one) and message (without its last line feed).
void reportText(BackendConn* conn, int32_t kind, const char* text);

// Reads a msgDiagnosticFields message after its type byte (its kind byte and
// field body) and hands it on; false when the connection broke first or a
// value passed maxTextBytes (textTooLong then, and the connection closed).
[[nodiscard]] bool readDiagnosticFields(BackendConn* conn);

// The 1.0 path's error and notice texts: hands the text on unless pggate's
// fields for it came already.
void reportOldText(BackendConn* conn, int32_t kind, const char* text);

}  // namespace plugin
