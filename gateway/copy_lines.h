// COPY's text lines on protocol 1.0, as pggate sees them: the client's data
// of a COPY FROM STDIN (taken apart from the framing around it) and the rows
// of a COPY TO STDOUT (checked for a line the framing cannot carry). No I/O.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pggate {

// The line that ends COPY data either way on protocol 1.0.
constexpr std::string_view copyEndLine = "\\.\n";
// A client's reason for giving a COPY FROM STDIN up rides on one line that
// starts with a zero byte (no text COPY data can hold one); it is bounded.
constexpr std::size_t maxCopyAbortLine = 64 * 1024;

// One step through the bytes a client sent during its COPY FROM STDIN.
struct CopyInStep {
  enum class Kind {
    needMore,    // the bytes so far cannot say yet; read more and ask again
    data,        // the first `consumed` bytes are COPY data, whole lines but maybe the last
    emptyQuery,  // an empty query the client sent ahead of its data, answered after the text
    end,         // the end line: the data is complete
    abort,       // the client gave the COPY up; reason says why
    invalid,     // an abort line past maxCopyAbortLine: the stream cannot be followed
  };
  Kind kind = Kind::needMore;
  std::size_t consumed = 0;  // bytes of the input this step took
  std::string reason;
};

// Takes a client's COPY data apart from the end line, its abort line and the
// empty queries a client sends with its text (before it knows a COPY runs).
// Data goes on as it comes: a partial line is data too, so nothing waits for
// a line's end, and many lines make one step.
class CopyInFramer {
 public:
  // Looks at the bytes not yet taken (input) and answers the next step.
  [[nodiscard]] CopyInStep next(std::string_view input);

 private:
  bool atLineStart_ = true;
};

// Follows the rows of a COPY TO STDOUT across the row boundaries.
class CopyOutLines {
 public:
  // True when bytes hold a line that reads exactly the end line, which would
  // end the stream early at the client; the state moves past the bytes.
  [[nodiscard]] bool holdsEndLine(std::string_view bytes);

 private:
  bool candidate_ = true;  // the current line so far is the start of the end line
  std::size_t seen_ = 0;   // how many of its bytes came
};

}  // namespace pggate
