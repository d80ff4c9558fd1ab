// The 3.0 query cycle. The server ends every response with ReadyForQuery, so
// the whole response is read and the connection is in step for the next call,
// whatever the text held; what the 1.0 path would answer is worked out on the
// way: the first row group, else the last completion, an empty query, or none.
#include "backend/protocol3_query.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "backend/backend_hooks.h"
#include "backend/bulk_input.h"
#include "backend/diagnostics.h"
#include "backend/literal_meaning.h"
#include "backend/message_io.h"
#include "backend/message_text.h"
#include "backend/protocol3_copy.h"
#include "backend/protocol3_limits.h"
#include "backend/protocol3_messages.h"
#include "backend/protocol3_params.h"
#include "backend/protocol3_rows.h"
#include "backend/result_texts.h"
#include "backend/server_text.h"
#include "binding/error_codes.h"
#include "sql/client_encoding.h"
#include "sql/literal_rewrite.h"

namespace plugin::proto3 {

using namespace pgwire;  // the wire codes, by the protocol's names

namespace {

const char rowText[] = "makePGresult() -- a data row does not match its description\n";
const char unsafeEncodingText[] =
    "ERROR:  this session's client_encoding was switched to one in which a quote or backslash "
    "byte can be the second half of a character, so no escaping is safe; its further queries "
    "are refused (reconnect, and keep UTF8)\n";
const char rowTooLargeText[] =
    "makePGresult() -- a data row is longer than 1 GiB; the connection was given up\n";
const char lostText[] =
    "the server's answer is not protocol 3.0 (a bad message length); "
    "the connection was given up\n";

// Where the response stands as the 1.0 path would see it.
enum class Phase {
  waiting,       // no row group and no error yet: what comes next can still decide
  keptGroup,     // reading the first row group, the answer
  skippedGroup,  // reading a row group after the answer was decided: dropped
  decided,       // the answer is the kept group (result) or none; later messages only note errors
};

struct Cycle {
  DBDatabase* db;
  BackendConn* conn;
  const char* query;           // the text as sent
  const char* original;        // the text the caller gave, before the literal rewrite
  PGresult* result = nullptr;  // the first row group's result
  Phase phase = Phase::waiting;
  bool rowsDropped = false;    // rows of the kept group were lost to memory
  bool empty = false;          // an empty-query answer came
  bool committed = false;      // the last completion was a COMMIT
  int errors = 0;              // notices while waiting
  int64_t groupRows = 0;       // data rows of the group being read
  bool copyOut = false;        // a COPY TO STDOUT's bytes go to the host
  bool copyOutTaking = false;  // and the host still takes them
  bool streaming = false;      // a walk: the kept group's rows come one at a time
  bool wasOpen = false;        // the link was up when the text went out
  char tag[commandStatusSize] = {};

