// Reading the rows of a row group from the server into a PGresult, and the
// group as a whole: description, rows, completion.
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "backend/backend_hooks.h"
#include "backend/bulk_input.h"
#include "backend/diagnostics.h"
#include "backend/large_value.h"
#include "backend/message_io.h"
#include "backend/message_text.h"
#include "backend/pg_result.h"
#include "backend/result_texts.h"
#include "backend/row_group.h"
#include "protocol/wire_codes.h"
#include "types/type_codes.h"

namespace plugin {

using namespace pgwire;

namespace {

constexpr int32_t tagCapacity = 8193;    // scratch for the completion tag
constexpr int32_t maxBitmapBytes = 511;  // rows of more than 511 * 8 fields are refused

const char bitmapText[] = "Error reading null-values bitmap from row data stream\n";
const char rowTooLargeText[] =
    "makePGresult() -- a row in the row data stream is longer than 1 GiB\n";
const char noticeUnreadableText[] =
    "Notice return detected from backend, but error message cannot be read";
const char errorUnreadableText[] =
    "Error return detected from backend, but error message cannot be read";
const char multipleGroupsText[] =
    "makePGresult() -- is not equipped to handle multiple row groups.\n";
const char unrecognizedText[] =
    "FATAL:  unrecognized data from the backend.  It probably dumped core.\n";

enum class RowRead { ok, bitmapFailed, rowTooLarge, outOfMemory };

// Fills one value: NULL for n of -1, else n bytes from the input, unescaped
// when `bytea` (a bytea value of a text row); a large value's block grows as
// its bytes come. Bytes cut off by a broken connection set *broken; those
// that came are kept. False when memory ran out: the value's bytes were
// read and dropped then.
bool fillValue(PGvalue* v, int64_t n, BackendConn* conn, bool* broken, ValueArena* arena,
               bool bytea) {
  if (n > valueStepBytes) {
    int64_t came = 0;
    ValueRead read = readLargeValue(conn, arena, n, &v->value, &came);
    if (read == ValueRead::outOfMemory) return false;
    if (read == ValueRead::broken) *broken = true;
    int32_t got = static_cast<int32_t>(came);
    settleValue(v, got, bytea && std::memchr(v->value, '\\', static_cast<size_t>(got)) != nullptr);
    return true;
  }
  v->value = static_cast<char*>(arenaTake(arena, static_cast<size_t>(n < 0 ? 1 : n + 1), 1));
  if (v->value == nullptr) {
    if (n > 0 && skipBytes(n, conn) != 0) *broken = true;
    return false;
  }
  if (n < 0) {
    v->value[0] = 0;
    v->length = -1;
    v->unescapedNul = 0;
    return true;
  }
  int32_t got = static_cast<int32_t>(n);
#if defined(__SSE2__)
  // A short value with 32 bytes of the chunk at hand goes in one or two 16-byte
  // copies and compares for backslashes. A copy may run up to 15 bytes past the
  // value's block: into arena room not yet handed out, or the slack each arena
  // block keeps past its end.
  static_assert(sizeof(__m128i) - 1 <= arenaCopySlack,
                "a 16-byte copy's overrun fits the arena's slack");
  if (n < 32 && heldCount(conn) >= 32) {
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i* from = reinterpret_cast<const __m128i*>(heldBytes(conn));
    __m128i* to = reinterpret_cast<__m128i*>(v->value);
    __m128i first = _mm_loadu_si128(from);
    _mm_storeu_si128(to, first);
    uint32_t backslashes =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(first, backslash)));
    if (got > 16) {
      __m128i second = _mm_loadu_si128(from + 1);
      _mm_storeu_si128(to + 1, second);
      backslashes |= static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(second, backslash)))
                     << 16;
    }
    consumeHeld(conn, got);
    settleValue(v, got, bytea && (backslashes & ((1u << got) - 1)) != 0);
    return true;
  }
#endif
  if (got > 0 && heldCount(conn) >= got) {
    std::memcpy(v->value, heldBytes(conn), static_cast<size_t>(got));
    consumeHeld(conn, got);
  } else if (got > 0) {
    got = readAvailable(v->value, got, conn);
    if (got < n) *broken = true;
  }
  settleValue(v, got, bytea && std::memchr(v->value, '\\', static_cast<size_t>(got)) != nullptr);
  return true;
}

