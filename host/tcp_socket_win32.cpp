// TCP sockets over non-blocking Winsock sockets and select(): the Windows
// version of tcp_socket.cpp, with the same states and event rules.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>
#include <new>

#include "host/tcp_socket.h"
#include "host/request_cancel.h"

namespace pghost {

namespace {
constexpr size_t readChunk = 64 * 1024;
// socketClose gives queued output this long to leave before the socket closes.
constexpr int closeFlushMs = 1000;

// The descriptor slot is an int. A SOCKET is 32 bits wide in the 32-bit build
// and 64 in the 64-bit one, where Windows still keeps handle values within 32
// bits (so 32- and 64-bit processes can share them); -1 stands for INVALID_SOCKET.
SOCKET handleOf(int fd) { return fd < 0 ? INVALID_SOCKET : static_cast<SOCKET>(fd); }
// The int for a new socket, or -1 when its value does not fit (never seen; the
// cancel's one-word record needs room for twice it).
int slotOf(SOCKET s) {
  return s == INVALID_SOCKET || s > static_cast<SOCKET>(0x3FFFFFFF) ? -1 : static_cast<int>(s);
}

std::string errorText(const char* what, int code) {
  return std::string(what) + ": Windows socket error " + std::to_string(code);
}

// Winsock is started once, on the first socket, and left running until exit.
bool winsockStarted() {
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

// Waits up to waitMs for the socket to become readable, writable or failed.
// Answers select's count (0 on timeout, negative on error).
int waitFor(SOCKET s, bool read, bool write, int waitMs, bool* readable, bool* writable,
            bool* failed) {
  fd_set readSet, writeSet, errorSet;
  FD_ZERO(&readSet);
  FD_ZERO(&writeSet);
  FD_ZERO(&errorSet);
  if (read) FD_SET(s, &readSet);
  if (write) FD_SET(s, &writeSet);
  FD_SET(s, &errorSet);  // a failed non-blocking connect is reported here
  timeval timeout = {waitMs / 1000, (waitMs % 1000) * 1000};
  int rc = ::select(0, &readSet, &writeSet, &errorSet, &timeout);
  *readable = rc > 0 && FD_ISSET(s, &readSet);
  *writable = rc > 0 && FD_ISSET(s, &writeSet);
  *failed = rc > 0 && FD_ISSET(s, &errorSet);
  return rc;
}
}  // namespace

TcpSocket* TcpSocket::make() {
  if (!winsockStarted()) return nullptr;
  return new (std::nothrow) TcpSocket();
}

void TcpSocket::connect(const std::string& host, int32_t port) {
  if (state_ != State::Idle) return;  // one connection per socket object
  if (port < 1 || port > 65535) {
    breakWith("port out of range");
    return;
  }
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);  // family 0: IPv4 and IPv6 alike
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc != 0) {
    breakWith("cannot resolve host name: Windows socket error " + std::to_string(rc));
    return;
  }
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    Address address;
    std::memset(&address.storage, 0, sizeof address.storage);
    std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
    address.length = static_cast<socklen_t>(a->ai_addrlen);
    if (a->ai_family == AF_INET)
      reinterpret_cast<sockaddr_in*>(&address.storage)->sin_port =
          htons(static_cast<uint16_t>(port));
    else if (a->ai_family == AF_INET6)
      reinterpret_cast<sockaddr_in6*>(&address.storage)->sin6_port =
          htons(static_cast<uint16_t>(port));
    else continue;
    addresses_.push_back(address);
  }
  ::freeaddrinfo(found);
  state_ = State::Connecting;
  tryNextAddress();
}

void TcpSocket::tryNextAddress() {
  closeDescriptor();
  while (nextAddress_ < addresses_.size()) {
    const Address& address = addresses_[nextAddress_++];
    SOCKET s = ::socket(address.storage.ss_family, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
      failure_ = errorText("socket", ::WSAGetLastError());
      continue;
    }
    if (slotOf(s) < 0) {
      ::closesocket(s);
      failure_ = "socket: a handle value beyond 32 bits";
      continue;
    }
    u_long nonBlocking = 1;
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
    ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    int rc = ::connect(s, reinterpret_cast<const sockaddr*>(&address.storage), address.length);
    int error = rc == 0 ? 0 : ::WSAGetLastError();
    if (rc == 0 || error == WSAEWOULDBLOCK) {
      fd_ = slotOf(s);
      if (rc == 0) finishConnect();
      return;
    }
    failure_ = errorText("connect", error);
    ::closesocket(s);
  }
  breakWith(failure_.empty() ? "no address to connect to" : failure_);
}

void TcpSocket::finishConnect() {
  state_ = State::Connected;
  failure_.clear();
  BOOL on = TRUE;
  // Protocol messages are small request/answer exchanges.
  ::setsockopt(handleOf(fd_), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
               sizeof on);
  lastTraffic_ = std::chrono::steady_clock::now();
  flushOutput();
}

void TcpSocket::close() {
  if (state_ == State::Closed) return;
  if (state_ == State::Connected) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(closeFlushMs);
    while (state_ == State::Connected && pendingOutput() > 0 &&
           std::chrono::steady_clock::now() < deadline) {
      bool readable, writable, failed;
      if (waitFor(handleOf(fd_), false, true, pollWaitMs, &readable, &writable, &failed) < 0) break;
      flushOutput();
    }
  }
  closeDescriptor();
  state_ = State::Closed;
  output_.clear();
  outputSent_ = 0;
}

