// Reopening a stored data source: five NUL-terminated fields (host, port,
// database, user, password) become a connectDB call.
#include <cstdint>
#include <cstring>

#include "backend/startup.h"
#include "datasource/data_source.h"
#include "engine/engine_callbacks.h"
#include "binding/host_routines.h"

namespace plugin {

void nextField(const char* bytes, int32_t length, int32_t* position, const char** field,
               int32_t* fieldLength) {
  if (*position < 0 || *position >= length) {
    *field = "";
    *fieldLength = 0;
    return;
  }
  *field = bytes + *position;
  int32_t end = *position;
  while (end < length && bytes[end] != 0) ++end;
  *fieldLength = end - *position;
  *position = end + 1;
}

namespace {

// Digits are read wherever they stand and every other byte is skipped. The
// value stays in 32 bits by wrapping, as the host's integer would.
int32_t portFromField(const char* field) {
  uint32_t port = 0;
  for (const char* p = field; *p != 0; ++p)
    if (*p >= '0' && *p <= '9') port = port * 10u + static_cast<uint32_t>(*p - '0');
  return static_cast<int32_t>(port);
}

}  // namespace

// The host hands over the stored bytes followed by enough zero bytes that a
// description with fewer than five fields reads its missing fields as empty.
HostObject ZOLT_CALL openDataSource(const char* description) {
  if (description == nullptr) return nullptr;
  // No length comes with a stored description: the host pads it with zero
  // bytes, so each field ends at its NUL.
  int32_t position = 0;
  const char* fields[5];
  int32_t lengths[5];
  for (int i = 0; i < 5; ++i) nextField(description, INT32_MAX, &position, &fields[i], &lengths[i]);

  HostString* host = hostText(fields[0]);
  int32_t port = portFromField(fields[1]);
  HostString* database = hostText(fields[2]);
  HostString* user = hostText(fields[3]);
  HostString* password = hostText(fields[4]);

  HostObject result = connectDB(host, port, database, user, password, &engineDefinition);

  ZOLTUnlockString(host);
  ZOLTUnlockString(database);
  ZOLTUnlockString(user);
  ZOLTUnlockString(password);
  return result;
}

}  // namespace plugin
