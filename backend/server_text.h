// The text of a protocol 3.0 error or notice, in the form the 1.0 path hands
// over for the same failure (libpq's default form as pggate passes it on):
// "SEVERITY:  message", the error position as a LINE and caret display, then
// DETAIL, HINT, QUERY and, for errors, CONTEXT lines, each ending in a line feed.
#pragma once
#include <cstdint>

namespace plugin::proto3 {

// Formats the fields of body (an ErrorResponse or NoticeResponse body of
// length bytes) into out: capacity bytes, cut to fit and zero-terminated.
// query is the text the position counts in (none when unknown).
void formatServerText(const char* body, int32_t length, const char* query, bool isError, char* out,
                      int32_t capacity);

}  // namespace plugin::proto3
