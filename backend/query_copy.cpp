// The two directions of COPY on the 1.0 path: text lines between the server
// and the host, the line "\.\n" marking their end.
#include "backend/query_copy.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "backend/bulk_input.h"
#include "backend/message_io.h"
#include "backend/protocol3_copy.h"
#include "backend/protocol3_query.h"
#include "binding/host_routines.h"

namespace plugin {
namespace {

// One step of COPY data either way, as on the 3.0 path.
constexpr int32_t copyStep = 64 * 1024;
const char endLine[] = "\\.\n";

const char noBufferReason[] = "out of memory for the COPY data";
const char noReasonGiven[] = "the program's COPY data source failed";
const char zeroByteReason[] =
    "the COPY data hold a zero byte, which no text COPY can carry; nothing was copied";
const char endLineReason[] =
    "the COPY data hold a line that reads \\. alone before their end, which protocol 1.0 cannot "
    "carry; nothing was copied (connect straight to the server for such data)";

// Where the bytes stand against the end line: what of it a line start holds
// back until the next byte says whether it is one.
enum class LineState { lineStart, backslash, backslashDot, endLine, inLine };

// The abort line: a zero byte, the reason on one line, its end. It starts a
// line of its own; the partial line before it reaches the server, which fails
// the whole COPY on the abort.
void sendAbort(BackendConn* conn, const char* reason, bool atLineStart) {
  if (!atLineStart) writeBytes("\n", 1, conn);
  writeBytes("", 1, conn);
  for (const char* p = reason; *p != 0; ++p) writeBytes(*p == '\n' ? " " : p, 1, conn);
  writeBytes("\n", 1, conn);
  flushOutput(conn);
}

// The host's bytes on their way out, with the end line held back at each
// line start until it is known not to be one.
class CopyLinesOut {
 public:
  explicit CopyLinesOut(BackendConn* conn) : conn_(conn) {}

  // False when the bytes hold an end line with more after it.
  bool take(const char* bytes, int32_t count) {
    int32_t at = 0;
    while (at < count) {
      if (state_ == LineState::endLine) return false;
      if (state_ == LineState::inLine) {
        const void* lineEnd = std::memchr(bytes + at, '\n', static_cast<size_t>(count - at));
        const int32_t upTo =
            lineEnd != nullptr ? static_cast<int32_t>(static_cast<const char*>(lineEnd) - bytes) + 1
                               : count;
        writeBytes(bytes + at, upTo - at, conn_);
        if (lineEnd != nullptr) state_ = LineState::lineStart;
        at = upTo;
        continue;
      }
      step(bytes[at++]);
    }
    return true;
  }

  // The end of the host's data: what was held back, a line end when the last
  // line has none, then the end line.
  void finish() {
    if (state_ == LineState::backslash) writeBytes("\\\n", 2, conn_);
    if (state_ == LineState::inLine) writeBytes("\n", 1, conn_);
    writeBytes(endLine, 3, conn_);
    flushOutput(conn_);
  }

  // Held-back bytes are dropped on an abort: they start a line still.
  bool atLineStart() const { return state_ != LineState::inLine; }

 private:
  void step(char c) {
    switch (state_) {
      case LineState::lineStart:
        if (c == '\\') {
          state_ = LineState::backslash;
          return;
        }
        break;
      case LineState::backslash:
        if (c == '.') {
          state_ = LineState::backslashDot;
          return;
        }
        writeBytes("\\", 1, conn_);
        break;
      case LineState::backslashDot:
        if (c == '\n') {
          state_ = LineState::endLine;
          return;
        }
        writeBytes("\\.", 2, conn_);
        break;
      default:
        break;
    }
    writeBytes(&c, 1, conn_);
    state_ = c == '\n' ? LineState::lineStart : LineState::inLine;
  }

  BackendConn* conn_;
  LineState state_ = LineState::lineStart;
};

// The server's lines on their way to the host, in steps, the end line found
// at a line start.
class CopyLinesIn {
 public:
  CopyLinesIn(BackendConn* conn, bool& taking) : conn_(conn), taking_(taking) {
    step_.reset(new (std::nothrow) char[copyStep]);
    if (!step_) taking_ = false;
  }

