// One protocol-1.0 client's login: the startup packet, a password when the server wants one.
#include <string.h>

#include <algorithm>

#include "gateway/gateway_log.h"
#include "gateway/gateway_stats.h"
#include "gateway/login_error.h"
#include "gateway/old_style_text.h"
#include "gateway/session.h"
#include "protocol/wire_codes.h"

namespace pggate {
namespace {

// The spare field's words: a client that reads standard literals says so;
// every other word is left for what else a client may ask.
// True when the spare field's words (separated by blanks) hold `word`.
bool hasRequest(const std::string& requests, const char* word) {
  std::size_t at = 0;
  while (at < requests.size()) {
    const std::size_t end = std::min(requests.find(' ', at), requests.size());
    if (requests.compare(at, end - at, word) == 0) return true;
    at = end + 1;
  }
  return false;
}

pgsql::StringLiterals requestedLiterals(const std::string& requests) {
  return hasRequest(requests, pgwire::stringLiteralsStandard) ? pgsql::StringLiterals::standard
                                                              : pgsql::StringLiterals::backslash;
}

// Takes a client from its first bytes to a session ready for queries. login needs the database and
// user that readStartup stored, and first connects without a password; only if the server asks for
// one does readPassword fetch it for a second try. Both reading loops alternate between the
// reader's next message and awaitLogin, which brings in more bytes. A step that returns false has
// already recorded why, and the session ends.
std::string firstLine(const char* text) {
  std::string s = text ? text : "";
  const std::size_t nl = s.find('\n');
  if (nl != std::string::npos) s.resize(nl);
  return s;
}

}  // namespace

bool Session::awaitLogin(Clock::time_point deadline, const char* what) {
  const Ready r = wait(true, false, false, false, deadline);
  if (r.has(Seen::shutdown)) {
    refuse("the gateway is shutting down");
    return false;
  }
  if (r.has(Seen::timedOut)) {
    refuse(std::string("timeout: no complete ") + what + " within " +
           std::to_string(context_.options.startupTimeoutSeconds) + " seconds");
    return false;
  }
  const bool left =
      r.has(Seen::clientGone) ||
      (r.has(Seen::clientIn) && client_.readSome(reader_) == ClientSocket::Io::closed);
  if (left) {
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
      case FrontendMessage::Kind::startup:
        database_ = std::move(m.database);
        user_ = std::move(m.user);
        literals_ = pgsql::LiteralMeaning::startingIn(requestedLiterals(m.requests));
        announced_ = literals_.now;
        diagnostics_ = hasRequest(m.requests, pgwire::startupDiagnosticsWord);
        return true;
      case FrontendMessage::Kind::invalid:
        refuse(m.error);
        return false;
      default:
        if (!awaitLogin(deadline, "startup packet")) return false;
    }
  }
}

bool Session::readPassword(std::string& password) {
  writer_.authentication(pgwire::authCleartextPassword);
  reader_.setPhase(ReaderPhase::password);
  const auto deadline = Clock::now() + std::chrono::seconds(context_.options.startupTimeoutSeconds);
  for (;;) {
    FrontendMessage m = reader_.next();
    switch (m.kind) {
      case FrontendMessage::Kind::password:
        password.swap(m.text);
        return true;
      case FrontendMessage::Kind::invalid:
        refuse(m.error);
        return false;
      default:
        if (client_.backlog() > 0) client_.writeSome();
        if (!awaitLogin(deadline, "password packet")) return false;
    }
  }
}

bool Session::enterAsClient() {
  if (context_.admission == nullptr || context_.admission->enterAsClient()) return true;
  refuse(admissionRefusal(Admit::tooManyClients, {context_.admission->maxClients(), 0, 0}, ""));
  return false;
}

bool Session::login() {
  // The server is reached on the client's behalf only from a client's place.
  if (!enterAsClient()) return false;
  PqConn conn = connectUpstream(nullptr);
  if (conn && PQstatus(conn.get()) != CONNECTION_OK && PQconnectionNeedsPassword(conn.get())) {
    conn.reset();
    // Waiting on the client's password holds a login's place only.
    if (context_.admission != nullptr) context_.admission->backToLogin();
    std::string password;
    const bool placed = readPassword(password) && enterAsClient();
    if (placed) conn = connectUpstream(password.c_str());
    if (!password.empty()) explicit_bzero(&password[0], password.size());
    if (!placed) return false;
  }
  if (!conn) {
    refuse("out of memory while connecting to the server");
    return false;
  }
  if (PQstatus(conn.get()) != CONNECTION_OK) {
    // The server's reason as the client would have had it from the server; the
    // upstream's address stays in the log.
    const char* text = PQerrorMessage(conn.get());
    logVerbose("connection %llu from %s: login of user \"%s\" to database \"%s\" failed: %s",
               static_cast<unsigned long long>(id_), peer_.c_str(), user_.c_str(),
               database_.c_str(), firstLine(text).c_str());
    noteEnd("login failed");
    countStat(gatewayStats().refusals);
    writer_.error(loginErrorForClient(text));
    return false;
  }
  const std::string settings = readSessionSettings(conn.get());
  if (!settings.empty()) {
    refuse(settings);
    return false;
  }
  conn_ = std::move(conn);
  // Sends never block: a large text goes out as the server takes it (flushUpstream).
  PQsetnonblocking(conn_.get(), 1);
  // A database's or role's standard_conforming_strings = off reads as backslash;
  // the client hears of it with the first response.
  const char* standardStrings = PQparameterStatus(conn_.get(), "standard_conforming_strings");
  if (standardStrings != nullptr) literals_.loginReport(standardStrings);
  cancel_.reset(PQgetCancel(conn_.get()));
  PQsetNoticeReceiver(conn_.get(), &Session::onNotice, this);
  reader_.setPhase(ReaderPhase::query);
  writer_.authentication(pgwire::authOk);
  return drainOutput(0);
}

// Notices go out the moment libpq parses them. libpq parses a notice that
// directly follows a completed result before handing out that result, so such a
// notice can come just before the completion it followed; nothing else moves.

}  // namespace pggate
