// The two directions of COPY between the server and the host.
#include "backend/protocol3_copy.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "backend/bulk_input.h"
#include "backend/message_io.h"
#include "binding/host_routines.h"

namespace plugin::proto3 {

using namespace pgwire;

namespace {

// One step of COPY data either way: large enough that a message carries many
// rows, small enough that neither side holds much of a large table.
constexpr int32_t copyStep = 64 * 1024;

const char noBufferReason[] = "out of memory for the COPY data";
const char noReasonGiven[] = "the program's COPY data source failed";

}  // namespace

bool hostTakesCopyIn() { return hostOffers("socketCopyInData"); }
bool hostTakesCopyOut() { return hostOffers("socketCopyOutData"); }

void sendCopyData(BackendConn* conn) {
  std::unique_ptr<char[]> step(new (std::nothrow) char[copyStep + 1]);
  if (!step) {
    writeMessage(conn, msgCopyFail, noBufferReason, sizeof noBufferReason);
    flushOutput(conn);
    return;
  }
  for (;;) {
    step[0] = 0;
    const int32_t n = socketCopyInData(conn->socket, step.get(), copyStep);
    if (n > 0) {
      writeMessage(conn, msgCopyData, step.get(), std::min(n, copyStep));
      // A broken link shows in the reads that follow; sending on is pointless.
      if (conn->closed) return;
      continue;
    }
    if (n == 0) {
      writeMessage(conn, msgCopyDone, nullptr, 0);
    } else {
      // The reason as the host wrote it, cut to the step and zero-terminated.
      step[copyStep] = 0;
      const char* reason = step[0] != 0 ? step.get() : noReasonGiven;
      writeMessage(conn, msgCopyFail, reason, static_cast<int32_t>(std::strlen(reason)) + 1);
    }
    flushOutput(conn);
    return;
  }
}

ReadStatus passCopyData(BackendConn* conn, int32_t bodyLength, bool& taking) {
  if (!taking) return skipBytes(bodyLength, conn) == 0 ? ReadStatus::ok : ReadStatus::broken;
  std::unique_ptr<char[]> step(new (std::nothrow) char[copyStep]);
  if (!step) {
    taking = false;
    return skipBytes(bodyLength, conn) == 0 ? ReadStatus::ok : ReadStatus::broken;
  }
  int32_t left = bodyLength;
  while (left > 0) {
    const int32_t want = std::min(left, copyStep);
    if (readAvailable(step.get(), want, conn) != want) return ReadStatus::broken;
    left -= want;
    if (taking && socketCopyOutData(conn->socket, step.get(), want) < 0) taking = false;
  }
  return ReadStatus::ok;
}

}  // namespace plugin::proto3