// Reads the bitmap and values of one row of fieldCount fields and appends the
// row to result, taking it from the result's arena. With result none, or once
// memory runs out (outOfMemory), the values are read and dropped so the input
// stays in step; what a dropped row took stays in the arena unused. Fields
// after a connection failure are filled as NULL without reading; the failure
// shows at the next type byte.
RowRead storeRow(BackendConn* conn, PGresult* result, int32_t fieldCount, int binary) {
  int32_t bitmapSize = fieldCount / 8 + (fieldCount % 8 > 0 ? 1 : 0);
  unsigned char bitmap[maxBitmapBytes];
  if (fieldCount < 0 || bitmapSize > maxBitmapBytes) return RowRead::bitmapFailed;
  if (bitmapSize > 0 && heldCount(conn) >= bitmapSize) {
    std::memcpy(bitmap, heldBytes(conn), static_cast<size_t>(bitmapSize));
    consumeHeld(conn, bitmapSize);
  } else if (readBytes(bitmap, bitmapSize, conn) != 0) {
    return RowRead::bitmapFailed;
  }
  ValueArena* arena = result != nullptr ? &result->arena : nullptr;
  PGvalue* row = result != nullptr ? newRow(result, fieldCount) : nullptr;
  bool outOfMemory = arena != nullptr && row == nullptr;
  bool broken = false;
  int64_t rowBytes = 0;  // the row's values so far, held to maxRowBytes
  for (int32_t i = 0; i < fieldCount; ++i) {
    int64_t n = -1;  // -1: NULL, or not read after a connection failure
    if ((bitmap[i / 8] & (0x80u >> (i % 8))) != 0 && !broken) {
      int32_t word = 0;
      if (!readWord(conn, &word)) {
        broken = true;
      } else {
        // A text row's length counts its own 4 bytes; a binary row's does not.
        n = binary ? word : static_cast<int64_t>(word) - 4;
        if (n < 0) n = 0;
        rowBytes += n;
        if (rowBytes > maxRowBytes) return RowRead::rowTooLarge;
      }
    }
    if (row != nullptr) {
      const bool bytea = !binary && result->fields[i].typeCode == fieldTypeBinary;
      if (fillValue(&row[i], n, conn, &broken, arena, bytea)) continue;
      row = nullptr;
      outOfMemory = true;
      continue;  // its bytes went with it
    }
    if (n > 0 && skipBytes(n, conn) != 0) broken = true;
  }
  if (outOfMemory) return RowRead::outOfMemory;
  if (row != nullptr && !appendRow(result, row)) return RowRead::outOfMemory;
  return RowRead::ok;
}

}  // namespace

PGvalue* readRow(BackendConn* conn, PGresult* result, int binary) {
  result->binaryRows = binary;
  switch (storeRow(conn, result, result->fieldCount, binary)) {
    case RowRead::ok:
      return result->rows[result->rowCount - 1];
    case RowRead::bitmapFailed:
      setMessage(conn->message, bitmapText);
      break;
    case RowRead::rowTooLarge:
      setMessage(conn->message, rowTooLargeText);
      break;
    case RowRead::outOfMemory:
      setMessage(conn->message, rowsOutOfMemoryText);
      break;
  }
  return nullptr;
}

RowGroupEnd readRows(BackendConn* conn, PGresult* result, int32_t fieldCount, bool outOfMemory) {
  bool dropping = result == nullptr || outOfMemory;  // rows are read and dropped, not kept
  auto fail = [&](uint8_t status, const char* text) {
    failRowGroup(conn, result, status, text);
    return RowGroupEnd::outOfStep;
  };
  for (;;) {
    int type;
    if (heldCount(conn) > 0) {  // the type byte straight from the chunk, as readByte would
      type = static_cast<unsigned char>(*heldBytes(conn));
      consumeHeld(conn, 1);
    } else {
      type = readByte(conn);
    }
    if (type == msgAsciiRow || type == msgBinaryRow) {
      int binary = type == msgBinaryRow ? 1 : 0;
      if (result != nullptr) result->binaryRows = binary;
      RowRead read = storeRow(conn, dropping ? nullptr : result, fieldCount, binary);
      if (read == RowRead::bitmapFailed) return fail(statusBadResponse, bitmapText);
      if (read == RowRead::rowTooLarge) return fail(statusBadResponse, rowTooLargeText);
      // Once a row is lost, later rows are dropped too, so no row goes missing in between.
      if (read == RowRead::outOfMemory) dropping = outOfMemory = true;
      continue;
    }
    if (type == msgCommandComplete) {
      char tag[tagCapacity];
      bool read = readString(tag, tagCapacity, conn) == 0;
      if (read) reportTag(conn, tag);
      if (outOfMemory) failRowGroup(conn, result, statusFatalError, rowsOutOfMemoryText);
      return read ? RowGroupEnd::completed : RowGroupEnd::outOfStep;
    }
    if (type == msgNoticeResponse) {
      if (readString(conn->message, messageSize, conn) != 0)
        setMessage(conn->message, noticeUnreadableText);
      else reportOldText(conn, diagnosticNotice, conn->message);
      continue;
    }
    if (type == msgDiagnosticFields) {
      if (!readDiagnosticFields(conn)) return fail(statusFatalError, unrecognizedText);
      continue;
    }
    if (type == msgErrorResponse) {
      RowGroupEnd end = RowGroupEnd::serverError;
      if (readString(conn->message, messageSize, conn) != 0) {
        setMessage(conn->message, errorUnreadableText);
        end = RowGroupEnd::outOfStep;
      } else {
        reportOldText(conn, diagnosticError, conn->message);
      }
      if (result != nullptr) result->status = statusFatalError;
      return end;
    }
    if (type == msgRowDescription) return fail(statusBadResponse, multipleGroupsText);
    return fail(statusFatalError, unrecognizedText);  // -1 from a broken connection included
  }
}

PGresult* readRowGroup(BackendConn* conn, bool keep, RowGroupEnd* end) {
  PGresult* result = keep ? newPGresult(conn, statusRowsOk) : nullptr;
  int32_t fieldCount = 0;
  Description described = readDescription(conn, result, &fieldCount);
  if (described == Description::unreadable) {
    *end = RowGroupEnd::outOfStep;
    return result;
  }
  bool outOfMemory = (keep && result == nullptr) || described == Description::outOfMemory;
  *end = readRows(conn, result, fieldCount, outOfMemory);
  return result;
}

PGresult* makePGresult(BackendConn* conn) {
  RowGroupEnd end;
  return readRowGroup(conn, true, &end);
}

}  // namespace plugin
