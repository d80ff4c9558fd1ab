// Loopback listener and peer-side helpers.
#include "loopback_listener.h"

#include <algorithm>
#include <cstring>

#include "tests/support/test_sockets.h"

namespace pghost {
namespace testing {

// The listener binds a loopback address with port 0, lets the system choose a free port and reads
// it back for the test to connect to. A failure on the way leaves fd_ negative, which listening()
// reports and accept() turns into -1. The free functions act as the remote peer on an accepted
// socket: they read, write, reset or close it.
LoopbackListener::LoopbackListener(bool ipv6) {
  int fd = testsockets::open(ipv6 ? AF_INET6 : AF_INET);
  if (fd < 0) return;
  int on = 1;
  testsockets::setOption(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_storage address;
  std::memset(&address, 0, sizeof address);
  socklen_t length;
  if (ipv6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&address);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    length = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&address);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof *a;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 8) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    testsockets::closeSocket(fd);
    return;
  }
  port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                     : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  // Set last, so that a listener which failed earlier still counts as not listening.
  fd_ = fd;
}

LoopbackListener::~LoopbackListener() { close(); }

int LoopbackListener::accept(int timeoutMs) {
  if (fd_ < 0) return -1;
  return testsockets::acceptWithin(fd_, timeoutMs);
}

// Resetting fd_ makes a second call harmless, such as the destructor's after an explicit close.
void LoopbackListener::close() {
  if (fd_ >= 0) testsockets::closeSocket(fd_);
  fd_ = -1;
}

std::string readBytes(int fd, size_t count, int timeoutMs) {
  std::string bytes;
  char chunk[65536];
  while (bytes.size() < count) {
    // The timeout applies to each wait and not to the whole call, so a peer that keeps sending can
    // hold it longer.
    if (testsockets::waitReadable(fd, timeoutMs) <= 0) break;
    // Capping the request at what is still missing leaves later bytes in the socket for the next
    // call.
    size_t want = std::min(sizeof chunk, count - bytes.size());
    long n = testsockets::receive(fd, chunk, want);
    if (n < 0 && testsockets::interrupted()) continue;
    if (n <= 0) break;
    bytes.append(chunk, static_cast<size_t>(n));
  }
  return bytes;
}

bool writeBytes(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    long n = testsockets::sendSome(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && testsockets::interrupted()) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void resetConnection(int fd) {
  // Lingering switched on with zero seconds makes the close send a reset and discard unsent data.
  linger reset = {1, 0};
  testsockets::setOption(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  testsockets::closeSocket(fd);
}

void closePeer(int fd) { testsockets::closeSocket(fd); }

}  // namespace testing
}  // namespace pghost
