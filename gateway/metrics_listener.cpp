// The metrics endpoint's socket and its small HTTP exchange.
#include "gateway/metrics_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

namespace pggate {
namespace {

// A scrape is one small request; anything larger or slower is dropped.
constexpr std::size_t maxRequestBytes = 8192;
// Counted from the accept and covering the request and the answer together; progress does not
// extend it.
constexpr auto requestTime = std::chrono::seconds(2);
constexpr std::size_t maxConnections = 16;

// An empty out means the request is still being read, a filled one that the answer is being sent.
// The struct does not own fd: serve() closes it, so moving an element between vectors leaves the
// socket open.
struct HttpConnection {
  int fd;
  std::string in;
  std::string out;
  std::size_t sent = 0;
  std::chrono::steady_clock::time_point deadline;
};

std::string response(const char* status, const std::string& type, const std::string& body) {
  return std::string("HTTP/1.0 ") + status + "\r\nContent-Type: " + type +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
         body;
}

// The answer to a whole request head.
std::string answer(const std::string& head, const std::function<std::string()>& body) {
  const std::string line = head.substr(0, head.find("\r\n"));
  if (line.compare(0, 4, "GET ") != 0) {
    return response("405 Method Not Allowed", "text/plain", "only GET is served\n");
  }
  // In "GET /metrics HTTP/1.0" the space is found at 12, so the path is the 8 characters from 4.
  // Without a version the path runs to the end of the line.
  const std::size_t end = line.find(' ', 4);
  const std::string path = line.substr(4, end == std::string::npos ? std::string::npos : end - 4);
  // A query string is accepted and ignored: "/metrics?x=1" matches, "/metricsx" does not.
  if (path != "/metrics" && path.compare(0, 9, "/metrics?") != 0) {
    return response("404 Not Found", "text/plain", "the metrics are at /metrics\n");
  }
  return response("200 OK", "text/plain; version=0.0.4; charset=utf-8", body());
}

}  // namespace

MetricsListener::~MetricsListener() { stop(); }

// A failure returns with the descriptors opened so far still in the members; stop() closes them.
bool MetricsListener::start(const ListenAddress& address, std::string& error) {
  if (::pipe2(stopPipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listenFd_ < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  const int yes = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(address.port));
  inet_pton(AF_INET, address.host.c_str(), &addr.sin_addr);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 64) != 0) {
    error = "metrics listener " + address.host + ":" + std::to_string(address.port) + ": " +
            std::strerror(errno);
    return false;
  }
  // With port 0 the kernel picks one, so the bound port is read back for port().
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, because serve() reads the descriptors set above without a lock.
  thread_ = std::thread([this] { serve(); });
  return true;
}

// The order matters: the byte wakes the poll, the join waits for serve() to return, and only then
// are the descriptors closed, so the thread never polls a number that was closed or reused.
// Setting them to -1 makes a second call, such as the destructor's, do nothing.
void MetricsListener::stop() {
  if (stopPipe_[1] >= 0) {
    const char byte = 1;
    const ssize_t ignored = ::write(stopPipe_[1], &byte, 1);
    (void)ignored;
  }
  if (thread_.joinable()) thread_.join();
  for (int* fd : {&listenFd_, &stopPipe_[0], &stopPipe_[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

void MetricsListener::serve() {
  using Clock = std::chrono::steady_clock;
  std::vector<HttpConnection> connections;
  std::vector<pollfd> fds;
  for (;;) {
    fds.clear();
    // The layout is fixed: stop pipe at 0, listener at 1, connection i at i + 2. At the connection
    // limit the listener keeps its slot but asks for no events, so new clients wait in the
    // kernel's backlog.
    fds.push_back({stopPipe_[0], POLLIN, 0});
    fds.push_back(
        {listenFd_, static_cast<short>(connections.size() < maxConnections ? POLLIN : 0), 0});
    for (const HttpConnection& c : connections) {
      fds.push_back({c.fd, static_cast<short>(c.out.empty() ? POLLIN : POLLOUT), 0});
    }
    // The 200 ms timeout lets deadlines expire on silent connections; with none open there is
    // nothing to time out.
    const int r = ::poll(fds.data(), fds.size(), connections.empty() ? -1 : 200);
    if (r < 0 && errno != EINTR) break;
    if (fds[0].revents & POLLIN) break;
    const auto now = Clock::now();
    std::vector<HttpConnection> kept;
    for (std::size_t i = 0; i < connections.size(); ++i) {
      HttpConnection& c = connections[i];
      // After a timeout or an interrupted poll there are no events to act on, only deadlines to
      // check.
      const short revents = r > 0 ? fds[i + 2].revents : 0;
      bool done = now >= c.deadline;
      if (!done && revents != 0 && c.out.empty()) {
        char chunk[2048];
        const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
        // Zero means the peer closed before its request was complete; EAGAIN and EINTR just wait
        // for the next round.
        if (n <= 0 && !(n < 0 && (errno == EAGAIN || errno == EINTR))) {
          done = true;
        } else if (n > 0) {
          c.in.append(chunk, static_cast<std::size_t>(n));
          // Searched in all the text so far, since the blank line may arrive split between two
          // reads.
          const std::size_t end = c.in.find("\r\n\r\n");
          // Filling out switches the connection to POLLOUT from the next round. The body is made
          // on this thread, so other connections wait meanwhile.
          if (end != std::string::npos) c.out = answer(c.in.substr(0, end), body_);
          else if (c.in.size() > maxRequestBytes) done = true;
        }
      } else if (!done && revents != 0) {
        // A send may take only part of the answer; the next one resumes at sent.
        const ssize_t n = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
        if (n > 0) c.sent += static_cast<std::size_t>(n);
        done = (n < 0 && errno != EAGAIN && errno != EINTR) || c.sent == c.out.size();
      }
      if (done) {
        ::close(c.fd);
      } else {
        kept.push_back(std::move(c));
      }
    }
    connections.swap(kept);
    // Accepted only after the loop, since a connection added earlier would have no entry in fds.
    if (r > 0 && (fds[1].revents & POLLIN)) {
      const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) connections.push_back({fd, {}, {}, 0, Clock::now() + requestTime});
    }
  }
  // On a stop, answers still under way are cut off.
  for (const HttpConnection& c : connections) ::close(c.fd);
}

}  // namespace pggate
