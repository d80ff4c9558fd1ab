// One protocol-1.0 client: startup, login through libpq, and the query loop.
#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "gateway/admission.h"
#include "gateway/client_socket.h"
#include "gateway/diagnostic_fields.h"
#include "gateway/event_set.h"
#include "gateway/frontend_reader.h"
#include "gateway/gateway_options.h"
#include "gateway/held_bytes.h"
#include "gateway/message_writer.h"
#include "gateway/pq_handles.h"
#include "gateway/upstream_config.h"
#include "sql/string_literals.h"

namespace pggate {

struct SessionContext {
  const GatewayOptions& options;
  const UpstreamConfig& upstream;
  int shutdownFd;              // readable once the gateway is stopping
  AdmissionTicket* admission;  // this connection's place: a login until it logs in
};

// How one query ended, as its results tell: for the literal meaning's move.
struct QueryEnd {
  bool failed = false;     // a result was an error
  bool committed = false;  // the last command's tag was COMMIT
  void note(const PGresult* result);
};

class Session {
 public:
  Session(int fd, std::string peer, std::uint64_t id, const SessionContext& context) noexcept;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Serves the client until it leaves, fails or the gateway stops. Never throws;
  // on return the client socket and the upstream connection are closed.
  void run() noexcept;

 private:
  using Clock = std::chrono::steady_clock;

  // What one wait saw: a set of these events.
  enum class Seen : unsigned {
    clientIn = 1u << 0,
    clientOut = 1u << 1,
    clientGone = 1u << 2,
    clientInputEnded = 1u << 3,  // the client shut its sending side (it may still read)
    upstreamIn = 1u << 4,
    shutdown = 1u << 5,
    timedOut = 1u << 6,
    nothing = 1u << 7,  // the poll ended with nothing ready
  };
  class Ready {
   public:
    bool has(Seen e) const { return (bits_ & static_cast<unsigned>(e)) != 0; }
    void set(Seen e, bool on = true) {
      if (on) bits_ |= static_cast<unsigned>(e);
      else bits_ &= ~static_cast<unsigned>(e);
    }

   private:
    unsigned bits_ = 0;
  };

  // The rule of every member below that answers bool: true, the session goes
  // on; false, it ends (the reason noted with noteEnd or told the client with
  // refuse), and the caller returns false in turn until run() closes it.
  bool readStartup();
  bool login();
  // Takes a client's place for this connection; false (the client told) when
  // the clients are full.
  bool enterAsClient();
  bool readPassword(std::string& password);
  void serve();
  // Runs one query text; its lease covers what it costs. The text is released
  // once rewritten; a blank, refused or over-budget text is answered unsent.
  bool runQuery(std::string& text, BudgetLease& lease);
  // The three steps of runQuery, after the texts answered without the server
  // (blank, refused, over budget; true when it was one of those).
  bool answerWithoutServer(const std::string& text, BudgetLease& lease);
  enum class Sent { toServer, answeredHere, sessionEnds };
  Sent sendQuery(const std::string& sent);
  // Streams the results to the client until libpq has no more.
  bool pumpResults(QueryEnd& queryEnd);
  // What the query's end changes in the session; false when the server went away.
  bool finishQuery(const std::string& standardStringsBefore, const QueryEnd& queryEnd);
  bool discardCopyOut();
  // COPY on protocol 1.0 (session_copy.cpp). COPY TO STDOUT: 'H', the rows,
  // the end line; a refusal sets discardRest. COPY FROM STDIN: 'G', then the
  // client's lines go on to the server up to its end line. False: the session ends.
  bool copyOutToClient(const PGresult* result, bool& discardRest);
  bool copyInFromClient(const PGresult* result);
  void refuseCopyOut(const char* text, bool& discardRest);
  // PQputCopyData on the non-blocking link: waits while libpq holds unsent bytes.
  bool putCopyData(const char* bytes, int length);
  // The client's empty queries read among its COPY data are answered after the text.
  void answerTakenEmptyQueries();
  bool awaitLogin(Clock::time_point deadline, const char* what);
  bool awaitIdle();
  bool pumpQuery();
  // Sends what the socket takes now of a batch of rows and looks at the
  // client (its cancel, input, hang-up) without waiting; false when the session ends.
  bool flushBatch();
  bool takeQueryEvents(const Ready& r);
  bool drainOutput(std::size_t target);
  Ready wait(bool clientIn, bool clientOut, bool watchGone, bool upstreamIn,
             Clock::time_point deadline, bool upstreamOut = false);
  // One wait on the client, the shutdown signal and (when asked) the server;
  // timeoutMs as poll's (0: only a look, -1: no limit).
  Ready poll(bool clientIn, bool clientOut, bool watchGone, bool upstreamIn, int timeoutMs,
             bool upstreamOut = false);
  // The server's connection is non-blocking: what libpq holds of a send goes
  // out here, its answers read meanwhile; false when the session ends.
  bool flushUpstream();
  // Ends a COPY FROM STDIN with `error` (null: done) and sends it.
  bool endCopyIn(const char* error);
  // libpq's blocking calls, off an event loop's worker when run by one.
  PqConn connectUpstream(const char* password);
  std::string readSessionSettings(PGconn* conn);
  void sendCancel(PGcancel* cancel) noexcept;
  Clock::time_point idleDeadline() const;
  Clock::time_point writeDeadline() const;
  void noteInputEnded();
  void dropNotifications();
  void cancelQuery() noexcept;
  // The client's urgent byte: cancels the running query upstream, once per
  // query; between queries it is dropped.
  void cancelByClient() noexcept;
  void refuse(const std::string& text);
  void refuseWithText(const std::string& oldStyleText);
  void noteEnd(const std::string& reason);
  static void onNotice(void* self, const PGresult* notice);
  // After a query: the session's word on standard_conforming_strings (its value
  // before the query was `before`) moves the meaning; a move is told the client.
  void noteLiterals(const std::string& before, const QueryEnd& end);

  ClientSocket client_;
  EventSet events_;
  FrontendReader reader_;
  MessageWriter writer_;
  std::string peer_;
  std::uint64_t id_;
  const SessionContext& context_;
  PqConn conn_;
  PqCancel cancel_;
  std::string database_;
  std::string user_;
  std::string endReason_;
  std::uint64_t queries_ = 0;
  bool queryRunning_ = false;
  bool clientCancelled_ = false;  // this query's cancel went upstream already
  bool muteNotices_ = false;
  bool diagnostics_ = false;     // the client asked for every error's and notice's fields
  SentText sent_;                // the running query's text as sent, for the fields' position
  std::string encodingRefusal_;  // set once the session switched to a client-only encoding
  // What the client's plain literals mean: backslash unless its startup packet
  // asked for standard; the session's own word on standard_conforming_strings
  // moves it, and the client hears of each move (announced_) before the end
  // of the response that made it.
  pgsql::LiteralMeaning literals_;
  pgsql::StringLiterals announced_ = pgsql::StringLiterals::backslash;
  HeldBytes held_;
  // The idle timeout counts from here: the last whole message taken or answered.
  Clock::time_point idleFrom_ = Clock::now();
  // The client shut its sending side: what it sent is answered, then the session ends.
  bool inputEnded_ = false;
  Clock::time_point inputEndedAt_;
  // The client's empty queries read among its COPY data, not yet answered.
  std::size_t emptyQueriesTaken_ = 0;
};

}  // namespace pggate
