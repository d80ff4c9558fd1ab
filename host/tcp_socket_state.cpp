// The parts of TCP sockets that are the same on every system: the event bits,
// the input and output buffers, the read timeout and the broken state. The
// descriptor calls live in tcp_socket.cpp (POSIX) and tcp_socket_win32.cpp.
#include "host/tcp_socket.h"

namespace pghost {

namespace {
// Sent bytes are dropped from the front of the queue once this many have piled up.
constexpr size_t compactAfter = 1 << 20;
}  // namespace

int32_t TcpSocket::events() {
  progress(0);
  bool unread = !input_.empty();
  int32_t bits = 0;
  // Bytes that arrived before a break are still delivered: the socket reads
  // as connected with data waiting until they are taken.
  if (state_ == State::Connected || unread) bits |= eventConnected;
  if (unread) bits |= eventDataWaiting;
  if (!unread && (state_ == State::Broken || state_ == State::Closed)) bits |= eventBroken;
  return bits;
}

void TcpSocket::poll(int waitMs) { progress(waitMs); }

bool TcpSocket::takeInput(std::string* bytes) {
  if (input_.empty()) progress(0);
  if (input_.empty()) return false;
  bytes->swap(input_);
  input_.clear();
  return true;
}

void TcpSocket::write(const char* bytes, size_t length) {
  if (length == 0) return;
  if (state_ != State::Connecting && state_ != State::Connected) return;   // nowhere to go
  output_.append(bytes, length);
  if (state_ == State::Connected) {
    lastTraffic_ = std::chrono::steady_clock::now();
    flushOutput();
  }
}

void TcpSocket::finish() { closeDescriptor(); }

void TcpSocket::compactOutput() {
  if (outputSent_ == output_.size()) {
    output_.clear();
    outputSent_ = 0;
  } else if (outputSent_ >= compactAfter) {
    output_.erase(0, outputSent_);
    outputSent_ = 0;
  }
}

void TcpSocket::checkReadTimeout() {
  if ((state_ == State::Connecting || state_ == State::Connected) &&
      deadline_ != std::chrono::steady_clock::time_point() &&
      std::chrono::steady_clock::now() >= deadline_) {
    deadlinePassed_ = true;
    breakWith("login timed out");
    return;
  }
  if (state_ == State::Connected && readTimeout_.count() > 0 && input_.empty() &&
      std::chrono::steady_clock::now() - lastTraffic_ >= readTimeout_)
    breakWith("read timed out");
}

void TcpSocket::breakWith(const std::string& why) {
  if (state_ == State::Closed) return;
  state_ = State::Broken;
  failure_ = why;
  output_.clear();
  outputSent_ = 0;
  closeDescriptor();
}

}  // namespace pghost
