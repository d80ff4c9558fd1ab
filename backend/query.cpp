// PQexec: sends one SQL text and reads its whole response.
#include "backend/query.h"

#include "backend/diagnostics.h"
#include <cstdio>
#include <cstring>

#include "backend/literal_meaning.h"
#include "backend/message_io.h"
#include "backend/message_text.h"
#include "backend/protocol3_copy.h"
#include "backend/protocol3_query.h"
#include "backend/query_copy.h"
#include "backend/result_texts.h"
#include "backend/row_group.h"
#include "binding/error_codes.h"
#include "protocol/wire_codes.h"

namespace plugin {

using namespace pgwire;

namespace {

constexpr int32_t scratchSize = 8193;  // portal names and completion tags

const char tagUnreadableText[] =
    "PQexec() -- query command completed, but return message from backend cannot be read.";
const char textUnreadableText[] =
    "PQexec() -- error return detected from backend, but attempt to read the error message failed.";

// The empty query, "Q " with its zero byte: its answer marks the end of a response.
const char emptyQuery[] = "Q ";

void fail(DBDatabase* db, BackendConn* conn, int32_t code, const char* text) {
  db->errorCode = code;
  setMessage(conn->message, text);
}

void sendEmptyQuery(BackendConn* conn) {
  writeString(emptyQuery, conn);
  flushOutput(conn);
}

// Reads an error or notice text into message and records code; false when the
// text could not be read (code 1002 then).
bool readServerText(DBDatabase* db, BackendConn* conn, int32_t code) {
  if (readString(conn->message, messageSize, conn) != 0) {
    fail(db, conn, errorCodeTextUnreadable, textUnreadableText);
    return false;
  }
  db->errorCode = code;
  reportOldText(conn, code == errorCodeServerError ? diagnosticError : diagnosticNotice,
                conn->message);
  return true;
}

// A row result that ended before its completion message holds only its first
// rows. A cursor over it cannot show that, so the code tells the host; the
// reader's text stays in message.
void noteIncompleteRows(DBDatabase* db, BackendConn* conn, const PGresult* result,
                        RowGroupEnd end) {
  if (result->status == statusRowsOk) return;
  if (end == RowGroupEnd::serverError) db->errorCode = errorCodeServerError;
  else if (end == RowGroupEnd::completed) db->errorCode = errorCodeOutOfMemory;  // rows dropped
  else if (conn->closed) db->errorCode = errorCodeBackendClosed;
  else db->errorCode = errorCodeUnknownProtocol;
}

// Where a response stands: before its first row group, what comes decides the
// answer; once that group was read in step, the rest of the text's output
// (later statements, the answers to pending empty queries) is read and
// dropped, so the next call starts at its own response. Errors met then go to
// errorCode and message; the first result stays. A link that breaks then
// belongs to the next call, which finds the connection closed.
enum class Stage { answering, draining };

// pggate names the meaning the session's own word moved the connection to as
// a portal; every other portal name is only read.
void noteMeaningWord(BackendConn* conn, const char* name) {
  pgsql::StringLiterals now = conn->literals.now;
  if (std::strcmp(name, stringLiteralsStandard) == 0) now = pgsql::StringLiterals::standard;
  if (std::strcmp(name, stringLiteralsBackslash) == 0) now = pgsql::StringLiterals::backslash;
  if (now == conn->literals.now) return;
  conn->literals.now = now;
  tellStringLiterals(conn);
}

// The empty queries of one text. The first goes out in the same write as the
// text (the server answers it after the text's own output), so a statement
// costs one round trip; each completion after the first sends one more, as
// the text's completions arrive. An empty text gets none: the server answers
// it with its own 'I' alone.
struct EmptyQueries {
  int pending = 0;              // sent and not yet answered
  bool firstUnclaimed = false;  // the one sent with the text still waits for its completion