  // Reads on until the end line (true) or a broken link (false).
  bool read() {
    for (;;) {
      if (heldCount(conn_) == 0) {
        const int c = readByte(conn_);  // takes the next chunk from the host
        if (c < 0) break;
        if (stepByte(static_cast<char>(c))) return handOn();
        continue;
      }
      const char* bytes = heldBytes(conn_);
      const int32_t count = heldCount(conn_);
      if (state_ != LineState::inLine) {
        const char c = bytes[0];
        consumeHeld(conn_, 1);  // may release the chunk
        if (stepByte(c)) return handOn();
        continue;
      }
      const void* lineEnd = std::memchr(bytes, '\n', static_cast<size_t>(count));
      const int32_t upTo = lineEnd != nullptr
                               ? static_cast<int32_t>(static_cast<const char*>(lineEnd) - bytes) + 1
                               : count;
      keep(bytes, upTo);
      if (lineEnd != nullptr) state_ = LineState::lineStart;
      consumeHeld(conn_, upTo);
    }
    (void)handOn();
    return false;
  }

 private:
  // True at the end line.
  bool stepByte(char c) {
    switch (state_) {
      case LineState::lineStart:
        if (c == '\\') {
          state_ = LineState::backslash;
          return false;
        }
        break;
      case LineState::backslash:
        if (c == '.') {
          state_ = LineState::backslashDot;
          return false;
        }
        keep("\\", 1);
        break;
      case LineState::backslashDot:
        if (c == '\n') return true;
        keep("\\.", 2);
        break;
      default:
        break;
    }
    keep(&c, 1);
    state_ = c == '\n' ? LineState::lineStart : LineState::inLine;
    return false;
  }

  void keep(const char* bytes, int32_t count) {
    while (taking_ && count > 0) {
      const int32_t n = std::min(count, copyStep - used_);
      std::memcpy(step_.get() + used_, bytes, static_cast<size_t>(n));
      used_ += n;
      bytes += n;
      count -= n;
      if (used_ == copyStep) (void)handOn();
    }
  }

  bool handOn() {
    if (taking_ && used_ > 0 && socketCopyOutData(conn_->socket, step_.get(), used_) < 0)
      taking_ = false;
    used_ = 0;
    return true;
  }

  BackendConn* conn_;
  bool& taking_;
  std::unique_ptr<char[]> step_;
  int32_t used_ = 0;
  LineState state_ = LineState::lineStart;
};

}  // namespace

void sendCopyLines(BackendConn* conn) {
  if (!proto3::hostTakesCopyIn()) {
    sendAbort(conn, proto3::copyRefusedText, true);
    return;
  }
  std::unique_ptr<char[]> step(new (std::nothrow) char[copyStep + 1]);
  if (!step) {
    sendAbort(conn, noBufferReason, true);
    return;
  }
  CopyLinesOut out(conn);
  for (;;) {
    step[0] = 0;
    const int32_t n = socketCopyInData(conn->socket, step.get(), copyStep);
    if (n > 0) {
      const int32_t count = std::min(n, copyStep);
      if (std::memchr(step.get(), 0, static_cast<size_t>(count)) != nullptr) {
        sendAbort(conn, zeroByteReason, out.atLineStart());
        return;
      }
      if (!out.take(step.get(), count)) {
        sendAbort(conn, endLineReason, true);
        return;
      }
      // A broken link shows in the reads that follow; sending on is pointless.
      if (conn->closed) return;
      continue;
    }
    if (n == 0) {
      out.finish();
      return;
    }
    // The reason as the host wrote it, cut to the step and zero-terminated.
    step[copyStep] = 0;
    sendAbort(conn, step[0] != 0 ? step.get() : noReasonGiven, out.atLineStart());
    return;
  }
}

bool readCopyLines(BackendConn* conn, bool& taking) {
  CopyLinesIn in(conn, taking);
  return in.read();
}

}  // namespace plugin
