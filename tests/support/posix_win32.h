// The few POSIX calls the tests make that Windows lacks, for the Windows build:
// temporary folders, environment changes and pipes.
#pragma once
#if defined(_WIN32)
#include <direct.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

// Replaces the trailing XXXXXX of pattern and makes that folder; null on failure.
inline char* mkdtemp(char* pattern) {
  size_t length = std::strlen(pattern);
  if (length < 6 || std::strcmp(pattern + length - 6, "XXXXXX") != 0) return nullptr;
  static std::mt19937 random(std::random_device{}());
  static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (size_t i = length - 6; i < length; ++i) pattern[i] = letters[random() % 36];
    if (::_mkdir(pattern) == 0) return pattern;
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

inline int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && std::getenv(name) != nullptr) return 0;
  return ::_putenv_s(name, value);
}
inline int unsetenv(const char* name) { return ::_putenv_s(name, ""); }   // "" removes it

// A pipe in binary mode, so bytes pass as they are.
inline int pipe(int fds[2]) { return ::_pipe(fds, 65536, _O_BINARY); }
#endif
