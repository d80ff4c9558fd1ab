// COPY through the gateway: a COPY TO STDOUT's rows go to the 1.0 client as
// text lines ended by "\.\n", and a COPY FROM STDIN's lines come from it the
// same way. What that framing cannot carry (binary COPY, a row holding a line
// "\.") is refused, and the COPY is ended on the server so nothing half-done
// stands as whole.
#include <cstring>

#include "gateway/copy_lines.h"
#include "gateway/held_bytes.h"
#include "gateway/old_style_text.h"
#include "gateway/session.h"

namespace pggate {
namespace {

const char binaryCopyRefused[] =
    "binary COPY cannot be carried by protocol 1.0 through the gateway; use text or CSV, or "
    "connect the plugin straight to the server (protocol 3.0)";
const char endLineRefused[] =
    "COPY TO STDOUT stopped: a row holds a line that reads \\. alone, which would end the data "
    "early on protocol 1.0; connect the plugin straight to the server (protocol 3.0) for it";
const char copyAbandoned[] = "the client's connection ended during COPY";
const char abortLineTooLong[] = "the client's COPY abort line is too long";

// The same marks as the query's rows: a client that reads slowly stops the
// server, not our memory.
constexpr std::size_t copyHighWater = 256 * 1024;
constexpr std::size_t copyLowWater = 64 * 1024;
constexpr std::size_t copySendBatch = 64 * 1024;

}  // namespace

void Session::refuseCopyOut(const char* text, bool& discardRest) {
  writer_.error(errorText(text));
  // As after any error, the rest of the text is skipped (unless it already
  // ran) and a transaction is aborted; the client stops reading at the error.
  if (cancel_) sendCancel(cancel_.get());
  discardRest = true;
  muteNotices_ = true;
}

bool Session::copyOutToClient(const PGresult* result, bool& discardRest) {
  PGconn* conn = conn_.get();
  if (PQbinaryTuples(result) != 0) {
    refuseCopyOut(binaryCopyRefused, discardRest);
    return true;
  }
  writer_.copyOutResponse();
  CopyOutLines lines;
  const std::size_t budget = static_cast<std::size_t>(context_.options.maxHeldMegabytes) << 20;
  std::size_t flushAt = client_.backlog() + copySendBatch;
  bool readAhead = true;  // as in pumpResults: one read without a wait before each wait
  for (;;) {
    held_.set(client_.held());
    if (client_.backlog() >= copyHighWater) {
      if (!drainOutput(copyLowWater)) return false;
      continue;
    }
    if (client_.backlog() > 0 && HeldBytes::overBudget(budget)) {
      if (!drainOutput(0)) return false;
      continue;
    }
    if (client_.backlog() >= flushAt) {
      if (!flushBatch()) return false;
      flushAt = client_.backlog() + copySendBatch;
      continue;
    }
    char* row = nullptr;
    const int n = PQgetCopyData(conn, &row, 1);
    if (n > 0) {
      readAhead = false;
      const bool early = lines.holdsEndLine(std::string_view(row, static_cast<std::size_t>(n)));
      if (!early) writer_.copyBytes(row, static_cast<std::size_t>(n));
      PQfreemem(row);
      if (!early) continue;
      writer_.copyBytes(copyEndLine.data(), copyEndLine.size());
      refuseCopyOut(endLineRefused, discardRest);
      return true;
    }
    if (row != nullptr) PQfreemem(row);
    if (n < 0) {
      // Done (-1) or failed (-2): PQgetResult tells which, after the end line.
      writer_.copyBytes(copyEndLine.data(), copyEndLine.size());
      return true;
    }
    if (!readAhead) {
      readAhead = true;
      PQconsumeInput(conn);  // a failed read marks the link broken; PQgetCopyData then says so
      continue;
    }
    readAhead = false;
    if (!pumpQuery()) return false;
  }
}

bool Session::copyInFromClient(const PGresult* result) {
  PGconn* conn = conn_.get();
  // Nothing was asked of the client yet: the server's error on the end names the reason.
  if (PQbinaryTuples(result) != 0) return endCopyIn(binaryCopyRefused);
  writer_.copyInResponse();
  CopyInFramer framer;
  auto quietDeadline = [this] {
    if (context_.options.idleTimeoutSeconds <= 0) return Clock::time_point::max();
    return Clock::now() + std::chrono::seconds(context_.options.idleTimeoutSeconds);
  };
  auto deadline = quietDeadline();
  for (;;) {
    const CopyInStep step = framer.next(reader_.unread());
    switch (step.kind) {
      case CopyInStep::Kind::data:
        if (!putCopyData(reader_.unread().data(), static_cast<int>(step.consumed))) return false;
        reader_.skip(step.consumed);
        continue;
      case CopyInStep::Kind::emptyQuery:
        ++emptyQueriesTaken_;
        reader_.skip(step.consumed);
        continue;
      case CopyInStep::Kind::end:
        reader_.skip(step.consumed);
        return endCopyIn(nullptr);
      case CopyInStep::Kind::abort:
        reader_.skip(step.consumed);
        return endCopyIn(step.reason.c_str());
      case CopyInStep::Kind::invalid:
        (void)endCopyIn(abortLineTooLong);
        refuse(abortLineTooLong);
        return false;
      case CopyInStep::Kind::needMore:
        break;
    }
    if (client_.backlog() > 0 && client_.writeSome() == ClientSocket::Io::closed) {
      (void)endCopyIn(copyAbandoned);
      noteEnd("client vanished during COPY");
      return false;
    }
    const Ready r = wait(true, client_.backlog() > 0, false, true, deadline);
    if (r.has(Seen::shutdown)) {
      (void)endCopyIn("the gateway is shutting down");
      noteEnd("the gateway is shutting down");
      return false;
    }
    if (r.has(Seen::timedOut)) {
      (void)endCopyIn("the client sent no COPY data within the idle timeout");
      refuse("closing the connection after " + std::to_string(context_.options.idleTimeoutSeconds) +
             " seconds without COPY data");
      return false;
    }
    if (r.has(Seen::clientGone)) {
      (void)endCopyIn(copyAbandoned);
      noteEnd("client vanished during COPY");
      return false;
    }
    if (r.has(Seen::upstreamIn)) PQconsumeInput(conn);
    if (r.has(Seen::clientIn)) {
      if (client_.readSome(reader_) == ClientSocket::Io::closed) {
        (void)endCopyIn(copyAbandoned);
        noteEnd("client closed its end during COPY");
        return false;
      }
      deadline = quietDeadline();
    }
  }
}

bool Session::putCopyData(const char* bytes, int length) {
  PGconn* conn = conn_.get();
  for (;;) {
    const int r = PQputCopyData(conn, bytes, length);
    if (r < 0) return true;  // the link broke: the results report it
    // Queued: what libpq could not send yet goes out before more is taken
    // from the client, so a slow server holds back the client, not our memory.
    if (r > 0) return PQflush(conn) <= 0 || flushUpstream();
    if (!flushUpstream()) return false;  // not queued: libpq's buffer is full
  }
}

void Session::answerTakenEmptyQueries() {
  for (; emptyQueriesTaken_ > 0; --emptyQueriesTaken_) writer_.emptyQuery();
}

}  // namespace pggate
