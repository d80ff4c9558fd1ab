// The hostile loopback server.
#include "tests/host/hostile/hostile_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace hostile {

namespace {
constexpr int stepMs = 50;               // how often a waiting peer looks at stop()
constexpr size_t startupPacketSize = 296;
// Bounds the 3.0 startup packet and each readMessage3 message as well, so a longer query text
// makes those reads fail.
constexpr size_t maxPasswordPacket = 4096;

// Waits for `events` on fd, looking at `stopping` every step; false when stopping.
bool waitFor(int fd, short events, const std::atomic<bool>& stopping) {
  // Waiting in 50 ms slices bounds how late a stop is noticed. A hang-up or socket error also
  // makes poll return a positive count, so true only means that the next send or recv will not
  // block; that call finds out whether the client is gone.
  while (!stopping) {
    pollfd p = {fd, events, 0};
    int rc = ::poll(&p, 1, stepMs);
    if (rc > 0) return true;
  }
  return false;
}
}  // namespace

// The explicit length keeps zero bytes: be32(3) is 00 00 00 03, and be32(-1) is four ff bytes.
std::string be32(int32_t v) {
  uint32_t n = htonl(static_cast<uint32_t>(v));
  return std::string(reinterpret_cast<const char*>(&n), 4);
}
std::string be16(int16_t v) {
  uint16_t n = htons(static_cast<uint16_t>(v));
  return std::string(reinterpret_cast<const char*>(&n), 2);
}
std::string authOk() { return "R" + be32(0); }
std::string passwordRequest() { return "R" + be32(3); }

bool PeerLink::send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    if (!waitFor(fd_, POLLOUT, stopping_)) return false;
    // MSG_NOSIGNAL turns a closed client into an error instead of a SIGPIPE that would end the
    // test process. MSG_DONTWAIT takes what fits and returns, so a full socket buffer leads back
    // to waitFor, where stopping is seen.
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

size_t PeerLink::flood(const std::string& unit) {
  // Counts whole units only; a unit cut off midway is left out. The unit must not be empty, as
  // sending nothing succeeds without looking at stopping.
  size_t sent = 0;
  while (send(unit)) sent += unit.size();
  return sent;
}

bool PeerLink::readRaw(size_t n, std::string* out) { return readExactly(n, out); }

bool PeerLink::readExactly(size_t n, std::string* out) {
  out->clear();
  char chunk[4096];
  while (out->size() < n) {
    if (!waitFor(fd_, POLLIN, stopping_)) return false;
    // Never asks for more than is still missing: the link has no buffer between calls, so surplus
    // bytes would be lost to the next read.
    ssize_t got = ::recv(fd_, chunk, std::min(sizeof chunk, n - out->size()), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out->append(chunk, static_cast<size_t>(got));
  }
  return true;
}

bool PeerLink::readMessage(std::string* message) {
  std::string byte;
  if (!readExactly(1, &byte)) return false;
  *message = byte;
  // Only a query has text to follow. It is read bytewise because just its zero byte, which is not
  // stored, marks the end.
  if (byte[0] != 'Q') return true;
  for (;;) {
    if (!readExactly(1, &byte)) return false;
    if (byte[0] == 0) return true;
    *message += byte;
  }
}

long long PeerLink::readLargeQuery() {
  std::vector<char> chunk(1 << 20);
  long long length = -1;   // the 'Q' is not counted
  for (;;) {
    if (!waitFor(fd_, POLLIN, stopping_)) return -1;
    ssize_t got = ::recv(fd_, chunk.data(), chunk.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return -1;
    const void* zero = std::memchr(chunk.data(), 0, static_cast<size_t>(got));
    // For "Qabc" and its zero in one read, the zero is at index 4 and the answer is -1 + 4 = 3.
    // Bytes behind the zero in this chunk are dropped.
    if (zero != nullptr) return length + (static_cast<const char*>(zero) - chunk.data());
    length += got;
  }
}

bool PeerLink::readPassword(std::string* password) {
  std::string word;
  if (!readExactly(4, &word)) return false;
  uint32_t length;
  std::memcpy(&length, word.data(), 4);
  length = ntohl(length);
  // The length counts its own 4 bytes, so 5 is an empty password with its zero byte, and pop_back
  // below always has a byte to remove. "secret" comes as 11: 7 bytes are read and 6 kept.
  if (length < 5 || length > maxPasswordPacket) return false;
  if (!readExactly(length - 4, password)) return false;
  password->pop_back();   // its zero byte
  return true;
}

bool PeerLink::readMessage3(char* type, std::string* body) {
  std::string head;
  if (!readExactly(5, &head)) return false;
  *type = head[0];
  uint32_t length;
  std::memcpy(&length, head.data() + 1, 4);
  length = ntohl(length);
  // The type byte is not counted, so 4 means an empty body.
  if (length < 4 || length > maxPasswordPacket) return false;
  return readExactly(length - 4, body);
}

void PeerLink::waitForClose() {
  std::string byte;
  while (readExactly(1, &byte)) {
  }
}

HostilePeer::HostilePeer(Part part, Startup startup) : part_(std::move(part)), startup_(startup) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address;
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Port 0 lets the kernel choose a free port, which getsockname then reports. On failure port()
  // stays 0 and no thread starts.
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listenFd_, 4) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return;
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

HostilePeer::~HostilePeer() {
  // The thread must be joined first, since it may still be polling the listening socket.
  stop();
  if (listenFd_ >= 0) ::close(listenFd_);
}

void HostilePeer::stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
}

void HostilePeer::serve() {
  // One client is accepted per peer; later connections stay in the backlog.
  if (!waitFor(listenFd_, POLLIN, stopping_)) return;
  int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  PeerLink link(fd, stopping_);
  // The startup packet first, whatever the part does next.
  std::string packet;
  bool started = false;
  if (startup_ == Startup::protocol1) {
    started = link.readRaw(startupPacketSize, &packet);
  } else {
    // A server without TLS: an SSLRequest first gets 'N', then the startup packet comes.
    for (int packets = 0; packets < 2 && !started && link.readRaw(4, &packet); ++packets) {
      uint32_t length;
      std::memcpy(&length, packet.data(), 4);
      length = ntohl(length);
      // Eight bytes leave no room for a startup packet's parameters, so this length is tried as an
      // SSLRequest. After 'N' the loop allows one more packet.
      if (length == 8 && link.readRaw(4, &packet)) {
        const bool sslRequest = packet == std::string("\x04\xd2\x16\x2f", 4);
        if (!sslRequest || !link.send("N")) break;
        continue;
      }
      started = length > 8 && length <= maxPasswordPacket && link.readRaw(length - 4, &packet);
      break;
    }
  }
  // The link does not close fd, so the client sees the end of input once the part returns.
  if (started) part_(link);
  ::close(fd);
}

}  // namespace hostile
