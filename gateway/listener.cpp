// The listening socket, the accept loop, client limits and the stop pipe shared with sessions.
#include "gateway/listener.h"
#include "gateway/query_budget.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "gateway/client_socket.h"
#include "gateway/gateway_log.h"
#include "gateway/gateway_stats.h"
#include "gateway/message_writer.h"
#include "gateway/old_style_text.h"
#include "gateway/session.h"

namespace pggate {
namespace {

// One pipe for the whole process: a signal writes a byte that nobody reads, so
// its read end stays readable and every poll in every session sees the stop.
int stopPipe[2] = {-1, -1};
// SIGHUP writes here; only the accept loop reads it, and drains it.
int reloadPipe[2] = {-1, -1};

constexpr int stopWaitMs = 5000;
constexpr int reapIntervalMs = 1000;  // at most this long between joins of ended threads
// Many clients may connect at once (a pooler restarting, a fleet of hosts
// starting together); the kernel caps this at its somaxconn.
constexpr int listenBacklog = 4096;
// What the log and the refusals call a client of the Unix-domain socket.
constexpr const char* localPeer = "the local socket";

std::string peerName(const sockaddr_in& addr) {
  char host[INET_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET, &addr.sin_addr, host, sizeof host);
  return std::string(host) + ":" + std::to_string(ntohs(addr.sin_port));
}

}  // namespace

Listener::Listener(std::shared_ptr<const GatewaySettings> settings)
    : settings_(std::move(settings)) {}

Listener::~Listener() {
  if (listenFd_ >= 0) ::close(listenFd_);
}

void Listener::stopFromSignal() noexcept {
  if (stopPipe[1] >= 0) {
    const char byte = 1;
    const ssize_t ignored = ::write(stopPipe[1], &byte, 1);
    (void)ignored;
  }
}

void Listener::reloadFromSignal() noexcept {
  if (reloadPipe[1] >= 0) {
    const char byte = 1;
    const ssize_t ignored = ::write(reloadPipe[1], &byte, 1);
    (void)ignored;
  }
}

bool Listener::open(std::string& error) {
  if ((stopPipe[0] < 0 && ::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) ||
      (reloadPipe[0] < 0 && ::pipe2(reloadPipe, O_CLOEXEC | O_NONBLOCK) != 0)) {
    error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  const GatewayOptions& options = settings_->options;
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  const int yes = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(options.listenPort));
  inet_pton(AF_INET, options.listenHost.c_str(), &addr.sin_addr);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    error = "bind " + options.listenHost + ":" + std::to_string(options.listenPort) + ": " +
            std::strerror(errno);
    return false;
  }
  if (::listen(listenFd_, listenBacklog) != 0) {
    error = std::string("listen: ") + std::strerror(errno);
    return false;
  }
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  if (!options.socketDir.empty() && !local_.open(options.socketDir, port_, listenBacklog, error))
    return false;
  if (options.workers != 0) {
    const int workers = options.workers > 0 ? options.workers : EventLoop::defaultWorkers();
    loop_ = std::make_unique<EventLoop>(workers, stopPipe[0], options.busyPollMicros);
    if (!loop_->start(error)) return false;
  }
  if (options.metrics.port >= 0) {
    metrics_ = std::make_unique<MetricsListener>(
        [this] { return metricsText(gatewayStats(), admission_.logins()); });
    if (!metrics_->start(options.metrics, error)) return false;
  }
  return true;
}

AdmissionLimits Listener::limits() const {
  const GatewayOptions& o = settings_->options;
  return {o.maxClients, o.maxLogins, o.maxLoginsPerAddress};
}

void Listener::startSession(int fd, const std::string& peer, std::uint32_t address) {
  const std::uint64_t id = nextId_++;
  {
    std::lock_guard<std::mutex> hold(lock_);
    ++sessions_;
  }
  GatewayStats& stats = gatewayStats();
  stats.clients.fetch_add(1, std::memory_order_relaxed);
  countStat(stats.accepted);
  sharedQueryBudget().setLimit(settings_->options.queryMemoryBytes);
  // The place admit counted; the session makes it a client's once logged in.
  auto ticket =
      std::make_shared<AdmissionTicket>(admission_, address, settings_->options.maxClients);
  try {
    // The session holds the settings it started with, whatever a reload does.
    auto body = [this, fd, peer, id, ticket, settings = settings_] {
      {
        const SessionContext context{settings->options, settings->upstream, stopPipe[0],
                                     ticket.get()};
        Session session(fd, peer, id, context);
        session.run();
      }
      gatewayStats().clients.fetch_sub(1, std::memory_order_relaxed);
      std::lock_guard<std::mutex> hold(lock_);
      --sessions_;
      sessionEnded_.notify_all();
    };
    if (loop_) loop_->spawn(std::move(body));
    else threads_.start(std::move(body));
  } catch (const std::exception& e) {
    // No thread: nothing will serve this client, but it is told why.
    logAlways("cannot start a session for %s: %s", peer.c_str(), e.what());
    stats.clients.fetch_sub(1, std::memory_order_relaxed);
    {
      std::lock_guard<std::mutex> hold(lock_);
      --sessions_;
    }
    refuseClient(
        fd, peer,
        std::string("the gateway cannot start a session now (") + e.what() + "); try again");
  }
}

