// The cancel call against a loopback peer: one urgent byte on the socket the
// last request went out on, once per request, none before a request or after
// the socket closed, and the ordinary stream untouched around it; on a socket
// given a backend key, the server's cancel request on a new connection instead.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "host/abi_string.h"
#include "host/pghost.h"
#include "host/request_cancel.h"
#include "host/routines.h"
#include "host/tcp_socket.h"
#include "loopback_listener.h"

namespace pghost {
namespace {

using namespace routines;
using testing::LoopbackListener;

// The urgent byte the peer got, or none after `timeoutMs` without one.
std::optional<char> urgentByte(int peer, int timeoutMs) {
  pollfd p{peer, POLLPRI, 0};
  if (::poll(&p, 1, timeoutMs) <= 0 || (p.revents & POLLPRI) == 0) return std::nullopt;
  char byte = 0;
  if (::recv(peer, &byte, 1, MSG_OOB) != 1) return std::nullopt;
  return byte;
}

void send(Object socket, const std::string& bytes) {
  StringRef s(bytes);
  SocketWrite(socket, s.get());
}

TEST(RequestCancel, OneUrgentBytePerRequestOnTheRequestsSocket) {
  LoopbackListener listener;
  ASSERT_TRUE(listener.listening());
  Object socket = PluginNewInstance("socket");
  StringRef host("127.0.0.1");
  socketDirectConnect(socket, host.get(), listener.port());
  int peer = listener.accept();
  ASSERT_GE(peer, 0);
  for (int i = 0; i < 200 && (socketGetEvents(socket, 0) & TcpSocket::eventConnected) == 0; ++i)
    socketPoll(socket);

  EXPECT_FALSE(Runtime::cancelRunningRequest()) << "no request went out yet";

  send(socket, "Qfirst");
  EXPECT_TRUE(Runtime::cancelRunningRequest());
  EXPECT_TRUE(cancel::cancelPending());
  EXPECT_FALSE(Runtime::cancelRunningRequest()) << "a second urgent byte could enter the stream";
  EXPECT_EQ(urgentByte(peer, 5000), TcpSocket::urgentCancelByte);
  EXPECT_EQ(testing::readBytes(peer, 6, 2000), "Qfirst") << "the urgent byte is not in the stream";

  send(socket, "Qsecond");
  EXPECT_FALSE(cancel::cancelPending()) << "a new request starts without a cancel";
  EXPECT_TRUE(Runtime::cancelRunningRequest()) << "each request may be cancelled once";
  EXPECT_EQ(urgentByte(peer, 5000), TcpSocket::urgentCancelByte);
  EXPECT_EQ(testing::readBytes(peer, 7, 2000), "Qsecond");

  send(socket, "Qthird");
  socketClose(socket);
  EXPECT_FALSE(Runtime::cancelRunningRequest()) << "a closed socket is no target";
  EXPECT_EQ(testing::readBytes(peer, 6, 2000), "Qthird");
  EXPECT_EQ(urgentByte(peer, 200), std::nullopt);
  ZOLTUnlockObject(socket);
  testing::closePeer(peer);
}

// The 16 bytes of a cancel request: length, code, process id, secret key.
std::string cancelPacket(uint32_t pid, uint32_t secret) {
  std::string p;
  for (uint32_t word : {16u, 80877102u, pid, secret})
    for (int shift = 24; shift >= 0; shift -= 8) p.push_back(static_cast<char>((word >> shift) & 0xff));
  return p;
}

TEST(RequestCancel, AKeyedSocketSendsTheServersCancelRequestOnANewConnection) {
  for (bool ipv6 : {false, true}) {
    SCOPED_TRACE(ipv6 ? "IPv6" : "IPv4");
    LoopbackListener listener(ipv6);
    ASSERT_TRUE(listener.listening());
    Object socket = PluginNewInstance("socket");
    StringRef host(ipv6 ? "::1" : "127.0.0.1");
    socketDirectConnect(socket, host.get(), listener.port());
    int peer = listener.accept();
    ASSERT_GE(peer, 0);
    for (int i = 0; i < 200 && (socketGetEvents(socket, 0) & TcpSocket::eventConnected) == 0; ++i)
      socketPoll(socket);
    socketSetCancelKey(socket, 4242, -7);   // a negative key goes out as its 32 bits

    for (const char* request : {"Qfirst", "Qsecond"}) {
      send(socket, request);
      bool sent = false;
      // The cancel waits for the server to close its connection: the server's side runs here.
      std::thread canceller([&sent] { sent = Runtime::cancelRunningRequest(); });
      int cancelPeer = listener.accept(5000);
      ASSERT_GE(cancelPeer, 0) << "no cancel connection came";
      EXPECT_EQ(testing::readBytes(cancelPeer, 16, 2000), cancelPacket(4242, static_cast<uint32_t>(-7)));
      testing::closePeer(cancelPeer);
      canceller.join();
      EXPECT_TRUE(sent);
      EXPECT_TRUE(cancel::cancelPending());
      EXPECT_FALSE(Runtime::cancelRunningRequest()) << "one cancel request per request";
      EXPECT_EQ(listener.accept(200), -1) << "the second call opened no connection";
      EXPECT_EQ(testing::readBytes(peer, std::string(request).size(), 2000), request);
      EXPECT_EQ(urgentByte(peer, 200), std::nullopt) << "a server reads no urgent byte";
    }
    socketClose(socket);
    EXPECT_FALSE(Runtime::cancelRunningRequest()) << "a closed socket is no target";
    ZOLTUnlockObject(socket);
    testing::closePeer(peer);
  }
}

// A server that takes the cancel request and never closes holds the caller
// (a signal handler, perhaps) no longer than the bound.
TEST(RequestCancel, AKeyedCancelWaitsForTheServerWithinItsBound) {
  LoopbackListener listener;
  ASSERT_TRUE(listener.listening());
  Object socket = PluginNewInstance("socket");
  StringRef host("127.0.0.1");
  socketDirectConnect(socket, host.get(), listener.port());
  int peer = listener.accept();
  ASSERT_GE(peer, 0);
  for (int i = 0; i < 200 && (socketGetEvents(socket, 0) & TcpSocket::eventConnected) == 0; ++i)
    socketPoll(socket);
  socketSetCancelKey(socket, 1, 2);
  send(socket, "Q");
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(Runtime::cancelRunningRequest()) << "the packet went out to the backlog";
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, cancel::keyedConnectMs / 1000.0 + 1.0);
  int cancelPeer = listener.accept(1000);
  ASSERT_GE(cancelPeer, 0);
  EXPECT_EQ(testing::readBytes(cancelPeer, 16, 2000), cancelPacket(1, 2));
  testing::closePeer(cancelPeer);
  socketClose(socket);
  ZOLTUnlockObject(socket);
  testing::closePeer(peer);
}

// A server that answers the cancel request with bytes that never end: the
// wait for its close still ends at the bound (past it, a socket with bytes
// waiting no longer counts as ready). Should the call still be running well
// past the bound, the flood stops, which ends it, and the test fails.
TEST(RequestCancel, AKeyedCancelEndsAtItsBoundWhileThePeerFloodsIt) {
  LoopbackListener listener;
  ASSERT_TRUE(listener.listening());
  Object socket = PluginNewInstance("socket");
  StringRef host("127.0.0.1");
  socketDirectConnect(socket, host.get(), listener.port());
  int peer = listener.accept();
  ASSERT_GE(peer, 0);
  for (int i = 0; i < 200 && (socketGetEvents(socket, 0) & TcpSocket::eventConnected) == 0; ++i)
    socketPoll(socket);
  socketSetCancelKey(socket, 1, 2);
  send(socket, "Q");

  std::atomic<bool> done{false};
  std::atomic<bool> sent{false};
  std::thread canceller([&] {
    sent = Runtime::cancelRunningRequest();
    done = true;
  });
  int cancelPeer = listener.accept(5000);
  ASSERT_GE(cancelPeer, 0);
  EXPECT_EQ(testing::readBytes(cancelPeer, 16, 2000), cancelPacket(1, 2));
  const std::string flood(4096, 'x');
  auto start = std::chrono::steady_clock::now();
  const auto safety = std::chrono::milliseconds(cancel::keyedConnectMs) + std::chrono::seconds(8);
  while (!done && std::chrono::steady_clock::now() - start < safety) {
    pollfd p{cancelPeer, POLLOUT, 0};
    if (::poll(&p, 1, 50) > 0) (void)::send(cancelPeer, flood.data(), flood.size(), MSG_NOSIGNAL);
  }
  bool endedByItself = done.load();
  testing::closePeer(cancelPeer);
  canceller.join();
  EXPECT_TRUE(endedByItself) << "still reading the flood " << safety.count() << " ms after it began";
  EXPECT_TRUE(sent) << "the request itself went out";
  socketClose(socket);
  ZOLTUnlockObject(socket);
  testing::closePeer(peer);
}

}  // namespace
}  // namespace pghost
