// The design-time data source: connection dialog and opener.
#pragma once
#include <cstdint>
#include "binding/host_types.h"

namespace plugin {

void ZOLT_CALL showConnectionDialog();
HostObject ZOLT_CALL openDataSource(const char* description);
// The field at *position of the `length` bytes: *field = bytes + *position and
// *fieldLength its byte count up to the first NUL or the end of the bytes,
// whichever comes first; *position then moves one past that NUL (or to
// length + 1 at the end). A position at or past the end gives the empty field
// (a static empty text) and stays where it is. No byte at or past length is read.
void nextField(const char* bytes, int32_t length, int32_t* position, const char** field,
               int32_t* fieldLength);

}  // namespace plugin
