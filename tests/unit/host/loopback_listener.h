// A TCP listener on the loopback interface for socket tests, with blocking
// helpers for the peer's side.
#pragma once
#include <string>

namespace pghost {
namespace testing {

class LoopbackListener {
 public:
  // Listens on 127.0.0.1 (or ::1) on a free port.
  explicit LoopbackListener(bool ipv6 = false);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;
  bool listening() const { return fd_ >= 0; }
  int port() const { return port_; }
  // One accepted connection, or -1 when none came within `timeoutMs`.
  int accept(int timeoutMs = 10000);
  void close();

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Up to `count` bytes, fewer at end of input or after `timeoutMs` of silence.
std::string readBytes(int fd, size_t count, int timeoutMs = 10000);
bool writeBytes(int fd, const std::string& bytes);
// Closes with a reset instead of an orderly shutdown.
void resetConnection(int fd);
// Closes a peer's socket in the ordinary way.
void closePeer(int fd);

}  // namespace testing
}  // namespace pghost
