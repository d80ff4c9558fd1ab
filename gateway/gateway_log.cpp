// Log lines of pggate: a lock keeps lines of different sessions whole.
#include "gateway/gateway_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace pggate {
namespace {

std::atomic<bool> verbose{false};
std::mutex logLock;

void writeLine(const char* format, va_list args) {
  char line[2048];
  std::vsnprintf(line, sizeof line, format, args);
  std::lock_guard<std::mutex> hold(logLock);
  std::fprintf(stderr, "pggate: %s\n", line);
  std::fflush(stderr);
}

}  // namespace

void setVerboseLogging(bool on) { verbose = on; }
bool verboseLogging() { return verbose; }

void logVerbose(const char* format, ...) {
  if (!verbose) return;
  va_list args;
  va_start(args, format);
  writeLine(format, args);
  va_end(args);
}

void logAlways(const char* format, ...) {
  va_list args;
  va_start(args, format);
  writeLine(format, args);
  va_end(args);
}

}  // namespace pggate
