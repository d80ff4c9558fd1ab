// One protocol-1.0 client: startup packet, login, queries streamed from libpq in single-row mode.
#include "gateway/session.h"

#include <poll.h>
#include <string.h>

#include <cerrno>
#include <exception>

#include "gateway/gateway_log.h"
#include "gateway/old_style_text.h"
#include "gateway/result_translator.h"

namespace pggate {
namespace {

// Back-pressure: above the high mark no more results are taken from the server
// (its socket fills and it waits) until the client has read down to the low mark.
constexpr std::size_t kOutputHighWater = 256 * 1024;
constexpr std::size_t kOutputLowWater = 64 * 1024;
// Client input kept while a query runs (the client's empty queries arrive then).
constexpr std::size_t kInputBacklogLimit = kMaxQueryBytes + 64 * 1024;
// Time a final error gets to reach the client before the socket is closed.
constexpr int kGoodbyeMs = 2000;

const char* const kCopyRefused = "COPY is not supported through the protocol 1.0 gateway";

// A text of blanks only gets the empty-query answer without a trip to the
// server: the 1.0 client sends one after every completion, so this halves the
// round trips, and the server's answer would be the same in any state.
bool isBlankQuery(const std::string& text) {
  return text.find_first_not_of(' ') == std::string::npos;
}

std::string firstLine(const char* text) {
  std::string s = text ? text : "";
  const std::size_t nl = s.find('\n');
  if (nl != std::string::npos) s.resize(nl);
  return s;
}

}  // namespace

Session::Session(int fd, std::string peer, std::uint64_t id, const SessionContext& context) noexcept
    : client_(fd), writer_(client_.output()), peer_(std::move(peer)), id_(id), context_(context) {}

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
  client_.closeGracefully(kGoodbyeMs);
  // The one line per connection; failures have had a line of their own.
  logVerbose("connection %llu from %s (user \"%s\", database \"%s\") closed after %llu queries: %s",
             static_cast<unsigned long long>(id_), peer_.c_str(), user_.c_str(),
             database_.c_str(), static_cast<unsigned long long>(queries_),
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
  writer_.error(oldStyleText);
}

Session::Clock::time_point Session::idleDeadline() const {
  if (context_.options.idleTimeoutSeconds <= 0) return Clock::time_point::max();
  return Clock::now() + std::chrono::seconds(context_.options.idleTimeoutSeconds);
}

Session::Ready Session::wait(bool clientIn, bool clientOut, bool watchGone, bool upstreamIn,
                             Clock::time_point deadline) {
  Ready ready;
  pollfd fds[3];
  fds[0] = {client_.fd(), static_cast<short>((clientIn ? POLLIN : 0) | (clientOut ? POLLOUT : 0) |
                                             (watchGone ? POLLRDHUP : 0)),
            0};
  fds[1] = {context_.shutdownFd, POLLIN, 0};
  nfds_t count = 2;
  if (upstreamIn && conn_ && PQsocket(conn_.get()) >= 0) {
    fds[2] = {PQsocket(conn_.get()), POLLIN, 0};
    count = 3;
  }
  int timeoutMs = -1;
  if (deadline != Clock::time_point::max()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      ready.timedOut = true;
      return ready;
    }
    timeoutMs = left > 60000 ? 60000 : static_cast<int>(left);
  }
  const int r = ::poll(fds, count, timeoutMs);
  if (r < 0) {
    if (errno != EINTR) ready.clientGone = true;
    return ready;
  }
  if (r == 0) {
    ready.timedOut = Clock::now() >= deadline;
    return ready;
  }
  const short c = fds[0].revents;
  ready.clientIn = (c & POLLIN) != 0;
  ready.clientOut = (c & POLLOUT) != 0;
  ready.clientGone = (c & (POLLERR | POLLNVAL)) != 0 || (watchGone && (c & (POLLHUP | POLLRDHUP)));
  // Without watchGone a hang-up shows as a read of zero bytes.
  if (!watchGone && (c & POLLHUP)) ready.clientIn = true;
  ready.shutdown = (fds[1].revents & POLLIN) != 0;
  ready.upstreamIn = count == 3 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  return ready;
}

bool Session::awaitLogin(Clock::time_point deadline, const char* what) {
  const Ready r = wait(true, false, false, false, deadline);
  if (r.shutdown) {
    refuse("the gateway is shutting down");
    return false;
  }
  if (r.timedOut) {
    refuse(std::string("timeout: no complete ") + what + " within " +
           std::to_string(context_.options.startupTimeoutSeconds) + " seconds");
    return false;
  }
  if (r.clientGone || (r.clientIn && client_.readSome(reader_) == ClientSocket::Io::Closed)) {
    logVerbose("connection %llu from %s failed: client left before sending the %s",
               static_cast<unsigned long long>(id_), peer_.c_str(), what);
    noteEnd("client left during login");
    return false;
  }
  return true;
}

