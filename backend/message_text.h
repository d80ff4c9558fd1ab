// Writing a fixed failure text into a 4096-byte message buffer.
#pragma once
#include <cstdio>
#include "backend/db_database.h"

namespace plugin {

// Copies text into buffer (messageSize bytes), cut to fit and zero-terminated.
inline void setMessage(char* buffer, const char* text) {
  std::snprintf(buffer, messageSize, "%s", text);
}

// setMessage for a step that failed: answers false, for `return failWith(...)`.
inline bool failWith(char* buffer, const char* text) {
  setMessage(buffer, text);
  return false;
}

}  // namespace plugin
