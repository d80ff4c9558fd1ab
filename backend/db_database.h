// DBDatabase: the plugin's record of one database, the instance data of a
// PostgreSQLDatabase object or a block allocated by connectDB.
#pragma once
#include <cstdint>

namespace plugin {

struct BackendConn;

constexpr int messageSize = 4096;

struct DBDatabase {
  BackendConn* conn;          // the open connection, or none
  char message[messageSize];  // text of the last failed Connect
  int32_t errorCode;          // 0 none, 1 failed Connect, else binding/error_codes.h
  int32_t port;               // TCP port Connect uses
  uint8_t hostOwned;          // 1: instance data of a host object, never freed by engineClose
  uint8_t closed;             // 1 once engineClose ran
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(DBDatabase) == 4112, "database record on the 32-bit target");
#endif

}  // namespace plugin