bool Session::readStartup() {
  const auto deadline = Clock::now() + std::chrono::seconds(context_.options.startupTimeoutSeconds);
  for (;;) {
    FrontendMessage m = reader_.next();
    switch (m.kind) {
      case FrontendMessage::Kind::Startup:
        database_ = std::move(m.database);
        user_ = std::move(m.user);
        return true;
      case FrontendMessage::Kind::Invalid:
        refuse(m.error);
        return false;
      default:
        if (!awaitLogin(deadline, "startup packet")) return false;
    }
  }
}

bool Session::readPassword(std::string& password) {
  writer_.authentication(kAuthCleartextPassword);
  reader_.setPhase(ReaderPhase::Password);
  const auto deadline = Clock::now() + std::chrono::seconds(context_.options.startupTimeoutSeconds);
  for (;;) {
    FrontendMessage m = reader_.next();
    switch (m.kind) {
      case FrontendMessage::Kind::Password:
        password.swap(m.text);
        return true;
      case FrontendMessage::Kind::Invalid:
        refuse(m.error);
        return false;
      default:
        if (client_.backlog() > 0) client_.writeSome();
        if (!awaitLogin(deadline, "password packet")) return false;
    }
  }
}

bool Session::login() {
  PqConn conn = context_.upstream.connect(database_, user_, nullptr);
  if (conn && PQstatus(conn.get()) != CONNECTION_OK && PQconnectionNeedsPassword(conn.get())) {
    conn.reset();
    std::string password;
    const bool got = readPassword(password);
    if (got) conn = context_.upstream.connect(database_, user_, password.c_str());
    if (!password.empty()) explicit_bzero(&password[0], password.size());
    if (!got) return false;
  }
  if (!conn) {
    refuse("out of memory while connecting to the server");
    return false;
  }
  if (PQstatus(conn.get()) != CONNECTION_OK) {
    // libpq's own text, as the client would have had it from the server.
    const char* text = PQerrorMessage(conn.get());
    logVerbose("connection %llu from %s: login of user \"%s\" to database \"%s\" failed: %s",
               static_cast<unsigned long long>(id_), peer_.c_str(), user_.c_str(),
               database_.c_str(), firstLine(text).c_str());
    noteEnd("login failed");
    writer_.error(text && *text ? text : "ERROR:  could not connect to the server\n");
    return false;
  }
  const std::string settings = checkSessionSettings(conn.get());
  if (!settings.empty()) {
    refuse(settings);
    return false;
  }
  conn_ = std::move(conn);
  cancel_.reset(PQgetCancel(conn_.get()));
  PQsetNoticeReceiver(conn_.get(), &Session::onNotice, this);
  reader_.setPhase(ReaderPhase::Query);
  writer_.authentication(kAuthOk);
  return drainOutput(0);
}

// Notices go out the moment libpq parses them. libpq parses a notice that
// directly follows a completed result before handing out that result, so such a
// notice can come just before the completion it followed; nothing else moves.
void Session::onNotice(void* self, const PGresult* notice) {
  auto* session = static_cast<Session*>(self);
  if (session->muteNotices_) return;
  try {
    session->writer_.notice(noticeText(PQresultErrorMessage(notice)));
  } catch (...) {
    // Nothing may unwind through libpq; a notice lost to a full memory is the least harm.
  }
}

void Session::dropNotifications() {
  // Protocol 1.0 as our clients speak it has no notification message.
  while (PGnotify* n = PQnotifies(conn_.get())) PQfreemem(n);
}

void Session::cancelQuery() noexcept {
  if (!queryRunning_ || !cancel_) return;
  char message[256];
  PQcancel(cancel_.get(), message, sizeof message);
  queryRunning_ = false;
}

void Session::serve() {
  for (;;) {
    FrontendMessage m = reader_.next();
    switch (m.kind) {
      case FrontendMessage::Kind::Query:
        if (!runQuery(m.text)) return;
        break;
      case FrontendMessage::Kind::Terminate:
        noteEnd("terminated by the client");
        return;
      case FrontendMessage::Kind::Invalid:
        refuse(m.error);
        return;
      default:
        if (!awaitIdle()) return;
    }
  }
}

bool Session::awaitIdle() {
  const auto deadline = idleDeadline();
  for (;;) {
    const Ready r = wait(true, client_.backlog() > 0, false, true, deadline);
    if (r.shutdown) {
      refuse("the gateway is shutting down");
      return false;
    }
    if (r.timedOut) {
      refuse("closing the connection after " +
             std::to_string(context_.options.idleTimeoutSeconds) + " seconds without a query");
      return false;
    }
    if (r.clientGone) {
      noteEnd("client connection lost");
      return false;
    }
    if (r.upstreamIn) {
      // Between queries the server only speaks to say it is going away (or
      // with a notice); a notice is passed on, a broken connection ends the session.
      if (!PQconsumeInput(conn_.get()) || PQstatus(conn_.get()) != CONNECTION_OK) {
        refuse(PQerrorMessage(conn_.get()));
        return false;
      }
      dropNotifications();
    }
    if (r.clientOut && client_.writeSome() == ClientSocket::Io::Closed) {
      noteEnd("client connection lost");
      return false;
    }
    if (r.clientIn) {
      if (client_.readSome(reader_) == ClientSocket::Io::Closed) {
        noteEnd("client closed the connection");
        return false;
      }
      return true;
    }
  }
}

