// The cancel call against a loopback peer: one urgent byte on the socket the
// last request went out on, once per request, none before a request or after
// the socket closed, and the ordinary stream untouched around it.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <string>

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

}  // namespace
}  // namespace pghost
