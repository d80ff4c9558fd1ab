// A session's waits: what each wait reports of the client's socket, the stop
// signal and the server's socket, that a descriptor the wait does not ask for
// never ends it (a level-triggered set would otherwise return at once, again
// and again), and the same answers when the descriptors ran out and every
// wait is a poll.
#include "gateway/event_set.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using pggate::EventSet;

// A connected TCP pair on the loopback (urgent bytes need TCP).
void tcpPair(int fds[2]) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length), 0);
  fds[0] = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(fds[0], reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  fds[1] = accept(listener, nullptr, nullptr);
  ASSERT_GE(fds[1], 0);
  close(listener);
}

// The client's socket (gateway's end and the client's), the stop pipe and the
// server's socket pair, with the set on the gateway's ends.
class Waits : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    tcpPair(client_);
    ASSERT_EQ(pipe(stop_), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, server_), 0);
    rlimit saved{};
    const bool starved = GetParam();
    // Nothing of the fixture is touched while no descriptor is left: the
    // sanitizers' own checks of a member access need one.
    const int clientEnd = client_[1], stopEnd = stop_[0];
    if (starved) {
      // No descriptor left: the set cannot be made and every wait polls.
      ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
      const int lowestFree = dup(0);
      ASSERT_GE(lowestFree, 0);
      close(lowestFree);
      rlimit low = saved;
      low.rlim_cur = static_cast<rlim_t>(lowestFree);
      ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    }
    EventSet* made = new EventSet(clientEnd, stopEnd);
    const bool restored = !starved || setrlimit(RLIMIT_NOFILE, &saved) == 0;
    set_ = made;
    ASSERT_TRUE(restored);
  }
  void TearDown() override {
    delete set_;
    for (int fd : {client_[0], client_[1], stop_[0], stop_[1], server_[0], server_[1]}) {
      if (fd >= 0) close(fd);
    }
  }
  // One wait of at most timeoutMs; answers what it saw, and in `waitedMs` how long it took.
  EventSet::Got wait(short client, bool upstream, int timeoutMs, int* count = nullptr,
                     double* waitedMs = nullptr) {
    EventSet::Got got;
    const auto start = std::chrono::steady_clock::now();
    const int r = set_->wait({client, upstream}, server_[1], timeoutMs, 0, got);
    if (count != nullptr) *count = r;
    if (waitedMs != nullptr) {
      *waitedMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                            start)
                      .count();
    }
    return got;
  }

  int client_[2] = {-1, -1};
  int stop_[2] = {-1, -1};
  int server_[2] = {-1, -1};
  EventSet* set_ = nullptr;
};

TEST_P(Waits, EachDescriptorIsReportedWhenAskedFor) {
  int count = 0;
  EventSet::Got got = wait(POLLIN, true, 0, &count);
  EXPECT_EQ(count, 0);

  ASSERT_EQ(send(client_[0], "Q", 1, 0), 1);
  got = wait(POLLIN, true, 1000, &count);
  EXPECT_EQ(count, 1);
  EXPECT_TRUE(got.client & POLLIN);
  EXPECT_EQ(got.upstream, 0);
  EXPECT_FALSE(got.shutdown);

  ASSERT_EQ(send(server_[0], "D", 1, 0), 1);
  got = wait(POLLIN, true, 1000, &count);
  EXPECT_EQ(count, 2);
  EXPECT_TRUE(got.client & POLLIN);
  EXPECT_TRUE(got.upstream & POLLIN);

  ASSERT_EQ(write(stop_[1], "x", 1), 1);
  got = wait(0, false, 1000, &count);
  EXPECT_TRUE(got.shutdown);
  EXPECT_EQ(got.client & POLLIN, 0) << "input not asked for is not reported";
  EXPECT_EQ(got.upstream, 0);
  // The stop byte is never read: every later wait sees it too.
  EXPECT_TRUE(wait(POLLIN, true, 1000).shutdown);
}

TEST_P(Waits, WhatIsNotAskedForNeverEndsAWait) {
  // Input waiting on both sockets while the session only waits to write (a
  // client that reads slowly): the wait times out instead of answering at once.
  ASSERT_EQ(send(client_[0], "Q", 1, 0), 1);
  ASSERT_EQ(send(server_[0], "D", 1, 0), 1);
  EXPECT_TRUE(wait(POLLIN, true, 1000).upstream & POLLIN);
  for (int round = 0; round < 2; ++round) {
    int count = -1;
    double waited = 0;
    const EventSet::Got got = wait(0, false, 100, &count, &waited);
    EXPECT_EQ(count, 0) << "round " << round;
    EXPECT_GE(waited, 90) << "round " << round;
    EXPECT_EQ(got.client, 0);
    EXPECT_EQ(got.upstream, 0);
  }
  // Asked for again, both are there.
  const EventSet::Got got = wait(POLLIN, true, 1000);
  EXPECT_TRUE(got.client & POLLIN);
  EXPECT_TRUE(got.upstream & POLLIN);
}

TEST_P(Waits, HangUpsAndUrgentBytes) {
  // An urgent byte (a cancel) is reported whatever the wait asks for.
  ASSERT_EQ(send(client_[0], "C", 1, MSG_OOB), 1);
  EventSet::Got got = wait(0, false, 1000);
  EXPECT_TRUE(got.client & POLLPRI);
  char urgent = 0;
  ASSERT_EQ(recv(client_[1], &urgent, 1, MSG_OOB), 1);

  // The client shuts its sending side: a wait for its hang-up alone sees it,
  // as does a wait for its input (with the end of the stream as input).
  ASSERT_EQ(shutdown(client_[0], SHUT_WR), 0);
  got = wait(POLLRDHUP, false, 1000);
  EXPECT_TRUE(got.client & POLLRDHUP);
  EXPECT_EQ(got.client & POLLIN, 0);
  got = wait(POLLIN, false, 1000);
  EXPECT_TRUE(got.client & POLLIN);
  // Once the session knows, it waits only to write: the hang-up no longer ends a wait.
  int count = -1;
  got = wait(0, false, 100, &count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(got.client, 0);

  // The server's socket closes: reported as a hang-up of the server's side.
  close(server_[0]);
  server_[0] = -1;
  got = wait(0, true, 1000);
  EXPECT_TRUE(got.upstream & (POLLHUP | POLLIN));
}

TEST_P(Waits, ASocketThatChangesIsFollowed) {
  int other[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, other), 0);
  ASSERT_EQ(send(server_[0], "D", 1, 0), 1);
  EXPECT_TRUE(wait(0, true, 1000).upstream & POLLIN);
  // The same session on another server socket: the old one is not watched.
  EventSet::Got got;
  int count = set_->wait({0, true}, other[1], 100, 0, got);
  EXPECT_EQ(count, 0);
  ASSERT_EQ(send(other[0], "D", 1, 0), 1);
  count = set_->wait({0, true}, other[1], 1000, 0, got);
  EXPECT_EQ(count, 1);
  EXPECT_TRUE(got.upstream & POLLIN);
  // The old socket closed and its number given to a new one: the new one is watched.
  close(server_[1]);
  server_[1] = dup(other[1]);
  ASSERT_GE(server_[1], 0);
  close(other[0]);
  close(other[1]);
  EXPECT_TRUE(wait(0, true, 1000).upstream & (POLLIN | POLLHUP));
}

INSTANTIATE_TEST_SUITE_P(EpollAndPoll, Waits, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("NoDescriptorLeft")
                                             : std::string("Epoll");
                         });

}  // namespace