bool Session::drainOutput(std::size_t target) {
  auto deadline = idleDeadline();
  while (client_.backlog() > target) {
    const Ready r = wait(false, true, true, false, deadline);
    if (r.shutdown) {
      noteEnd("the gateway is shutting down");
      return false;
    }
    if (r.timedOut) {
      noteEnd("client read nothing for the idle timeout");
      return false;
    }
    if (r.clientGone) {
      noteEnd("client vanished");
      return false;
    }
    if (r.clientOut) {
      const ClientSocket::Io io = client_.writeSome();
      if (io == ClientSocket::Io::Closed) {
        noteEnd("client vanished");
        return false;
      }
      if (io == ClientSocket::Io::Progress) deadline = idleDeadline();
    }
  }
  return true;
}

bool Session::pumpQuery() {
  const Ready r = wait(reader_.buffered() < kInputBacklogLimit, client_.backlog() > 0, true, true,
                       Clock::time_point::max());
  if (r.shutdown) {
    noteEnd("the gateway is shutting down");
    return false;
  }
  if (r.clientGone) {
    noteEnd("client vanished during a query");
    return false;
  }
  if (r.clientOut && client_.writeSome() == ClientSocket::Io::Closed) {
    noteEnd("client vanished during a query");
    return false;
  }
  if (r.clientIn && client_.readSome(reader_) == ClientSocket::Io::Closed) {
    noteEnd("client vanished during a query");
    return false;
  }
  // A failed read marks the connection broken; PQgetResult then reports it.
  if (r.upstreamIn) PQconsumeInput(conn_.get());
  return true;
}

bool Session::discardCopyOut() {
  for (;;) {
    char* buffer = nullptr;
    const int n = PQgetCopyData(conn_.get(), &buffer, 1);
    if (buffer != nullptr) PQfreemem(buffer);
    if (n > 0) continue;
    if (n < 0) return true;  // done (-1) or failed (-2); PQgetResult tells which
    if (!pumpQuery()) return false;
  }
}

bool Session::runQuery(const std::string& text) {
  if (isBlankQuery(text)) {
    writer_.emptyQuery();
    return drainOutput(0);
  }
  ++queries_;
  PGconn* conn = conn_.get();
  if (!PQsendQuery(conn, text.c_str())) {
    writer_.error(errorText(PQerrorMessage(conn)));
    if (!drainOutput(0)) return false;
    if (PQstatus(conn) != CONNECTION_OK) {
      noteEnd("server connection lost");
      return false;
    }
    return true;
  }
  queryRunning_ = true;
  PQsetSingleRowMode(conn);
  ResultTranslator translator(writer_);
  // A refused COPY TO STDOUT is cancelled on the server, so that, as after any
  // error, what follows in the text is skipped (unless it already ran) and a
  // transaction is aborted; the rest of the answers is not passed on either,
  // since the client stops reading at the error.
  bool discardRest = false;
  for (;;) {
    if (client_.backlog() >= kOutputHighWater) {
      if (!drainOutput(kOutputLowWater)) return false;
      continue;
    }
    if (PQisBusy(conn)) {
      if (!pumpQuery()) return false;
      continue;
    }
    PqResult result(PQgetResult(conn));
    if (!result) break;
    switch (PQresultStatus(result.get())) {
      case PGRES_COPY_IN:
        // The server answers with an error that names the reason; it is passed on.
        PQputCopyEnd(conn, kCopyRefused);
        break;
      case PGRES_COPY_OUT:
        if (!discardRest) {
          writer_.error(errorText(kCopyRefused));
          char message[256];
          if (cancel_) PQcancel(cancel_.get(), message, sizeof message);
        }
        discardRest = true;
        muteNotices_ = true;
        if (!discardCopyOut()) return false;
        break;
      case PGRES_COPY_BOTH:
        writer_.error(errorText(kCopyRefused));
        noteEnd("COPY BOTH refused");
        drainOutput(0);
        return false;
      default:
        if (!discardRest) translator.translate(result.get());
    }
    // Only after the result is written: draining notifications lets libpq
    // parse on, and a notice it meets must follow what came before it.
    dropNotifications();
  }
  queryRunning_ = false;
  muteNotices_ = false;
  if (!drainOutput(0)) return false;
  if (PQstatus(conn) != CONNECTION_OK) {
    noteEnd("server connection lost");
    return false;
  }
  return true;
}

}  // namespace pggate
