// One protocol-1.0 client's queries: streamed from libpq in single-row mode, with back-pressure.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "gateway/gateway_log.h"
#include "gateway/gateway_stats.h"
#include "gateway/old_style_text.h"
#include "protocol/wire_codes.h"
#include "gateway/result_translator.h"
#include "gateway/session.h"
#include "gateway/upstream_config.h"
#include "sql/literal_rewrite.h"

namespace pggate {
namespace {

// Back-pressure: above the high mark no more results are taken from the server
// (its socket fills and it waits) until the client has read down to the low mark.
constexpr std::size_t outputHighWater = 256 * 1024;
constexpr std::size_t outputLowWater = 64 * 1024;
// Rows go out in batches of about this size while the server has more ready:
// a send (and the wake-up of the client) per few rows cost more than the rows.
constexpr std::size_t sendBatch = 64 * 1024;
// Client input kept while a query runs (the client's empty queries arrive then);
// a next text larger than this waits in the socket until the query is done.
constexpr std::size_t inputBacklogLimit = (std::size_t{1} << 20) + 64 * 1024;
// A client whose sending side shut during a query (a half-close, or a client
// that died) still gets the answer that comes within this time; after it the
// query is cancelled, so a vanished client's session does not stay on the server.
constexpr auto halfClosedGrace = std::chrono::seconds(5);

const char* const copyBothRefused =
    "COPY BOTH is not supported through the protocol 1.0 gateway; connect the plugin straight to "
    "the server (protocol 3.0) for it";
const char* const copySkipped = "skipped after an earlier refusal in the same text";

// A text of blanks only gets the empty-query answer without a trip to the
// server: the 1.0 client sends one after every completion, so this halves the
// round trips, and the server's answer would be the same in any state.
bool isBlankQuery(const std::string& text) {
  return text.find_first_not_of(' ') == std::string::npos;
}

std::string standardStrings(PGconn* conn) {
  const char* value = PQparameterStatus(conn, "standard_conforming_strings");
  return value != nullptr ? value : "";
}

}  // namespace

void QueryEnd::note(const PGresult* result) {
  const ExecStatusType status = PQresultStatus(result);
  if (status == PGRES_FATAL_ERROR) failed = true;
  if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
    committed = std::strcmp(PQcmdStatus(const_cast<PGresult*>(result)), "COMMIT") == 0;
}

void Session::noteLiterals(const std::string& before, const QueryEnd& end) {
  PGconn* conn = conn_.get();
  const std::string after = standardStrings(conn);
  if (after != before) literals_.report(after);
  const PGTransactionStatusType tx = PQtransactionStatus(conn);
  const bool open = tx == PQTRANS_INTRANS || tx == PQTRANS_INERROR || tx == PQTRANS_ACTIVE;
  literals_.afterText(!end.failed, open ? pgsql::Transaction::open : pgsql::Transaction::idle,
                      end.committed);
  if (literals_.now == announced_) return;
  // Ahead of the answers to the client's empty queries, which end its response.
  announced_ = literals_.now;
  writer_.portal(announced_ == pgsql::StringLiterals::standard ? pgwire::stringLiteralsStandard
                                                               : pgwire::stringLiteralsBackslash);
}

void Session::onNotice(void* self, const PGresult* notice) {
  auto* session = static_cast<Session*>(self);
  if (session->muteNotices_) return;
  try {
    if (session->diagnostics_) {
      session->writer_.diagnosticFields(pgwire::msgNoticeResponse,
                                        diagnosticBody(notice, session->sent_));
    }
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
  sendCancel(cancel_.get());
  queryRunning_ = false;
}

void Session::cancelByClient() noexcept {
  if (!queryRunning_ || !cancel_ || clientCancelled_) return;
  clientCancelled_ = true;
  // The server answers the query with "canceling statement due to user
  // request", which goes to the client as any error; the session stays.
  sendCancel(cancel_.get());
}

void Session::serve() {
  idleFrom_ = Clock::now();
  for (;;) {
    FrontendMessage m = reader_.next();
    switch (m.kind) {
      case FrontendMessage::Kind::query:
        idleFrom_ = Clock::now();
        if (!runQuery(m.text, m.lease)) return;
        idleFrom_ = Clock::now();
        break;
      case FrontendMessage::Kind::refused:
        // The text was read to its end and dropped; the client goes on.
        writer_.error(errorText(m.error.c_str()));
        break;
      case FrontendMessage::Kind::terminate:
        noteEnd("terminated by the client");
        return;
      case FrontendMessage::Kind::invalid:
        refuse(m.error);
        return;
      default:
        // Answers go out once nothing more is waiting, so an empty query that
        // came with its query is answered in the same write.
        if (!drainOutput(0)) return;
        if (inputEnded_) {
          noteEnd("client closed its end; every query it sent was answered");
          return;
        }
        if (!awaitIdle()) return;
    }
  }
}

bool Session::awaitIdle() {
  // Bytes that trickle in do not move the idle deadline: only a whole message does.
  const auto idle = idleDeadline();
  auto unread = client_.backlog() > 0 ? writeDeadline() : Clock::time_point::max();
  for (;;) {
    const Ready r = wait(true, client_.backlog() > 0, false, true, std::min(idle, unread));
    if (r.has(Seen::timedOut) && Clock::now() >= unread && Clock::now() < idle) {
      noteEnd("client read nothing for the write timeout");
      return false;
    }
    if (r.has(Seen::shutdown)) {
      refuse("the gateway is shutting down");
      return false;
    }
    if (r.has(Seen::timedOut)) {
      refuse("closing the connection after " + std::to_string(context_.options.idleTimeoutSeconds) +
             " seconds without a query");
      return false;
    }
    if (r.has(Seen::clientGone)) {
      noteEnd("client connection lost");
      return false;
    }
    if (r.has(Seen::upstreamIn)) {
      // Between queries the server only speaks to say it is going away (or
      // with a notice); a notice is passed on, a broken connection ends the session.
      if (!PQconsumeInput(conn_.get()) || PQstatus(conn_.get()) != CONNECTION_OK) {
        refuse(PQerrorMessage(conn_.get()));
        return false;
      }
      dropNotifications();
    }
    if (r.has(Seen::clientOut)) {
      const ClientSocket::Io io = client_.writeSome();
      if (io == ClientSocket::Io::closed) {
        noteEnd("client connection lost");
        return false;
      }
      if (io == ClientSocket::Io::progress)
        unread = client_.backlog() > 0 ? writeDeadline() : Clock::time_point::max();
      held_.set(client_.held());
    }
    if (r.has(Seen::clientIn)) {
      if (client_.readSome(reader_) == ClientSocket::Io::closed) {
        noteEnd("client closed the connection");
        return false;
      }
      return true;
    }
  }
}

bool Session::drainOutput(std::size_t target) {
  // A client that takes no byte for the write timeout is ended: what it was
  // sent would otherwise be held for it without limit.
  auto deadline = writeDeadline();
  while (client_.backlog() > target) {
    held_.set(client_.held());
    // The socket nearly always takes an answer at once: a poll before every
    // send would only add a system call to each round trip.
    const ClientSocket::Io first = client_.writeSome();
    if (first == ClientSocket::Io::closed) {
      noteEnd("client vanished");
      return false;
    }
    if (first == ClientSocket::Io::progress) {
      deadline = writeDeadline();
      continue;
    }
    const Ready r = wait(false, true, !inputEnded_, false, deadline);
    if (r.has(Seen::shutdown)) {
      noteEnd("the gateway is shutting down");
      return false;
    }
    if (r.has(Seen::timedOut)) {
      noteEnd("client read nothing for " +
              std::to_string(context_.options.clientWriteTimeoutSeconds) +
              " seconds (--client-write-timeout)");
      return false;
    }
    if (r.has(Seen::clientGone)) {
      noteEnd("client vanished");
      return false;
    }
    if (r.has(Seen::clientInputEnded)) noteInputEnded();  // it may still read what it asked for
    if (r.has(Seen::clientOut)) {
      const ClientSocket::Io io = client_.writeSome();
      if (io == ClientSocket::Io::closed) {
        noteEnd("client vanished");
        return false;
      }
      if (io == ClientSocket::Io::progress) deadline = writeDeadline();
    }
  }
  held_.set(client_.held());
  return true;
}

bool Session::pumpQuery() {
  const auto deadline = inputEnded_ ? inputEndedAt_ + halfClosedGrace : Clock::time_point::max();
  return takeQueryEvents(wait(!inputEnded_ && reader_.buffered() < inputBacklogLimit,
                              client_.backlog() > 0, !inputEnded_, true, deadline));
}

bool Session::flushBatch() {
  // The server is not read here: libpq takes its input only when it needs
  // more, so a client that stops reading stops the server, not our memory.
  Ready r =
      poll(!inputEnded_ && reader_.buffered() < inputBacklogLimit, true, !inputEnded_, false, 0);
  // A stream that never lets the session wait still ends the grace of a half-closed client.
  if (inputEnded_ && Clock::now() >= inputEndedAt_ + halfClosedGrace) r.set(Seen::timedOut, true);
  return takeQueryEvents(r);
}

bool Session::takeQueryEvents(const Ready& r) {
  if (r.has(Seen::shutdown)) {
    noteEnd("the gateway is shutting down");
    return false;
  }
  if (r.has(Seen::clientGone) || r.has(Seen::timedOut)) {
    noteEnd("client vanished during a query");
    return false;
  }
  if (r.has(Seen::clientInputEnded)) noteInputEnded();
  if (r.has(Seen::clientOut) && client_.writeSome() == ClientSocket::Io::closed) {
    noteEnd("client vanished during a query");
    return false;
  }
  // The end of the client's input: the query it sent is still answered.
  if (r.has(Seen::clientIn) && client_.readSome(reader_) == ClientSocket::Io::closed) {
    noteInputEnded();
  }
  // A failed read marks the connection broken; PQgetResult then reports it.
  if (r.has(Seen::upstreamIn)) PQconsumeInput(conn_.get());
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

bool Session::runQuery(std::string& text, BudgetLease& lease) {
  if (answerWithoutServer(text, lease)) return true;
  // Under the backslash meaning each literal means what a backslash-escaping
  // server made of it, whatever standard_conforming_strings the session has
  // now; under standard the text goes as written. A client that takes the
  // fields gets their position back in its own text through the edits.
  literals_.beforeText(text);
  std::string sent;
  pgsql::RewriteEdits edits;
  if (literals_.now == pgsql::StringLiterals::backslash)
    pgsql::appendRewrittenLiterals(text, sent, diagnostics_ ? &edits : nullptr);
  else sent.swap(text);
  std::string().swap(text);
  sent_ = {&sent, &edits};
  struct SentClear {
    SentText& sent;
    ~SentClear() { sent = {}; }
  } clearSent{sent_};
  switch (sendQuery(sent)) {
    case Sent::toServer:
      break;
    case Sent::answeredHere:
      return true;
    case Sent::sessionEnds:
      return false;
  }
  const std::string standardStringsBefore = standardStrings(conn_.get());
  QueryEnd queryEnd;
  if (!pumpResults(queryEnd)) return false;
  const bool goesOn = finishQuery(standardStringsBefore, queryEnd);
  answerTakenEmptyQueries();
  return goesOn;
}

bool Session::answerWithoutServer(const std::string& text, BudgetLease& lease) {
  if (isBlankQuery(text)) {
    writer_.emptyQuery();
    return true;
  }
  if (!encodingRefusal_.empty()) {
    writer_.error(errorText(encodingRefusal_.c_str()));
    return true;
  }
  // The rewritten copy and libpq's copy of a large text count against the budget too.
  if (text.size() > uncountedQueryBytes &&
      !lease.growTo(&sharedQueryBudget(), 3 * text.size() + uncountedQueryBytes)) {
    writer_.error(errorText(budgetRefusal().c_str()));
    return true;
  }
  return false;
}

Session::Sent Session::sendQuery(const std::string& sent) {
  // What is still unsent goes out before the server is asked.
  if (!drainOutput(0)) return Sent::sessionEnds;
  ++queries_;
  countStat(gatewayStats().queries);
  PGconn* conn = conn_.get();
  if (!PQsendQuery(conn, sent.c_str())) {
    writer_.error(errorText(PQerrorMessage(conn)));
    if (!drainOutput(0)) return Sent::sessionEnds;
    if (PQstatus(conn) != CONNECTION_OK) {
      noteEnd("server connection lost");
      return Sent::sessionEnds;
    }
    return Sent::answeredHere;
  }
  queryRunning_ = true;
  clientCancelled_ = false;
  PQsetSingleRowMode(conn);
  return flushUpstream() ? Sent::toServer : Sent::sessionEnds;
}

bool Session::pumpResults(QueryEnd& queryEnd) {
  PGconn* conn = conn_.get();
  ResultTranslator translator(writer_);
  if (diagnostics_) translator.carryFields(sent_);
  // After a refused COPY TO STDOUT (binary, or a row the framing cannot
  // carry) the rest of the answers is not passed on: the client stops
  // reading at the error.
  bool discardRest = false;
  const std::size_t budget = static_cast<std::size_t>(context_.options.maxHeldMegabytes) << 20;
  // Input was read since libpq last had a whole result. Set at the start: a
  // server cannot have answered a query just sent, so the first read waits.
  bool readAhead = true;
  std::size_t flushAt = sendBatch;  // the backlog at which the next batch goes out
  for (;;) {
    held_.set(client_.held());
    flushAt = std::min(flushAt, client_.backlog() + sendBatch);
    if (client_.backlog() >= outputHighWater) {
      if (!drainOutput(outputLowWater)) return false;
      continue;
    }
    // Past the process-wide budget a client gets the next row only once it
    // has read what it was given; a client that reads it all always may.
    if (client_.backlog() > 0 && HeldBytes::overBudget(budget)) {
      if (!drainOutput(0)) return false;
      continue;
    }
    // A full batch goes out with a look at the client, which also sees its
    // cancel, its hang-up and the gateway's shutdown while rows stream. What
    // the socket did not take waits for the next batch (or the high mark).
    if (client_.backlog() >= flushAt) {
      if (!flushBatch()) return false;
      flushAt = client_.backlog() + sendBatch;
      continue;
    }
    if (PQisBusy(conn)) {
      // What the server has sent already is read without a wait; only when it
      // has nothing more ready does the partial batch go out and the session wait.
      // A failed read marks the connection broken; PQgetResult then reports it.
      if (!readAhead) {
        readAhead = true;
        PQconsumeInput(conn);
        continue;
      }
      readAhead = false;
      if (!pumpQuery()) return false;
      continue;
    }
    readAhead = false;
    PqResult result(PQgetResult(conn));
    if (!result) return true;
    // libpq's own error for a link that broke (no SQLSTATE: the server sent
    // none) is no refusal: the statement may have run, a COMMIT may have
    // landed. Passed on as an error it would read as "failed"; the client's
    // link is closed instead, so it knows the outcome is unknown.
    if (PQresultStatus(result.get()) == PGRES_FATAL_ERROR && PQstatus(conn) != CONNECTION_OK &&
        PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) == nullptr) {
      noteEnd("server connection lost before its answer");
      return false;
    }
    queryEnd.note(result.get());
    switch (PQresultStatus(result.get())) {
      case PGRES_COPY_IN:
        // After a refusal the server's error ends the COPY unseen by the client.
        if (discardRest ? !endCopyIn(copySkipped) : !copyInFromClient(result.get())) return false;
        break;
      case PGRES_COPY_OUT:
        if (!discardRest && !copyOutToClient(result.get(), discardRest)) return false;
        if (discardRest && !discardCopyOut()) return false;
        break;
      case PGRES_COPY_BOTH:
        writer_.error(errorText(copyBothRefused));
        noteEnd("COPY BOTH refused");
        (void)drainOutput(0);
        return false;
      default:
        if (!discardRest) translator.translate(result.get());
    }
    // Only after the result is written: draining notifications lets libpq
    // parse on, and a notice it meets must follow what came before it.
    dropNotifications();
  }
}

bool Session::finishQuery(const std::string& standardStringsBefore, const QueryEnd& queryEnd) {
  PGconn* conn = conn_.get();
  queryRunning_ = false;
  muteNotices_ = false;
  noteLiterals(standardStringsBefore, queryEnd);
  // A SET client_encoding shows in the server's parameter report; from a
  // client-only encoding on, no text of this session is safe to send.
  const std::string refusal = clientOnlyEncodingRefusal(PQparameterStatus(conn, "client_encoding"));
  if (!refusal.empty() && encodingRefusal_.empty()) {
    encodingRefusal_ = refusal +
                       "; this session was switched to it, so its further queries are "
                       "refused (reconnect)";
  }
  if (PQstatus(conn) != CONNECTION_OK) {
    if (!drainOutput(0)) return false;
    noteEnd("server connection lost");
    return false;
  }
  return true;  // the answer goes out in serve, with any empty query behind it
}

}  // namespace pggate