  // A completion needs an empty query of its own unless it is the first.
  void onCompletion(BackendConn* conn) {
    if (firstUnclaimed) {
      firstUnclaimed = false;
      return;
    }
    sendEmptyQuery(conn);
    ++pending;
  }
};

// PQexec without the last word on a text past maxTextBytes.
PGresult* execText(DBDatabase* db, BackendConn* conn, const char* sql) {
  // The two scratch buffers live on the stack: made at the start, gone on every return.
  char scratch[scratchSize];  // portal names, and tags once draining
  char tag[scratchSize];      // the last completion tag before the first row group
  tag[0] = 0;
  db->errorCode = 0;

  EmptyQueries empties;
  const bool wasOpen = !conn->closed;  // a link known broken sends nothing
  writeBytes(&msgQuery, 1, conn);
  writeString(sql, conn);
  if (sql[0] != 0) {
    writeString(emptyQuery, conn);
    empties.pending = 1;
    empties.firstUnclaimed = true;
  }
  flushOutput(conn);

  Stage stage = Stage::answering;
  PGresult* result = nullptr;  // the first row group's result, once draining
  int errors = 0;              // errors and notices seen while answering
  bool textAnswered = false;   // a completion, an error or the text's own 'I' came
  int completions = 0;
  bool serverErrorSeen = false;
  int& pending = empties.pending;
  bool copyStopped = false;  // the host stopped taking a COPY TO STDOUT's lines
  for (;;) {
    bool draining = stage == Stage::draining;
    if (draining && pending == 0) return result;
    int type = readByte(conn);
    switch (type) {
      case -1:
        // A server error read before the break keeps its code and text (a
        // backend that says FATAL and closes); the next call finds the link gone.
        if (!draining && !serverErrorSeen) {
          fail(db, conn, errorCodeBackendClosed, backendClosedText);
          if (wasOpen) reportOutcomeUnknown(conn);
        }
        return result;
      case msgCommandComplete:
        if (readString(draining ? scratch : tag, scratchSize, conn) != 0) {
          fail(db, conn, errorCodeTagUnreadable, tagUnreadableText);
          return result;
        }
        reportTag(conn, draining ? scratch : tag);
        if (copyStopped && !serverErrorSeen) {
          // The COPY ran, but the host stopped taking its lines: the request failed.
          fail(db, conn, errorCodeCopyFailed, copyStoppedText);
          if (!draining) ++errors;
        }
        copyStopped = false;
        // Completions while draining need no empty query of their own: the one
        // pending is answered after everything the text produces.
        if (!draining) {
          textAnswered = true;
          ++completions;
          empties.onCompletion(conn);
        }
        break;
      case msgErrorResponse:
      case msgNoticeResponse: {
        int32_t code = type == msgErrorResponse ? errorCodeServerError : errorCodeNotice;
        // An unreadable text means the link broke: nothing more can be read.
        if (!readServerText(db, conn, code)) return draining ? result : nullptr;
        if (draining) break;
        ++errors;
        if (type == msgErrorResponse) textAnswered = serverErrorSeen = true;
        // A notice never ends the response; an error ends it once the empty
        // queries sent are answered, so the next call starts in step.
        if (pending == 0 && type == msgErrorResponse) return nullptr;
        break;
      }
      case msgEmptyQuery: {
        (void)readByte(conn);  // the empty text; a broken link shows at the next type byte
        if (!draining && !textAnswered) {
          textAnswered = true;  // the text itself was empty (blanks, a comment)
        } else if (pending > 0) {
          --pending;
        }
        if (draining || pending > 0) break;
        if (errors > 0) return nullptr;
        const bool command = completions > 0;
        result = newPGresult(conn, command ? statusCommandOk : statusEmptyQuery);
        if (result == nullptr) {
          fail(db, conn, errorCodeOutOfMemory, execOutOfMemoryText);
          return nullptr;
        }
        if (command) copyCommandTag(result->commandStatus, tag);
        return result;
      }
      case msgCursorResponse:
        if (readString(scratch, scratchSize, conn) == 0) noteMeaningWord(conn, scratch);
        break;
      case msgCopyInResponse:
        // In any stage, as on the 3.0 path: the server waits for the lines.
        sendCopyLines(conn);
        break;
      case msgCopyOutResponse: {
        bool taking = proto3::hostTakesCopyOut();
        const bool refused = !taking;
        // A link that broke shows at the next read.
        if (!readCopyLines(conn, taking) || !refused) {
          copyStopped = !refused && !taking;
          break;
        }
        // No host to take them: the lines were dropped, and the request fails
        // as a server's error would fail it.
        std::snprintf(conn->message, messageSize, "ERROR:  %s\n", proto3::copyRefusedText);
        db->errorCode = errorCodeServerError;
        if (draining) break;
        ++errors;
        textAnswered = serverErrorSeen = true;
        if (pending == 0) return nullptr;
        break;
      }
      case msgDiagnosticFields:
        // pggate's fields of the error or notice that follows: for the host alone.
        if (!readDiagnosticFields(conn)) {
          if (!draining) fail(db, conn, errorCodeTextUnreadable, textUnreadableText);
          return draining ? result : nullptr;
        }
        break;
      case msgRowDescription: {
        RowGroupEnd end;
        if (draining) {
          readRowGroup(conn, false, &end);  // a later statement's rows, dropped
          if (end == RowGroupEnd::serverError) db->errorCode = errorCodeServerError;
          if (end != RowGroupEnd::outOfStep) break;
          // The reader's own text says what went wrong, unless the connection broke.
          if (conn->closed) fail(db, conn, errorCodeBackendClosed, backendClosedText);
          else db->errorCode = errorCodeUnknownProtocol;
          return result;
        }
        result = readRowGroup(conn, true, &end);
        if (result == nullptr) fail(db, conn, errorCodeOutOfMemory, execOutOfMemoryText);
        else noteIncompleteRows(db, conn, result, end);
        if (end == RowGroupEnd::outOfStep) return result;
        stage = Stage::draining;
        // One more empty query when none is pending marks the response's end.
        if (pending == 0) {
          sendEmptyQuery(conn);
          pending = 1;
        }
        break;
      }
      default:
        fail(db, conn, errorCodeUnknownProtocol, unknownProtocolText);
        return result;
    }
  }
}

}  // namespace

PGresult* PQexec(DBDatabase* db, BackendConn* conn, const char* sql) {
  if (conn->protocol3) return proto3::PQexec3(db, conn, sql);
  PGresult* result = execText(db, conn, sql);
  // Whatever step met it, the reason the connection ended is the text that overran.
  if (conn->textTooLong) fail(db, conn, errorCodeBackendClosed, textTooLongText);
  return result;
}

}  // namespace plugin
