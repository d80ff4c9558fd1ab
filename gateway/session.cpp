// One protocol-1.0 client: its lifetime, final errors, and the one wait all its phases share.
#include "gateway/session.h"

#include <poll.h>

#include <cerrno>
#include <exception>

#include "gateway/gateway_log.h"
#include "gateway/gateway_stats.h"
#include "gateway/old_style_text.h"

namespace pggate {
namespace {

// Time a final error gets to reach the client before the socket is closed.
constexpr int goodbyeMs = 2000;

}  // namespace

Session::Session(int fd, std::string peer, std::uint64_t id, const SessionContext& context) noexcept
    : client_(fd),
      events_(fd, context.shutdownFd),
      reader_(context.options.maxQueryBytes, &sharedQueryBudget()),
      writer_(client_.output()),
      peer_(std::move(peer)),
      id_(id),
      context_(context) {}

void Session::run() noexcept {
  std::string failure;
  try {
    if (readStartup() && login()) serve();
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown exception";
  }
  cancelQuery();
  if (!failure.empty()) {
    try {
      refuse("internal gateway error: " + failure);
    } catch (...) {
      // Out of memory even for the error: the client just sees the close.
    }
  }
  cancel_.reset();
  conn_.reset();
  client_.closeGracefully(goodbyeMs);
  // The one line per connection; failures have had a line of their own.
  logVerbose("connection %llu from %s (user \"%s\", database \"%s\") closed after %llu queries: %s",
             static_cast<unsigned long long>(id_), peer_.c_str(), user_.c_str(), database_.c_str(),
             static_cast<unsigned long long>(queries_),
             endReason_.empty() ? "done" : endReason_.c_str());
}

void Session::noteEnd(const std::string& reason) {
  if (endReason_.empty()) endReason_ = reason;
}

void Session::refuse(const std::string& text) { refuseWithText(errorText(text.c_str())); }

void Session::refuseWithText(const std::string& oldStyleText) {
  std::string line = oldStyleText;
  while (!line.empty() && line.back() == '\n') line.pop_back();
  for (char& c : line) {
    if (c == '\n') c = ' ';
  }
  logVerbose("connection %llu from %s failed: %s", static_cast<unsigned long long>(id_),
             peer_.c_str(), line.c_str());
  noteEnd("refused");
  countStat(gatewayStats().refusals);
  writer_.error(oldStyleText);
}

Session::Clock::time_point Session::idleDeadline() const {
  if (context_.options.idleTimeoutSeconds <= 0) return Clock::time_point::max();
  return idleFrom_ + std::chrono::seconds(context_.options.idleTimeoutSeconds);
}

Session::Clock::time_point Session::writeDeadline() const {
  if (context_.options.clientWriteTimeoutSeconds <= 0) return Clock::time_point::max();
  return Clock::now() + std::chrono::seconds(context_.options.clientWriteTimeoutSeconds);
}

void Session::noteInputEnded() {
  if (inputEnded_) return;
  inputEnded_ = true;
  inputEndedAt_ = Clock::now();
}

Session::Ready Session::wait(bool clientIn, bool clientOut, bool watchGone, bool upstreamIn,
                             Clock::time_point deadline, bool upstreamOut) {
  int timeoutMs = -1;
  if (deadline != Clock::time_point::max()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      Ready ready;
      ready.set(Seen::timedOut, true);
      return ready;
    }
    timeoutMs = left > 60000 ? 60000 : static_cast<int>(left);
  }
  Ready ready = poll(clientIn, clientOut, watchGone, upstreamIn, timeoutMs, upstreamOut);
  if (ready.has(Seen::nothing)) ready.set(Seen::timedOut, Clock::now() >= deadline);
  return ready;
}

Session::Ready Session::poll(bool clientIn, bool clientOut, bool watchGone, bool upstreamIn,
                             int timeoutMs, bool upstreamOut) {
  Ready ready;
  // POLLPRI in every phase: an urgent byte (a cancel) is taken as soon as it
  // comes, so it can never pile up behind a second one.
  EventSet::Want want;
  want.client = static_cast<short>((clientIn ? POLLIN : 0) | (clientOut ? POLLOUT : 0) |
                                   (watchGone ? POLLRDHUP : 0));
  want.upstream = upstreamIn && conn_;
  want.upstreamOut = upstreamOut;
  EventSet::Got got;
  const int r = events_.wait(want, conn_ ? PQsocket(conn_.get()) : -1, timeoutMs,
                             context_.options.busyPollMicros, got);
  if (r < 0) {
    if (errno != EINTR) ready.set(Seen::clientGone, true);
    return ready;
  }
  if (r == 0) {
    ready.set(Seen::nothing, true);
    return ready;
  }
  const short c = got.client;
  if ((c & POLLPRI) && client_.takeUrgent()) cancelByClient();
  ready.set(Seen::clientIn, (c & POLLIN) != 0 && clientIn);
  ready.set(Seen::clientOut, (c & POLLOUT) != 0);
  ready.set(Seen::clientGone,
            (c & (POLLERR | POLLNVAL)) != 0 || ((watchGone || inputEnded_) && (c & POLLHUP)));
  // Only the client's sending side shut: a half-close, or a client gone for
  // good whose end has not said so yet; the caller decides.
  ready.set(Seen::clientInputEnded, watchGone && (c & POLLRDHUP) && !ready.has(Seen::clientGone));
  // Without watchGone a hang-up shows as a read of zero bytes.
  if (!watchGone && !inputEnded_ && (c & POLLHUP)) ready.set(Seen::clientIn, true);
  ready.set(Seen::shutdown, got.shutdown);
  ready.set(Seen::upstreamIn, (got.upstream & (POLLIN | POLLHUP | POLLERR)) != 0);
  return ready;
}

}  // namespace pggate
