// Socket routines against a listener on the loopback interface: connecting,
// refusal, data in chunks, a peer that closes or resets, large writes, and the
// read timeout.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#if !defined(_WIN32)
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include <cstring>

#include "host/runtime_object.h"
#include "host/abi_string.h"
#include "host/routines.h"
#include "host/runtime_state.h"
#include "host/tcp_socket.h"
#include "loopback_listener.h"

namespace pghost {
namespace {

using namespace routines;
using testing::LoopbackListener;

// Upper bound of every wait loop, so a fault fails the test instead of hanging it.
constexpr auto giveUp = std::chrono::seconds(20);

// A socket object as the plugin holds one, released at the end of the test.
class Socket {
 public:
  Socket() : object_(PluginNewInstance("socket")) {}
  // Gives back the reference that PluginNewInstance handed out; the object count test below relies
  // on this.
  ~Socket() { ZOLTUnlockObject(object_); }
  Object get() const { return object_; }
  void connect(const std::string& host, int32_t port) {
    StringRef name(host);
    socketDirectConnect(object_, name.get(), port);
  }
  int32_t events() { return socketGetEvents(object_, 0); }
  // Polls until one of `bits` shows; answers the last events seen.
  int32_t waitFor(int32_t bits) {
    auto deadline = std::chrono::steady_clock::now() + giveUp;
    // Looks before polling, so a bit that is already set returns at once. After the deadline the
    // answer may lack every wanted bit, so callers test the result.
    int32_t seen = events();
    while ((seen & bits) == 0 && std::chrono::steady_clock::now() < deadline) {
      // The socket makes progress when it is polled; without this call the loop would just reread
      // the same events.
      socketPoll(object_);
      seen = events();
    }
    return seen;
  }
  // Reads until `count` bytes came or the socket broke.
  std::string readAtLeast(size_t count) {
    std::string all;
    auto deadline = std::chrono::steady_clock::now() + giveUp;
    while (all.size() < count && std::chrono::steady_clock::now() < deadline) {
      // Waiting for a break as well lets a dead connection end the wait early instead of using up
      // the whole deadline.
      int32_t seen = waitFor(TcpSocket::eventDataWaiting | TcpSocket::eventBroken);
      StringRef chunk(pluginSocketReadAll(object_));
      all += stringBytes(chunk.get());
      // No data bit means a break or a timeout, so what was gathered is returned, possibly shorter
      // than count. It may also be longer, since each read takes everything waiting.
      if ((seen & TcpSocket::eventDataWaiting) == 0) break;
    }
    return all;
  }
  void write(const std::string& bytes) {
    StringRef s(bytes);
    SocketWrite(object_, s.get());
  }

