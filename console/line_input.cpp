// A line from a descriptor, byte by byte.
#include "console/line_input.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>

namespace console {

namespace {
// Answers 1 for a byte, 0 at the end of input, negative on failure with errno set.
long readByte(int fd, char* c) {
#if defined(_WIN32)
  return ::_read(fd, c, 1);
#else
  return static_cast<long>(::read(fd, c, 1));
#endif
}
}  // namespace

std::optional<std::string> readLine(int fd, size_t keep, bool (*stopOnInterrupt)()) {
  std::string line;
  bool any = false;
  for (;;) {
    char c;
    long n = readByte(fd, &c);
    if (n < 0 && errno == EINTR) {
      if (stopOnInterrupt != nullptr && stopOnInterrupt()) return std::nullopt;
      continue;
    }
    // A read error after some bytes also ends the line, and what was gathered is returned.
    if (n <= 0) break;
    // Set before the newline test, so a bare "\n" gives an empty string, not none.
    any = true;
    if (c == '\n') break;
    if (line.size() < keep) line.push_back(c);
  }
  if (!any) return std::nullopt;
  // Takes off one '\r' at most: "ab\r\r\n" gives "ab\r".
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace console