  bool inGroup() const { return phase == Phase::keptGroup || phase == Phase::skippedGroup; }
  // The 1.0 path would answer none, whatever follows.
  bool answersNone() const { return phase != Phase::waiting && result == nullptr; }
  void code(int32_t value, const char* text) {
    db->errorCode = value;
    if (text != nullptr) setMessage(conn->message, text);
  }
  // Ends the group being read (the kept one with `status`) or the wait: decided.
  void decide(const uint8_t* status) {
    if (phase == Phase::keptGroup && status != nullptr) result->status = *status;
    phase = Phase::decided;
  }
  // An error of the server, or one of ours that reads like it (text already in message).
  void serverError() {
    if (phase == Phase::waiting) ++errors;
    const uint8_t status = statusFatalError;
    decide(&status);
    db->errorCode = errorCodeServerError;
  }
  // A failure of ours that ends the first group, or the answer when there is none yet.
  void lost(int32_t value, const char* text, uint8_t status) {
    decide(&status);
    code(value, text);
  }
};

void sendQuery(BackendConn* conn, const char* sql, size_t length) {
  writeBytes(&msgQuery, 1, conn);
  writeInteger(static_cast<int32_t>(length + 1) + lengthWordSize, 4, conn);
  writeBytes(sql, static_cast<int32_t>(length) + 1, conn);
  flushOutput(conn);
}

// The answer once ReadyForQuery came, as the 1.0 path would have given it.
PGresult* answer(Cycle& c) {
  if (c.result != nullptr) {
    if (c.rowsDropped && c.result->status == statusRowsOk) {
      c.result->status = statusFatalError;
      c.code(errorCodeOutOfMemory, rowsOutOfMemoryText);
    }
    return c.result;
  }
  if (c.phase != Phase::waiting || c.errors > 0) return nullptr;
  PGresult* result = newPGresult(c.conn, c.empty ? statusEmptyQuery : statusCommandOk);
  if (result == nullptr) {
    c.code(errorCodeOutOfMemory, execOutOfMemoryText);
    return nullptr;
  }
  if (!c.empty) copyCommandTag(result->commandStatus, c.tag);
  return result;
}

// A SET client_encoding shows in the server's parameter report; from a
// client-only encoding on, the connection refuses every further text.
// The session's own SET of standard_conforming_strings shows there too.
void noteParameter(BackendConn* conn, const MessageBuffer& body) {
  BodyReader r(body.bytes, body.length);
  const char* name = r.text();
  const char* value = r.text();
  if (name == nullptr || value == nullptr) return;
  if (std::strcmp(name, "client_encoding") == 0 && pgsql::isClientOnlyEncoding(value))
    conn->unsafeEncoding = 1;
  if (std::strcmp(name, "standard_conforming_strings") == 0) conn->literals.report(value);
}

// Handles one message whose body is in body.
void handle(Cycle& c, char type, const MessageBuffer& body) {
  switch (type) {
    case msgRowDescription: {
      c.groupRows = 0;
      if (c.phase != Phase::waiting) {
        c.phase = Phase::skippedGroup;
        return;
      }
      c.result = newPGresult(c.conn, statusRowsOk);
      if (c.result == nullptr) {
        c.phase = Phase::skippedGroup;  // none is the answer
        c.code(errorCodeOutOfMemory, execOutOfMemoryText);
        return;
      }
      c.phase = Phase::keptGroup;
      Described described = describeFields(c.result, body.bytes, body.length);
      if (described == Described::malformed)
        c.lost(errorCodeUnknownProtocol, typeInfoText, statusBadResponse);
      if (described == Described::outOfMemory)
        c.lost(errorCodeOutOfMemory, rowsOutOfMemoryText, statusFatalError);
      return;
    }
    case msgCommandComplete:
      reportTag(c.conn, body.bytes);
      c.committed = std::strncmp(body.bytes, "COMMIT", 7) == 0;
      if (c.inGroup()) {
        c.decide(nullptr);
        return;
      }
      if (c.phase == Phase::waiting) copyCommandTag(c.tag, body.bytes);
      return;
    case msgErrorResponse:
      reportFields(c.conn, diagnosticError, body.bytes, body.length, c.original, c.query);
      formatServerText(body.bytes, body.length, c.query, true, c.conn->message, messageSize);
      if (c.answersNone()) return;  // the 1.0 path would have answered already
      c.serverError();
      return;
    case msgNoticeResponse:
      reportFields(c.conn, diagnosticNotice, body.bytes, body.length, c.original, c.query);
      if (c.answersNone()) return;
      formatServerText(body.bytes, body.length, c.query, false, c.conn->message, messageSize);
      // Inside a row group, once rows came, a notice only leaves its text, as on
      // the 1.0 path; before the first row pggate passes it on ahead of the
      // group's description, where it counts as a notice of the response.
      if (c.inGroup() && c.groupRows > 0) return;
      c.db->errorCode = errorCodeNotice;
      if (c.phase == Phase::waiting) ++c.errors;
      return;
    case msgEmptyQuery:
      c.empty = true;
      return;
    case msgParameterStatus:
      noteParameter(c.conn, body);
      return;
    case msgNotification:
    case msgBackendKeyData:
    case msgNegotiateProtocol:
    case msgParseComplete:  // the steps of a statement sent with its values
    case msgBindComplete:
    case msgCloseComplete:
    case msgNoData:
    case msgParameterDescription:
    case msgPortalSuspended:
      return;  // read and set aside
    case msgCopyInResponse:
      if (hostTakesCopyIn()) {
        sendCopyData(c.conn);
        return;
      }
      [[fallthrough]];
    case msgCopyBothResponse:
      // The server answers the refusal with an error naming it, read as any error.
      writeMessage(c.conn, msgCopyFail, copyRefusedText, sizeof copyRefusedText);
      flushOutput(c.conn);
      return;
    case msgCopyOutResponse: {
      if (hostTakesCopyOut()) {
        c.copyOut = c.copyOutTaking = true;
        return;
      }
      char text[sizeof copyRefusedText + 16];
      std::memcpy(text, "ERROR:  ", 8);
      std::memcpy(text + 8, copyRefusedText, sizeof copyRefusedText - 1);
      std::memcpy(text + 8 + sizeof copyRefusedText - 1, "\n", 2);
      setMessage(c.conn->message, text);
      c.serverError();  // decided: the data and completion that follow are dropped
      return;
    }
    default:
      c.lost(errorCodeUnknownProtocol, unknownProtocolText, statusBadResponse);
      return;
  }
}

// The text's answer is complete: the session's word on literals moves the
// connection (and the host hears of it) before the next text is written.
void noteMeaning(Cycle& c, const MessageBuffer& ready) {
  const char status = ready.length >= 1 ? ready.bytes[0] : 'I';
  const pgsql::Transaction after =
      status == 'I' ? pgsql::Transaction::idle : pgsql::Transaction::open;
  const pgsql::StringLiterals before = c.conn->literals.now;
  const bool ok = c.db->errorCode != errorCodeServerError;
  c.conn->literals.afterText(ok, after, c.committed);
  if (c.conn->literals.now != before) tellStringLiterals(c.conn);
}

// A walk's kept group holds the row just read alone: the one before goes.
void dropRows(PGresult* result) {
  if (result == nullptr) return;
  arenaRelease(&result->arena);
  result->rowCount = 0;
}

// What ended a pass of the response loop: the response (ReadyForQuery, or
// a link that broke or lost its step), or for a stream the kept group's
// description or one more of its rows.
enum class Pause { ended, described, row };

// Reads the response of the text c describes. A stream's kept group holds
// one row at a time: the rows before it are dropped as the next comes.
Pause readResponse(Cycle& c, MessageBuffer& body) {
  BackendConn* conn = c.conn;
  for (;;) {
    char type = 0;
    int32_t bodyLength = 0;
    ReadStatus status = readHeader(conn, &type, &bodyLength);
    if (status == ReadStatus::ok && type == msgDataRow) {
      ++c.groupRows;
      PGresult* into = c.phase == Phase::keptGroup && !c.rowsDropped ? c.result : nullptr;
      if (into != nullptr && c.streaming) dropRows(into);
      DataRowRead read = readDataRow(conn, bodyLength, into);
      if (read == DataRowRead::broken) status = ReadStatus::broken;
      if (read == DataRowRead::tooLarge) {
        giveUpConnection(conn);
        c.lost(errorCodeUnknownProtocol, rowTooLargeText, statusBadResponse);
        return Pause::ended;
      }
      if (read == DataRowRead::outOfMemory) c.rowsDropped = true;
      if (read == DataRowRead::malformed)
        c.lost(errorCodeUnknownProtocol, rowText, statusBadResponse);
      if (status == ReadStatus::ok) {
        if (c.streaming && into != nullptr && read == DataRowRead::ok) return Pause::row;
        continue;
      }
    } else if (status == ReadStatus::ok && type == msgCopyData) {
      // Bytes of a COPY TO STDOUT go to the host in steps as they come; those
      // of a refused one, or past the host's stop, are dropped: any size.
      status = passCopyData(conn, bodyLength, c.copyOutTaking);
      if (status == ReadStatus::ok) continue;
    } else if (status == ReadStatus::ok) {
      status = readBody(conn, bodyLength, &body);
    }

    if (status == ReadStatus::broken) {
      c.lost(errorCodeBackendClosed, backendClosedText, statusFatalError);
      if (c.wasOpen) reportOutcomeUnknown(conn);
      return Pause::ended;
    }
    if (status == ReadStatus::malformed) {
      // The next message's start is unknown: later calls must not read on.
      conn->closed = 1;
      c.lost(errorCodeUnknownProtocol, lostText, statusBadResponse);
      return Pause::ended;
    }
    if (status == ReadStatus::outOfMemory) {
      c.lost(errorCodeOutOfMemory, execOutOfMemoryText, statusFatalError);
      continue;
    }
    if (type == msgReadyForQuery) {
      noteMeaning(c, body);
      return Pause::ended;
    }
    if (type == msgCommandComplete && c.copyOut && !c.copyOutTaking &&
        c.db->errorCode != errorCodeServerError) {
      // The COPY ran, but the host stopped taking its bytes: the request failed.
      c.lost(errorCodeCopyFailed, copyStoppedText, statusFatalError);
      c.copyOut = false;
      continue;
    }
    if (type == msgCopyDone) continue;
    handle(c, type, body);
    if (c.streaming && type == msgRowDescription && c.phase == Phase::keptGroup)
      return Pause::described;
  }
}

// The answer once the response was read whole.
PGresult* finishResponse(Cycle& c, MessageBuffer& body) {
  releaseMessageBuffer(&body);
  if (c.conn->closed && c.result == nullptr) return nullptr;
  return answer(c);
}

// Sends the host's text `original`: with its values out of line when the
// host holds them for it, else as a simple query, the literal rewrite
// applied under the backslash meaning (into `rewritten`). The cycle then
// points at both texts. False, with the error set and nothing sent, when
// the text cannot go.
bool sendText(Cycle& c, const char* original, std::string& rewritten) {
  BackendConn* conn = c.conn;
  c.db->errorCode = 0;
  c.original = c.query = original;
  if (conn->unsafeEncoding) {
    // Nothing of this session is sent any more: in that encoding no literal,
    // the plugin's own escaped ones included, is sure to end where it should.
    c.code(errorCodeServerError, unsafeEncodingText);
    return false;
  }
  // Under the backslash meaning plain literals become E'...', so a text keeps
  // its 1.0-era backslash escapes whatever the server's
  // standard_conforming_strings; an error position counts in the text as sent.
  // Under standard the text goes as written.
  conn->literals.beforeText(original);
  const char* sql = original;
  size_t length = std::strlen(sql);
  if (conn->literals.now == pgsql::StringLiterals::backslash) {
    rewritten = pgsql::rewriteLiterals(std::string_view(sql, length));
    sql = rewritten.c_str();
    length = rewritten.size();
  }
  c.query = sql;
  StatementParameters statement;
  const bool outOfLine = hostStatement(conn, original, &statement);
  const char* refusal = outOfLine ? statementRefusal(statement, length) : "";
  if (!outOfLine && length > static_cast<size_t>(maxQueryLength))
    refusal = "PQexec() -- the query text is too long for one message\n";
  if (*refusal != 0) {
    c.code(errorCodeUnknownProtocol, refusal);
    return false;
  }
  c.wasOpen = !conn->closed;  // a link known broken sends nothing
  if (outOfLine) sendStatement(conn, statement, sql, length);
  else sendQuery(conn, sql, length);
  return true;
}

}  // namespace

PGresult* PQexec3(DBDatabase* db, BackendConn* conn, const char* sql) {
  endRowStream3(conn);  // a walk still open gives way: its rest is read and dropped
  std::string rewritten;
  Cycle c{db, conn, sql, sql};
  if (!sendText(c, sql, rewritten)) return nullptr;
  MessageBuffer body{};
  while (readResponse(c, body) != Pause::ended) {
  }
  return finishResponse(c, body);
}

// A walk over the rows of a text's first row group. The texts the cycle
// points at live here, since the caller's go away once the walk has begun.
struct RowStream3 {
  std::string original;
  std::string sent;
  Cycle c;
  MessageBuffer body;
  bool ended;  // the response was read whole
};

RowStream3* startRowStream3(DBDatabase* db, BackendConn* conn, const char* sql,
                            PGresult** answerOut) {
  *answerOut = nullptr;
  endRowStream3(conn);
  void* room = backendAlloc(sizeof(RowStream3));
  if (room == nullptr) {
    db->errorCode = errorCodeOutOfMemory;
    setMessage(conn->message, execOutOfMemoryText);
    return nullptr;
  }
  auto* s = new (room) RowStream3{sql, std::string(), Cycle{db, conn, nullptr, nullptr}, {}, false};
  if (!sendText(s->c, s->original.c_str(), s->sent)) {
    releaseRowStream(s);
    return nullptr;
  }
  s->c.streaming = true;
  Pause pause = readResponse(s->c, s->body);
  if (pause == Pause::described && !s->c.answersNone()) {
    conn->rowStream = s;
    *answerOut = s->c.result;
    return s;
  }
  // No rows to walk (a command, an error, a lost link): the answer as PQexec3's.
  s->c.streaming = false;
  while (pause != Pause::ended) pause = readResponse(s->c, s->body);
  *answerOut = finishResponse(s->c, s->body);
  releaseRowStream(s);
  return nullptr;
}

bool nextStreamRow3(RowStream3* s) {
  if (s == nullptr || s->ended) return false;
  Cycle& c = s->c;
  Pause pause = Pause::described;
  if (c.phase == Phase::keptGroup && !c.rowsDropped) {
    pause = readResponse(c, s->body);
    if (pause == Pause::row) return true;
  }
  // The rows ended (or stopped): the rest of the response settles the outcome.
  c.streaming = false;
  dropRows(c.result);
  while (pause != Pause::ended) pause = readResponse(c, s->body);
  s->ended = true;
  c.conn->rowStream = nullptr;
  // The kept group is the walk's own result and stays the caller's.
  PGresult* kept = finishResponse(c, s->body);
  if (kept != c.result) freePGresult(kept);
  return false;
}

void endRowStream3(BackendConn* conn) {
  if (conn == nullptr || conn->rowStream == nullptr) return;
  RowStream3* s = conn->rowStream;
  while (nextStreamRow3(s)) {
  }
}

void detachRowStream3(BackendConn* conn) {
  if (conn == nullptr || conn->rowStream == nullptr) return;
  conn->rowStream->ended = true;
  conn->rowStream = nullptr;
}

void releaseRowStream(RowStream3* s) {
  if (s == nullptr) return;
  if (!s->ended && s->c.conn->rowStream == s) endRowStream3(s->c.conn);
  releaseMessageBuffer(&s->body);
  s->~RowStream3();
  std::free(s);
}

}  // namespace plugin::proto3