void TcpSocket::progress(int waitMs) {
  bool readable = false, writable = false, failed = false;
  if (state_ == State::Connecting) {
    if (fd_ < 0) return;
    if (waitFor(handleOf(fd_), false, true, waitMs, &readable, &writable, &failed) <= 0) {
      checkReadTimeout();
      return;
    }
    int error = 0;
    int size = sizeof error;
    if (::getsockopt(handleOf(fd_), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) !=
        0)
      error = ::WSAGetLastError();
    if (error == 0 && failed) error = WSAECONNREFUSED;
    if (error == 0) {
      finishConnect();
    } else {
      failure_ = errorText("connect", error);
      tryNextAddress();
    }
    return;
  }
  if (state_ != State::Connected) return;
  int rc = waitFor(handleOf(fd_), true, pendingOutput() > 0, input_.empty() ? waitMs : 0, &readable,
                   &writable, &failed);
  if (rc < 0) return;
  if (rc > 0) {
    if (readable || failed) readAvailable();
    if (state_ == State::Connected && writable) flushOutput();
  }
  checkReadTimeout();
}

void TcpSocket::readAvailable() {
  // Held input the plugin has not taken is enough: more stays with the kernel.
  if (input_.size() >= inputLimit) return;
  char chunk[readChunk];
  for (;;) {
    int n = ::recv(handleOf(fd_), chunk, sizeof chunk, 0);
    if (n > 0) {
      input_.append(chunk, static_cast<size_t>(n));
      lastTraffic_ = std::chrono::steady_clock::now();
      // The rest waits in the kernel (and then at the peer) until this is taken.
      if (input_.size() >= inputLimit) return;
      continue;
    }
    if (n == 0) {
      breakWith("connection closed by the peer");
      return;
    }
    int error = ::WSAGetLastError();
    if (error == WSAEINTR) continue;
    if (error != WSAEWOULDBLOCK) breakWith(errorText("recv", error));
    return;
  }
}

void TcpSocket::flushOutput() {
  while (state_ == State::Connected && outputSent_ < output_.size()) {
    size_t left = output_.size() - outputSent_;
    int chunk = left > (1u << 30) ? (1 << 30) : static_cast<int>(left);
    int n = ::send(handleOf(fd_), output_.data() + outputSent_, chunk, 0);
    if (n > 0) {
      outputSent_ += static_cast<size_t>(n);
      lastTraffic_ = std::chrono::steady_clock::now();
      continue;
    }
    int error = n < 0 ? ::WSAGetLastError() : WSAECONNRESET;
    if (error == WSAEINTR) continue;
    if (error == WSAEWOULDBLOCK) break;
    breakWith(errorText("send", error));
    return;
  }
  compactOutput();
}

bool TcpSocket::sendUrgentByte(int fd) noexcept {
  const char urgent = urgentCancelByte;
  return ::send(handleOf(fd), &urgent, 1, MSG_OOB) == 1;
}

bool TcpSocket::sendCancelRequest(const cancel::KeyedTarget& target) noexcept {
  // Windows runs the console's Ctrl-C handler on a thread of its own, so this
  // needs no more than the plain calls; the bound is kept as on POSIX.
  sockaddr_storage address;
  std::memcpy(&address, target.address, target.addressLength);
  SOCKET s = ::socket(address.ss_family, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  u_long nonBlocking = 1;
  ::ioctlsocket(s, FIONBIO, &nonBlocking);
  DWORD start = ::GetTickCount();
  auto left = [start] {
    DWORD spent = ::GetTickCount() - start;
    return spent >= static_cast<DWORD>(cancel::keyedConnectMs)
               ? 0
               : cancel::keyedConnectMs - static_cast<int>(spent);
  };
  bool readable = false, writable = false, failed = false;
  int rc = ::connect(s, reinterpret_cast<const sockaddr*>(&address),
                     static_cast<int>(target.addressLength));
  bool connected = rc == 0;
  if (!connected && ::WSAGetLastError() == WSAEWOULDBLOCK &&
      waitFor(s, false, true, left(), &readable, &writable, &failed) > 0)
    connected = writable && !failed;
  bool sent = connected && ::send(s, reinterpret_cast<const char*>(target.packet),
                                  static_cast<int>(cancel::KeyedTarget::packetLength),
                                  0) == static_cast<int>(cancel::KeyedTarget::packetLength);
  // The server closes the connection once it has passed the cancel on. Past
  // the bound nothing counts as ready, however much a peer keeps sending.
  char ignored[256];
  while (sent && left() > 0 && waitFor(s, true, false, left(), &readable, &writable, &failed) > 0) {
    int n = ::recv(s, ignored, sizeof ignored, 0);
    if (n <= 0 && (n == 0 || ::WSAGetLastError() != WSAEWOULDBLOCK)) break;
  }
  ::closesocket(s);
  return sent;
}

void TcpSocket::closeDescriptor() {
  if (fd_ >= 0) {
    cancel::disarmSocket(fd_);
    ::closesocket(handleOf(fd_));
    fd_ = -1;
  }
}

}  // namespace pghost