void Listener::refuseClient(int fd, const std::string& peer, const std::string& why) {
  logVerbose("connection from %s refused: %s", peer.c_str(), why.c_str());
  countStat(gatewayStats().refusals);
  if (!refusals_.add(fd, errorText(why.c_str()))) {
    logVerbose("connection from %s closed without its refusal: too many refusals under way",
               peer.c_str());
  }
}

void Listener::acceptClient(bool local) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  const int fd = local
                     ? ::accept4(local_.fd(), nullptr, nullptr, SOCK_CLOEXEC)
                     : ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_CLOEXEC);
  if (fd < 0) {
    if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) return;
    // Out of descriptors or memory: wait a little instead of spinning.
    logVerbose("accept: %s", std::strerror(errno));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return;
  }
  const int yes = 1;
  // Protocol 1.0 is many small messages; do not hold them back.
  if (!local) ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  // The local socket's clients count as one address (0.0.0.0, which no TCP peer has).
  const std::string peer = local ? std::string(localPeer) : peerName(addr);
  const std::uint32_t address = local ? 0 : ntohl(addr.sin_addr.s_addr);
  const AdmissionLimits now = limits();
  const Admit answer = admission_.admit(address, now);
  if (answer == Admit::login) {
    startSession(fd, peer, address);
    return;
  }
  char host[INET_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET, &addr.sin_addr, host, sizeof host);
  refuseClient(fd, peer, admissionRefusal(answer, now, local ? localPeer : host));
}

bool Listener::waitForSessions(int timeoutMs) {
  std::unique_lock<std::mutex> hold(lock_);
  return sessionEnded_.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                                [this] { return sessions_ == 0; });
}

int Listener::statsIntervalMs() const {
  const int seconds = settings_->options.statsIntervalSeconds;
  return seconds > 0 ? seconds * 1000 : -1;
}

void Listener::reload() {
  char sink[64];
  while (::read(reloadPipe[0], sink, sizeof sink) > 0) {
  }
  if (!loader_) return;
  std::string error;
  std::shared_ptr<const GatewaySettings> next = loader_(error);
  if (!next) {
    logAlways("reload refused, the settings stay as they were: %s", error.c_str());
    return;
  }
  const GatewayOptions& was = settings_->options;
  if (next->options.socketDir != was.socketDir) {
    logAlways("reload: the local socket stays %s until a restart",
              local_.path().empty() ? "off" : local_.path().c_str());
  }
  if (next->options.listenHost != was.listenHost || next->options.listenPort != was.listenPort) {
    // The socket stays; a new address needs a restart (which drops the clients).
    logAlways("reload: the listen address stays %s:%d until a restart", was.listenHost.c_str(),
              port_);
  }
  setVerboseLogging(next->options.verbose);
  settings_ = std::move(next);
  logAlways("reloaded the settings; clients connected from now on get them");
}

int Listener::run() {
  using Clock = std::chrono::steady_clock;
  auto nextStats = Clock::now() + std::chrono::milliseconds(statsIntervalMs());
  std::vector<pollfd> fds;
  // The listening socket, the stop and the reload pipes, and the local socket
  // (a descriptor of -1, which poll passes over, when there is none).
  constexpr std::size_t ownFds = 4;
  for (;;) {
    fds.assign({{listenFd_, POLLIN, 0},
                {stopPipe[0], POLLIN, 0},
                {reloadPipe[0], POLLIN, 0},
                {local_.fd(), POLLIN, 0}});
    refusals_.pollFds(fds);
    // Ended threads are joined at least once a second, so their stacks go back.
    int timeoutMs = reapIntervalMs;
    if (statsIntervalMs() > 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(nextStats - Clock::now()).count();
      timeoutMs = left < 0 ? 0 : static_cast<int>(std::min<long long>(left, reapIntervalMs));
    }
    const int refusalMs = refusals_.msToNextDeadline();
    if (refusalMs >= 0) timeoutMs = std::min(timeoutMs, refusalMs);
    const int r = ::poll(fds.data(), fds.size(), timeoutMs);
    threads_.joinFinished();
    if (r < 0) {
      if (errno == EINTR) continue;
      logAlways("poll: %s", std::strerror(errno));
      break;
    }
    if (fds[1].revents & POLLIN) break;
    refusals_.onReady(fds.data() + ownFds, fds.size() - ownFds);
    if (statsIntervalMs() > 0 && Clock::now() >= nextStats) {
      logAlways("%s", statsLine(gatewayStats(), admission_.logins()).c_str());
      nextStats = Clock::now() + std::chrono::milliseconds(statsIntervalMs());
    }
    if (fds[2].revents & POLLIN) {
      const int before = statsIntervalMs();
      reload();
      if (statsIntervalMs() != before) {
        nextStats = Clock::now() + std::chrono::milliseconds(statsIntervalMs());
      }
    }
    if (fds[0].revents & POLLIN) acceptClient(false);
    if (fds[3].revents & POLLIN) acceptClient(true);
  }
  ::close(listenFd_);
  listenFd_ = -1;
  local_.close();
  if (metrics_) metrics_->stop();
  logVerbose("stopping");
  if (!waitForSessions(stopWaitMs)) return 1;
  threads_.joinAll();
  loop_.reset();
  return 0;
}

}  // namespace pggate
