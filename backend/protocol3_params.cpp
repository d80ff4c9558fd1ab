// Parse, Bind, Describe, Execute and Sync for a statement the host gave with
// its values beside it.
#include "backend/protocol3_params.h"

#include <cstring>

#include "backend/message_io.h"
#include "backend/protocol3_limits.h"
#include "binding/host_routines.h"
#include "protocol/wire_codes.h"

namespace plugin::proto3 {

using namespace pgwire;

namespace {

constexpr int32_t maxValues = 65535;  // the count fields are 16 bits wide
constexpr char unnamed[] = "";

// High byte first, the protocol's order: 258 goes out as 1, 2. The masks let a count of 65535 pass
// as two full bytes although the argument is a signed 32-bit number.
void writeInt16(int32_t value, BackendConn* conn) {
  unsigned char bytes[2] = {static_cast<unsigned char>((value >> 8) & 0xff),
                            static_cast<unsigned char>(value & 0xff)};
  writeBytes(bytes, 2, conn);
}

// The length word counts itself but not the type byte, so a Sync, with no body, still carries
// lengthWordSize. The sum is narrowed to 32 bits here, which is why statementRefusal measures
// Parse and Bind before anything is queued.
void writeHeader(char type, int64_t bodyLength, BackendConn* conn) {
  writeBytes(&type, 1, conn);
  writeInteger(static_cast<int32_t>(bodyLength + lengthWordSize), 4, conn);
}

int64_t textBytes(const char* text) { return static_cast<int64_t>(std::strlen(text)) + 1; }

int64_t parseLength(const StatementParameters& s, size_t textLength) {
  return textBytes(s.name) + static_cast<int64_t>(textLength) + 1 + 2 + 4 * int64_t{s.count};
}

// Adds up what writeBind writes, field by field, so the two must change together. Apart from the
// two names, a 5-byte value and a NULL give 6 for the format codes, 2 for the value count, 9 and 4
// for the values and 2 for the result formats: 23. The 64-bit sum keeps many large values from
// wrapping before the limit is checked.
int64_t bindLength(const StatementParameters& s) {
  const char* statement = s.step == statementRunPrepared ? s.name : unnamed;
  int64_t n = textBytes(unnamed) + textBytes(statement) + 2 + 2 * int64_t{s.count} + 2 + 2;
  for (int32_t i = 0; i < s.count; ++i)
    n += 4 + (s.values[i] != nullptr && s.lengths[i] > 0 ? s.lengths[i] : 0);
  return n;
}

void writeParse(BackendConn* conn, const StatementParameters& s, const char* text, size_t length) {
  writeHeader(msgParse, parseLength(s, length), conn);
  writeString(s.step == statementPrepare ? s.name : unnamed, conn);
  writeBytes(text, static_cast<int32_t>(length), conn);
  writeBytes(unnamed, 1, conn);
  // A prepared statement's values come later, so the server decides its types.
  const int32_t typed = s.step == statementPrepare ? 0 : s.count;
  writeInt16(typed, conn);
  for (int32_t i = 0; i < typed; ++i) writeInteger(static_cast<int32_t>(s.types[i]), 4, conn);
}

// The server reads the portal name first, then the statement name; all format codes come before
// the first value, hence two passes over the arrays.
void writeBind(BackendConn* conn, const StatementParameters& s) {
  writeHeader(msgBind, bindLength(s), conn);
  writeString(unnamed, conn);
  writeString(s.step == statementRunPrepared ? s.name : unnamed, conn);
  writeInt16(s.count, conn);
  for (int32_t i = 0; i < s.count; ++i) writeInt16(s.formats[i], conn);
  writeInt16(s.count, conn);
  for (int32_t i = 0; i < s.count; ++i) {
    if (s.values[i] == nullptr) {
      // A length of -1 with no bytes after it means NULL; a length of 0 is an empty value.
      writeInteger(-1, 4, conn);
      continue;
    }
    // A large value goes straight from the host's bytes to the socket.
    writeInteger(s.lengths[i], 4, conn);
    writeBytes(s.values[i], s.lengths[i], conn);
  }
  writeInt16(0, conn);  // every result column as text, as the simple query gives it
}

// Describe on the portal makes the server announce the columns before the rows, as it does unasked
// for a simple query. Without it the response cycle would meet data rows with no row group open.
void writeDescribeAndExecute(BackendConn* conn) {
  writeHeader(msgDescribe, 1 + textBytes(unnamed), conn);
  writeBytes("P", 1, conn);
  writeString(unnamed, conn);
  writeHeader(msgExecute, textBytes(unnamed) + 4, conn);
  writeString(unnamed, conn);
  writeInteger(0, 4, conn);  // every row
}

}  // namespace

void tellParametersOutOfLine(const BackendConn* conn) {
  ZOLTSetDBParametersOutOfLine(conn->protocol3 ? 1 : 0);
}

// An unknown step or a missing array answers false, and the caller then sends the text as a simple
// query.
bool hostStatement(BackendConn* conn, const char* text, StatementParameters* out) {
  std::memset(out, 0, sizeof *out);
  if (socketStatementParameters(conn->socket, text, out) != 1) return false;
  if (out->step < statementRun || out->step > statementClose) return false;
  if (out->step == statementClose) out->count = 0;
  // Later code measures the name with strlen, so it must not stay null.
  if (out->name == nullptr) out->name = unnamed;
  return out->count == 0 || (out->types != nullptr && out->values != nullptr &&
                             out->lengths != nullptr && out->formats != nullptr);
}

// Runs before the first byte is queued, so a refused statement leaves the connection in step. The
// count is checked first because the loops and sums below depend on it.
const char* statementRefusal(const StatementParameters& s, size_t textLength) {
  if (s.count < 0 || s.count > maxValues)
    return "PQexec() -- a statement takes at most 65535 values\n";
  for (int32_t i = 0; i < s.count; ++i)
    if (s.values[i] != nullptr && s.lengths[i] < 0)
      return "PQexec() -- a value has a negative length\n";
  if (s.step == statementClose) return "";
  // Just the messages this step sends are measured: a prepared run has no Parse, and a prepare has
  // no Bind.
  if (s.step != statementRunPrepared && parseLength(s, textLength) > maxQueryLength)
    return "PQexec() -- the query text is too long for one message\n";
  if (s.step != statementPrepare && bindLength(s) > maxQueryLength)
    return "PQexec() -- the values are too long for one message\n";
  return "";
}

// Expects a statement that statementRefusal let through. A prepare sends Parse, a prepared run
// sends Bind, Describe and Execute, and a plain run sends all four.
void sendStatement(BackendConn* conn, const StatementParameters& s, const char* text,
                   size_t length) {
  if (s.step == statementClose) {
    // A Close is taken in a failed transaction too, and a name not there is no error.
    writeHeader(msgClose, 1 + textBytes(s.name), conn);
    // S names a prepared statement, where the P in Describe names a portal.
    writeBytes("S", 1, conn);
    writeString(s.name, conn);
    writeHeader(msgSync, 0, conn);
    flushOutput(conn);
    return;
  }
  if (s.step != statementRunPrepared) writeParse(conn, s, text, length);
  if (s.step != statementPrepare) {
    writeBind(conn, s);
    writeDescribeAndExecute(conn);
  }
  // One Sync per statement brings one ReadyForQuery, where the response loop stops. After an error
  // the server discards messages up to this Sync, so the steps already queued behind a failed one
  // do no harm.
  writeHeader(msgSync, 0, conn);
  flushOutput(conn);
}

}  // namespace plugin::proto3
