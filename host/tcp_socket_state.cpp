// The parts of TCP sockets that are the same on every system: the event bits,
// the input and output buffers, the read timeout and the broken state. The
// descriptor calls live in tcp_socket.cpp (POSIX) and tcp_socket_win32.cpp.
#include "host/tcp_socket.h"

#include <cstring>
#include <thread>

#include "host/request_cancel.h"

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
  if (state_ != State::Connecting && state_ != State::Connected) return;  // nowhere to go
  // What the plugin writes is a request: a cancel from now on is for it.
  if (fd_ >= 0) cancel::armSocket(fd_, keyed_ ? &keyedTarget_ : nullptr);
  if (state_ == State::Connected) lastTraffic_ = std::chrono::steady_clock::now();
  // A large block joins the queue a slice at a time as the peer takes it, so
  // it is not copied whole (a 100 MB statement would be held twice).
  size_t done = 0;
  while (done < length && state_ == State::Connected) {
    if (pendingOutput() >= writeSlice && !waitForRoom()) break;
    size_t n = length - done < writeSlice ? length - done : writeSlice;
    output_.append(bytes + done, n);
    done += n;
    flushOutput();
  }
  // Not yet connected, or a peer that stopped taking bytes: the rest waits in the queue.
  if (done < length && (state_ == State::Connecting || state_ == State::Connected))
    output_.append(bytes + done, length - done);
}

bool TcpSocket::waitForRoom() {
  auto lastProgress = std::chrono::steady_clock::now();
  while (state_ == State::Connected && pendingOutput() >= writeSlice) {
    size_t before = pendingOutput();
    // With input not yet taken a poll would answer at once: a short sleep instead.
    if (!input_.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    progress(input_.empty() ? pollWaitMs : 0);
    auto now = std::chrono::steady_clock::now();
    if (pendingOutput() < before) lastProgress = now;
    else if (now - lastProgress >= std::chrono::milliseconds(writeStallMs)) return false;
  }
  return state_ == State::Connected;
}

void TcpSocket::finish() { closeDescriptor(); }

void TcpSocket::setCancelKey(int32_t processId, int32_t secretKey) {
  // The address the connection reached: the one tried last.
  if (state_ != State::Connected || nextAddress_ == 0) return;
  const Address& address = addresses_[nextAddress_ - 1];
  if (address.length == 0 ||
      static_cast<size_t>(address.length) > cancel::KeyedTarget::addressCapacity)
    return;
  keyedTarget_ = cancel::KeyedTarget{};
  keyedTarget_.addressLength = static_cast<uint32_t>(address.length);
  std::memcpy(keyedTarget_.address, &address.storage, static_cast<size_t>(address.length));
  cancel::fillCancelPacket(&keyedTarget_, processId, secretKey);
  keyed_ = true;
}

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
      std::chrono::steady_clock::now() - lastTraffic_ >= readTimeout_) {
    readTimedOut_ = true;
    breakWith("read timed out");
  }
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
