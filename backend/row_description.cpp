// Reading a row description (the field count, then each field's name, type
// OID and size) from the server into a PGresult's fields.
#include <cstdlib>
#include <cstring>

#include "backend/backend_hooks.h"
#include "backend/message_io.h"
#include "backend/message_text.h"
#include "backend/result_texts.h"
#include "backend/row_group.h"
#include "types/type_codes.h"

namespace plugin {

namespace {

constexpr int32_t nameCapacity = 8193;  // scratch for a field name; longer names are cut

const char fieldCountText[] = "could not get the number of fields from the 'T' message\n";
const char descriptionTooLargeText[] =
    "makePGresult() -- the 'T' message describes more than 1 MiB of fields\n";
const char negativeCountText[] =
    "makePGresult() -- the 'T' message gives a negative number of fields\n";

// Keeps the first `described` field descriptions (each with its name) and
// drops the array when none is left, so fields is none exactly when fieldCount is 0.
void trimDescription(PGresult* result, int32_t described) {
  if (result == nullptr || described >= result->fieldCount) return;
  result->fieldCount = described;
  if (described == 0) {
    std::free(result->fields);
    result->fields = nullptr;
  }
}

}  // namespace

Description readDescription(BackendConn* conn, PGresult* result, int32_t* fieldCount) {
  int32_t count = 0;
  if (readInteger(&count, 2, conn) != 0) {
    failRowGroup(conn, result, statusBadResponse, fieldCountText);
    return Description::unreadable;
  }
  // A negative count describes nothing that could be read; refused as a bad description.
  if (count < 0) {
    failRowGroup(conn, result, statusBadResponse, negativeCountText);
    return Description::unreadable;
  }
  *fieldCount = count;
  bool dropping = result == nullptr;  // read and dropped, not kept
  bool outOfMemory = false;
  if (result != nullptr && count > 0) {
    result->fields = allocZeroed<PGfieldDesc>(count);
    if (result->fields != nullptr) result->fieldCount = count;
    else dropping = outOfMemory = true;
  }

  char scratch[nameCapacity];
  int32_t described = 0;
  int64_t kept = 0;  // what the fields hold, held to maxMessageLength as a 3.0 description is
  for (int32_t i = 0; i < count; ++i) {
    int32_t oid = 0, size = 0;
    if (readString(scratch, nameCapacity, conn) != 0 || readInteger(&oid, 4, conn) != 0 ||
        readInteger(&size, 2, conn) != 0) {
      trimDescription(result, described);  // no field is left without its name
      failRowGroup(conn, result, statusBadResponse, typeInfoText);
      return Description::unreadable;
    }
    size_t length = std::strlen(scratch);
    kept += static_cast<int64_t>(length) + 1 + static_cast<int64_t>(sizeof(PGfieldDesc));
    if (kept > maxMessageLength) {
      trimDescription(result, described);
      failRowGroup(conn, result, statusBadResponse, descriptionTooLargeText);
      return Description::unreadable;
    }
    if (dropping) continue;
    char* name = static_cast<char*>(backendAlloc(length + 1));
    if (name == nullptr) {
      dropping = outOfMemory = true;
      continue;
    }
    std::memcpy(name, scratch, length + 1);
    result->fields[i] = {name, hostTypeForOID(oid), static_cast<int16_t>(size), oid};
    ++described;
  }
  trimDescription(result, described);
  return outOfMemory ? Description::outOfMemory : Description::read;
}

}  // namespace plugin
