// The floor under a gateway's hop on this machine: two threads of one process
// bounce a 40-byte message over the loopback (TCP with TCP_NODELAY, and a
// Unix-domain socket pair), each waiting in a blocking recv, in a poll of
// three descriptors as pggate's sessions did, or in an epoll set of the
// three as they do now. Per round trip it prints
// the wall time and the CPU the echoing thread spent: one wakeup, one receive
// and one send, which is what pggate pays twice per statement (once from the
// client, once from the server).
//
//   pingpong_bench [--quick]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"

namespace {

using bench::format;

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "%s: %s\n", bench::programName().c_str(), what);
  std::exit(1);
}

double threadCpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A connected pair of sockets: TCP over 127.0.0.1, or a Unix-domain pair.
void makePair(bool tcp, int fds[2]) {
  if (!tcp) {
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) die("socketpair failed");
    return;
  }
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
    die("cannot listen on the loopback");
  fds[0] = socket(AF_INET, SOCK_STREAM, 0);
  if (connect(fds[0], reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    die("cannot connect on the loopback");
  fds[1] = accept(listener, nullptr, nullptr);
  close(listener);
  const int yes = 1;
  for (int i = 0; i < 2; ++i) setsockopt(fds[i], IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

enum class Wait { recv, poll, epoll };

struct Hop {
  double roundTrip = 0;  // seconds per round trip
  double echoCpu = 0;    // the echoing thread's CPU seconds per round trip
};

// The echoing side waits beside two idle descriptors (pggate's stop pipe and
// the other socket of its session) unless it waits in recv.
Hop bounce(bool tcp, Wait how, int trips) {
  int fds[2], idle[2];
  makePair(tcp, fds);
  if (pipe(idle) != 0) die("pipe failed");
  double echoCpu = 0;
  const int set = how == Wait::epoll ? epoll_create1(0) : -1;
  int idleSocket[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, idleSocket) != 0) die("socketpair failed");
  for (int fd : {fds[1], idle[0], idleSocket[1]}) {
    epoll_event e{};
    e.events = EPOLLIN | (fd == fds[1] ? EPOLLPRI | EPOLLRDHUP : 0);
    e.data.fd = fd;
    if (set >= 0 && epoll_ctl(set, EPOLL_CTL_ADD, fd, &e) != 0) die("epoll_ctl failed");
  }
  std::thread echo([&] {
    if (how != Wait::recv) fcntl(fds[1], F_SETFL, fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    char buffer[256];
    const double start = threadCpuSeconds();
    for (int i = 0; i < trips;) {
      if (how == Wait::poll) {
        pollfd p[3] = {
            {fds[1], POLLIN | POLLPRI, 0}, {idle[0], POLLIN, 0}, {idleSocket[1], POLLIN, 0}};
        if (poll(p, 3, -1) < 0) continue;
      } else if (how == Wait::epoll) {
        epoll_event ready[3];
        if (epoll_wait(set, ready, 3, -1) < 0) continue;
      }
      const ssize_t n = recv(fds[1], buffer, sizeof buffer, 0);
      if (n == 0) break;
      if (n < 0) continue;
      if (send(fds[1], buffer, static_cast<size_t>(n), MSG_NOSIGNAL) != n) break;
      ++i;
    }
    echoCpu = threadCpuSeconds() - start;
  });
  char message[40] = "select id, v from t where id = 1";
  const double start = bench::nowSeconds();
  for (int i = 0; i < trips; ++i) {
    if (send(fds[0], message, sizeof message, 0) != static_cast<ssize_t>(sizeof message) ||
        recv(fds[0], message, sizeof message, MSG_WAITALL) != static_cast<ssize_t>(sizeof message))
      die("the ping-pong broke");
  }
  Hop hop;
  hop.roundTrip = (bench::nowSeconds() - start) / trips;
  echo.join();
  hop.echoCpu = echoCpu / trips;
  for (int fd : {fds[0], fds[1], idle[0], idle[1], idleSocket[0], idleSocket[1]}) close(fd);
  if (set >= 0) close(set);
  return hop;
}

}  // namespace

int main(int argc, char** argv) {
  bench::Options options = bench::parseOptions(argc, argv);
  const int trips = options.quick ? 20000 : 100000;
  const int runs = options.quick ? 3 : 5;
  struct Case {
    const char* name;
    bool tcp;
    Wait how;
    std::vector<double> roundTrip, echoCpu;
  };
  std::vector<Case> cases = {
      {"TCP, blocking recv", true, Wait::recv, {}, {}},
      {"TCP, poll of 3 then recv", true, Wait::poll, {}, {}},
      {"TCP, epoll set of 3 then recv", true, Wait::epoll, {}, {}},
      {"Unix-domain, blocking recv", false, Wait::recv, {}, {}},
      {"Unix-domain, poll of 3 then recv", false, Wait::poll, {}, {}},
      {"Unix-domain, epoll set of 3 then recv", false, Wait::epoll, {}, {}}};
  for (int run = 0; run < runs; ++run) {
    // The order turns each run, so a slow spell of the machine is shared out.
    for (size_t k = 0; k < cases.size(); ++k) {
      Case& c = cases[(k + static_cast<size_t>(run)) % cases.size()];
      const Hop hop = bounce(c.tcp, c.how, trips);
      c.roundTrip.push_back(hop.roundTrip);
      c.echoCpu.push_back(hop.echoCpu);
    }
  }
  bench::Table t({"transport and wait", "round trip us", "echo CPU us per hop"});
  for (const Case& c : cases) {
    t.add({c.name, bench::spreadText(bench::spreadOf(c.roundTrip), "%.1f", 1e6),
           bench::spreadText(bench::spreadOf(c.echoCpu), "%.1f", 1e6)});
  }
  t.print(format("Loopback ping-pong between two threads, %d round trips (median of %d runs, "
                 "min..max; load average %s)",
                 trips, runs, bench::loadAverage().c_str()));
  std::printf("\nA hop is one wakeup, one receive and one send of the echoing thread: a\n"
              "gateway pays two per statement, so twice the echo CPU is its floor with\n"
              "the same transport and wait.\n");
  return 0;
}