 private:
  Object object_;
};

TEST(SocketRoutines, OnlySocketInstancesAreMade) {
  EXPECT_EQ(PluginNewInstance("database"), nullptr);
  // A null type name is answered with null, like an unknown one.
  EXPECT_EQ(PluginNewInstance(nullptr), nullptr);
  Object s = PluginNewInstance("socket");
  EXPECT_NE(s, nullptr);
  ZOLTUnlockObject(s);
}

TEST(SocketRoutines, ConnectsAndExchangesBytesWithZeroBytes) {
  for (const char* host : {"127.0.0.1", "localhost"}) {
    LoopbackListener listener;
    ASSERT_TRUE(listener.listening());
    Socket socket;
    socket.connect(host, listener.port());
    int peer = listener.accept();
    ASSERT_GE(peer, 0) << host;
    EXPECT_EQ(socket.waitFor(TcpSocket::eventConnected) & TcpSocket::eventConnected,
              TcpSocket::eventConnected) << host;
    // An empty read is a null string, not a string of length zero.
    EXPECT_EQ(pluginSocketReadAll(socket.get()), nullptr) << "nothing arrived yet";
    // The explicit length keeps the bytes after the embedded zero; the plain constructor would
    // stop at "ab".
    const std::string sent("ab\0cd", 5);
    socket.write(sent);
    EXPECT_EQ(testing::readBytes(peer, sent.size()), sent);
    const std::string answer("R\0\0\0\x08", 5);
    ASSERT_TRUE(testing::writeBytes(peer, answer));
    EXPECT_EQ(socket.readAtLeast(answer.size()), answer);
    testing::closePeer(peer);
  }
}

#if !defined(_WIN32)
// A host that is a folder is the server's Unix-domain socket in it.
TEST(SocketRoutines, AFolderIsTheUnixDomainSocketInIt) {
  char folder[] = "/tmp/pgsock_test_XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const int32_t port = 5999;
  // PostgreSQL's naming for its socket files: port 5999 gives .s.PGSQL.5999 inside the folder.
  const std::string path = std::string(folder) + "/.s.PGSQL." + std::to_string(port);
  int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copying one byte less than the array holds leaves the last zero of the cleared address as
  // terminator.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  {
    Socket socket;
    socket.connect(folder, port);
    int peer = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    EXPECT_TRUE(socket.waitFor(TcpSocket::eventConnected) & TcpSocket::eventConnected);
    socket.write("ping");
    EXPECT_EQ(testing::readBytes(peer, 4), "ping");
    ASSERT_TRUE(testing::writeBytes(peer, "pong"));
    EXPECT_EQ(socket.readAtLeast(4), "pong");
    ::close(peer);
  }
  {
    Socket other;   // no server on that port in the folder
    // Port 6000 names a socket file that does not exist in the folder, so the connect has to fail.
    other.connect(folder, port + 1);
    EXPECT_TRUE(other.waitFor(TcpSocket::eventBroken) & TcpSocket::eventBroken);
  }
  {
    Socket tooLong;
    // The path is over 200 characters, more than sun_path can hold. The events are read without a
    // poll, so the connect call itself must have marked the socket broken.
    tooLong.connect("/" + std::string(200, 'x'), port);
    EXPECT_TRUE(tooLong.events() & TcpSocket::eventBroken) << "refused before any connect";
  }
  ::close(listener);
  ::unlink(path.c_str());
  ::rmdir(folder);
}
#endif

TEST(SocketRoutines, ConnectsOverIPv6) {
  LoopbackListener listener(true);
  if (!listener.listening()) GTEST_SKIP() << "no IPv6 loopback on this machine";
  Socket socket;
  socket.connect("::1", listener.port());
  int peer = listener.accept();
  ASSERT_GE(peer, 0);
  EXPECT_TRUE(socket.waitFor(TcpSocket::eventConnected) & TcpSocket::eventConnected);
  testing::closePeer(peer);
}

TEST(SocketRoutines, RefusedConnectionReportsBroken) {
  int port;
  {
    // The system picks a port that was free, and the listener's destructor releases it at the end
    // of this block, which makes a refusal the expected answer.
    LoopbackListener listener;
    port = listener.port();
  }  // nobody listens there any more
  Socket socket;
  socket.connect("127.0.0.1", port);
  int32_t seen = socket.waitFor(TcpSocket::eventConnected | TcpSocket::eventBroken);
  // Compared whole rather than masked, so a connected bit beside the broken one would fail too.
  EXPECT_EQ(seen, TcpSocket::eventBroken);
  EXPECT_EQ(pluginSocketReadAll(socket.get()), nullptr);
}

TEST(SocketRoutines, BadPortOrNameIsBrokenAtOnce) {
  // 0 and 65536 lie just outside the valid range of 1 to 65535. No poll comes before the check, so
  // the refusal has to happen inside the connect call.
  for (int32_t port : {0, -1, 65536}) {
    Socket socket;
    socket.connect("127.0.0.1", port);
    EXPECT_EQ(socket.events(), TcpSocket::eventBroken) << port;
  }
  Socket unnamed;
  unnamed.connect("", 5432);
  // Unlike a bad port, an empty name is allowed to fail after some polls.
  EXPECT_EQ(unnamed.waitFor(TcpSocket::eventBroken | TcpSocket::eventConnected),
            TcpSocket::eventBroken);
}

TEST(SocketRoutines, DataInSeveralChunksArrivesWhole) {
  LoopbackListener listener;
  Socket socket;
  socket.connect("127.0.0.1", listener.port());
  int peer = listener.accept();
  ASSERT_GE(peer, 0);
  std::thread writer([peer] {
    for (const char* part : {"first-", "second-", "third"}) {
      testing::writeBytes(peer, part);
      // The pauses make it likely that the parts arrive separately; their lengths 6, 7 and 5 add
      // up to the 18 bytes awaited.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  EXPECT_EQ(socket.readAtLeast(18), "first-second-third");
  // The writer uses the peer's descriptor, so it must finish before that is closed.
  writer.join();
  testing::closePeer(peer);
}

TEST(SocketRoutines, DataBeforeThePeerClosesIsDeliveredBeforeTheBreak) {
  LoopbackListener listener;
  Socket socket;
  socket.connect("127.0.0.1", listener.port());
  int peer = listener.accept();
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(testing::writeBytes(peer, "last words"));
  testing::closePeer(peer);
  // Let both the bytes and the close arrive before the socket looks.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Several polls give the socket the chance to see the end of input behind the data, which must
  // not yet show as a break.
  for (int i = 0; i < 5; ++i) socketPoll(socket.get());
  int32_t seen = socket.events();
  EXPECT_TRUE(seen & TcpSocket::eventDataWaiting);
  EXPECT_FALSE(seen & TcpSocket::eventBroken);
  StringRef data(pluginSocketReadAll(socket.get()));
  EXPECT_EQ(stringBytes(data.get()), "last words");
  // Taking the data is what lets the break show. A caller that stops at the broken bit therefore
  // loses nothing.
  EXPECT_EQ(socket.events(), TcpSocket::eventBroken);
  EXPECT_EQ(pluginSocketReadAll(socket.get()), nullptr);
  socket.write("after the break");   // dropped, no signal, no crash
}

TEST(SocketRoutines, ResetByThePeerReportsBroken) {
  LoopbackListener listener;
  Socket socket;
  socket.connect("127.0.0.1", listener.port());
  int peer = listener.accept();
  ASSERT_GE(peer, 0);
  // Connected first, so that the break seen below comes from the reset and not from a failed
  // connect.
  ASSERT_TRUE(socket.waitFor(TcpSocket::eventConnected) & TcpSocket::eventConnected);
  testing::resetConnection(peer);
  EXPECT_EQ(socket.waitFor(TcpSocket::eventBroken), TcpSocket::eventBroken);
  // Writing into a reset connection must not raise SIGPIPE.
  socket.write(std::string(1 << 16, 'x'));
  socketPoll(socket.get());
  EXPECT_EQ(socket.events(), TcpSocket::eventBroken);
}

TEST(SocketRoutines, LargeWriteIsSentCompletely) {
  LoopbackListener listener;
  Socket socket;
  socket.connect("127.0.0.1", listener.port());
  int peer = listener.accept();
  ASSERT_GE(peer, 0);
  std::string big(6 * 1024 * 1024 + 17, '\0');
  // Neighbouring bytes differ and the pattern repeats every 256 bytes, so a lost, doubled or
  // swapped piece is very likely to show in the comparison.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 + 7);
  std::string received;
  // The peer must drain its side while this thread polls; otherwise the kernel's buffers fill and
  // the queue stops shrinking.
  std::thread reader([&] { received = testing::readBytes(peer, big.size()); });
  socket.write(big);   // queued when the peer cannot take it all at once
  auto* tcp = liveAs<TcpSocket>(socket.get());
  auto deadline = std::chrono::steady_clock::now() + giveUp;
  while (tcp->pendingOutput() > 0 && std::chrono::steady_clock::now() < deadline)
    socketPoll(socket.get());
  reader.join();
  EXPECT_EQ(tcp->pendingOutput(), 0u);
  EXPECT_EQ(received.size(), big.size());
  // A plain truth check, so a failure does not print megabytes of data.
  EXPECT_TRUE(received == big);
  testing::closePeer(peer);
}

TEST(SocketRoutines, WriteBeforeConnectedIsQueuedAndSent) {
  LoopbackListener listener;
  Socket socket;
  socket.connect("127.0.0.1", listener.port());
  // Written before any poll or accept, so the bytes may have to wait for the connection.
  socket.write("early");
  int peer = listener.accept();
  ASSERT_GE(peer, 0);
  // The polls in here complete the connection and send the queue.
  socket.waitFor(TcpSocket::eventConnected);
  EXPECT_EQ(testing::readBytes(peer, 5), "early");
  testing::closePeer(peer);
}

TEST(SocketRoutines, CloseSendsWhatIsQueuedAndReportsBroken) {
  LoopbackListener listener;
  Socket socket;
  socket.connect("127.0.0.1", listener.port());
  int peer = listener.accept();
  ASSERT_GE(peer, 0);
  socket.waitFor(TcpSocket::eventConnected);
  const std::string terminate("X\0\0\0\4", 5);
  socket.write(terminate);
  // No poll comes between the write and the close, so close itself has to get the queued bytes
  // out.
  socketClose(socket.get());
  // Asking for 100 bytes and getting 5 shows that input ended after the message, so the close
  // reached the peer.
  EXPECT_EQ(testing::readBytes(peer, 100), terminate);   // then end of input
  EXPECT_EQ(socket.events(), TcpSocket::eventBroken);
  socketClose(socket.get());   // a second close does nothing
  testing::closePeer(peer);
}

TEST(SocketRoutines, SilentPeerTimesOutOnlyWhenATimeoutIsSet) {
  LoopbackListener listener;
  Socket socket;
  socket.connect("127.0.0.1", listener.port());
  int peer = listener.accept();
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(socket.waitFor(TcpSocket::eventConnected) & TcpSocket::eventConnected);
  socket.write("Q");
  for (int i = 0; i < 10; ++i) socketPoll(socket.get());
  EXPECT_EQ(socket.events(), TcpSocket::eventConnected) << "no limit by default";
  // The limit is read from shared settings and takes effect on a socket that is already open. It
  // is set back to zero below so that later tests run without it.
  runtimeState().settings.readTimeout = std::chrono::milliseconds(30);
  EXPECT_EQ(socket.waitFor(TcpSocket::eventBroken), TcpSocket::eventBroken);
  EXPECT_EQ(liveAs<TcpSocket>(socket.get())->failure(), "read timed out");
  runtimeState().settings.readTimeout = std::chrono::milliseconds(0);
  testing::closePeer(peer);
}

// A peer that sends far more than the plugin takes: the socket holds about
// its input limit and leaves the rest to the kernel and the peer, and nothing
// is lost once the plugin does take it.
TEST(SocketRoutines, InputNotTakenIsHeldUpToItsLimit) {
  LoopbackListener listener;
  Socket socket;
  socket.connect("127.0.0.1", listener.port());
  int peer = listener.accept();
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(socket.waitFor(TcpSocket::eventConnected) & TcpSocket::eventConnected);
  const size_t total = 32u << 20;
  std::string flood(total, '\0');
  for (size_t i = 0; i < flood.size(); ++i) flood[i] = static_cast<char>(i * 131 + 5);
  // The write blocks once the socket stops reading and the kernel's buffers are full, so it needs
  // its own thread.
  std::thread writer([&] { testing::writeBytes(peer, flood); });
  // Polls without taking anything, far more often than needed to reach the limit, so an unbounded
  // buffer would grow past it.
  for (int i = 0; i < 300; ++i) socketPoll(socket.get());
  StringRef first(pluginSocketReadAll(socket.get()));
  ASSERT_NE(first.get(), nullptr);
  // At most one read chunk past the limit.
  EXPECT_LE(static_cast<size_t>(stringLength(first.get())), TcpSocket::inputLimit + 64 * 1024);
  std::string all = stringBytes(first.get());
  // Taking the input makes room again, and reading resumes until the remaining bytes have come.
  all += socket.readAtLeast(total - all.size());
  writer.join();
  EXPECT_EQ(all.size(), total);
  EXPECT_TRUE(all == flood);
  testing::closePeer(peer);
}

// The login limit breaks a socket whose peer never finishes the login, even
// one that keeps sending (which a read timeout would not catch).
TEST(SocketRoutines, ALoginDeadlineBreaksTheSocket) {
  LoopbackListener listener;
  Socket socket;
  runtimeState().settings.loginTimeout = std::chrono::milliseconds(200);
  {
    // The deadline applies to a socket connected while this object lives, so the connect has to
    // come after it.
    LoginWindow login;
    socket.connect("127.0.0.1", listener.port());
    int peer = listener.accept();
    ASSERT_GE(peer, 0);
    auto deadline = std::chrono::steady_clock::now() + giveUp;
    int32_t seen = 0;
    while (!(seen & TcpSocket::eventBroken) && std::chrono::steady_clock::now() < deadline) {
      testing::writeBytes(peer, "x");
      // Waiting data holds back the broken bit, so the input is taken in each round; otherwise the
      // loop might not see the break.
      StringRef ignored(pluginSocketReadAll(socket.get()));
      socketPoll(socket.get());
      seen = socket.events();
    }
    EXPECT_EQ(seen, TcpSocket::eventBroken);
    EXPECT_EQ(liveAs<TcpSocket>(socket.get())->failure(), "login timed out");
    EXPECT_TRUE(runtimeState().loginTimedOut);
    testing::closePeer(peer);
  }
  // Shared by the whole process, so the short limit must not stay behind for later connects.
  runtimeState().settings.loginTimeout = defaultLoginTimeout;
  // Outside a connect no socket has a deadline.
  Socket later;
  later.connect("127.0.0.1", listener.port());
  int peer = listener.accept();
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(later.waitFor(TcpSocket::eventConnected) & TcpSocket::eventConnected);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(later.events(), TcpSocket::eventConnected);
  testing::closePeer(peer);
}

TEST(SocketRoutines, UnknownAddressesAreIgnored) {
  // The address of a plain int stands for a stale or foreign handle: the routines must recognise
  // it as unknown before using it as an object.
  int notAnObject = 0;
  socketPoll(&notAnObject);
  EXPECT_EQ(socketGetEvents(&notAnObject, 0), TcpSocket::eventBroken);
  EXPECT_EQ(pluginSocketReadAll(&notAnObject), nullptr);
  ZOLTUnlockObject(&notAnObject);
  ZOLTUnlockObject(nullptr);
  // Compared with an earlier count instead of zero, so objects still held elsewhere do not matter.
  size_t before = liveObjectCount();
  { Socket s; }
  EXPECT_EQ(liveObjectCount(), before);
}

}  // namespace
}  // namespace pghost
