// Reading a line from a descriptor the way a terminal prompt needs it: the
// host runtime's connection dialog and pgshell both read lines this way.
#pragma once
#include <cstddef>
#include <limits>
#include <optional>
#include <string>

namespace console {

// Every byte of a line is kept.
constexpr size_t unboundedLine = std::numeric_limits<size_t>::max();

// One line from `fd` without its end ("\n" or "\r\n"), read a byte at a time
// so that nothing after it is taken from the stream (another reader may
// share the descriptor). Bytes past the first `keep` are read and dropped,
// so an over-long line ends where it ends and the next line reads intact.
// A line cut off by the end of input is a line. None at the end of input
// or a read error before any byte, and when a read is interrupted by a
// signal and `stopOnInterrupt` (when given) answers true; an interrupted
// read is otherwise tried again.
[[nodiscard]] std::optional<std::string> readLine(int fd, size_t keep = unboundedLine,
                                                  bool (*stopOnInterrupt)() = nullptr);

}  // namespace console
