// Log lines of pggate: a lock keeps lines of different sessions whole.
#include "gateway/gateway_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

namespace pggate {
namespace {

std::atomic<bool> verbose{false};
std::mutex logLock;

// Names and texts from clients go into lines: a control byte among them is
// written as \xNN, so no client can end a line early, forge another or send
// escape codes to whoever reads the log on a terminal.
std::string escapedLine(const char* line) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const char* p = line; *p != 0; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += digits[c >> 4];
      out += digits[c & 0x0F];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void writeLine(const char* format, va_list args) {
  char line[2048];
  std::vsnprintf(line, sizeof line, format, args);
  const std::string escaped = escapedLine(line);
  std::lock_guard<std::mutex> hold(logLock);
  std::fprintf(stderr, "pggate: %s\n", escaped.c_str());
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
