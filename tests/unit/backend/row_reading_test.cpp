// Reading row descriptions and rows into a PGresult, including malformed,
// cut-off and hostile input and allocations that fail.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "backend/large_value.h"
#include "backend/pg_result.h"
#include "types/type_codes.h"
#include "tests/unit/backend/backend_test_support.h"

namespace {

using namespace backendtest;
using plugin::PGresult;
using plugin::makePGresult;

// The value of row r, field f as a byte string (length -1 gives "<null>").
std::string valueOf(const PGresult* result, int r, int f) {
  const plugin::PGvalue& v = result->rows[r][f];
  if (v.length < 0) return "<null>";
  // Building the string from pointer and length keeps zero bytes inside a value; reading it as a C
  // string would cut "ab\0cdef" to "ab".
  return std::string(v.value, v.length);
}

// Every value block is zero-terminated right after its length (NULL: a lone zero byte).
void expectWellFormed(const PGresult* result) {
  // A failed ASSERT leaves only this helper, not the test that called it, so callers still make
  // their own checks of the counts and rows they rely on.
  ASSERT_GE(result->fieldCount, 0);
  ASSERT_EQ(result->fields == nullptr, result->fieldCount == 0);
  for (int f = 0; f < result->fieldCount; ++f) ASSERT_NE(result->fields[f].name, nullptr);
  ASSERT_LE(result->rowCount, result->rowCapacity);
  for (int r = 0; r < result->rowCount; ++r) {
    for (int f = 0; f < result->fieldCount; ++f) {
      const plugin::PGvalue& v = result->rows[r][f];
      ASSERT_NE(v.value, nullptr);
      // A NULL has length -1, which can't serve as an index, so its terminator is looked for at
      // place 0. A value of length 3 has it at place 3.
      EXPECT_EQ(v.value[v.length < 0 ? 0 : v.length], 0);
    }
  }
}

// The fixture keeps each result handed out by read() until TearDown, so a test can hold several at
// once and never frees them itself.
class RowReading : public ConnTest {
 protected:
  // Runs makePGresult over the bytes after a 'T' type byte, delivered as one chunk.
  PGresult* read(const std::string& bytes) {
    // The bytes start after the 'T' because makePGresult expects its caller to have taken that
    // byte already. A null result is stored too, which is harmless since freePGresult accepts
    // null.
    sock->queue(bytes);
    PGresult* result = makePGresult(conn);
    if (result != nullptr) expectWellFormed(result);
    results.push_back(result);
    return result;
  }
  // Forgets unread input and a broken state, so the next case starts afresh.
  void drop() {
    // Chunks not yet delivered and the chunk already taken are separate stores, and both must go.
    // The taken chunk is freed while the record still holds its pointer, before the reset.
    sock->chunks.clear();
    std::free(conn->inChunk);
    plugin::resetBackendConn(conn);
    conn->message[0] = 0;
  }
  void TearDown() override {
    // Results are freed before the base class takes down the connection that their conn field
    // points to.
    for (PGresult* r : results) plugin::freePGresult(r);
    ConnTest::TearDown();
  }
  std::vector<PGresult*> results;
};

// Type code 23 is read as an integer field and 1043 as text. The size -1 stands for a field
// without a fixed width and must come through with its sign.
const std::vector<Field> twoFields = {{"id", 23, 4}, {"name", 1043, -1}};

TEST_F(RowReading, DescriptionAndTextRows) {
  // The trailing "after" belongs to no message of this response. It is there to show that the
  // reader stops at the completion and leaves later input alone.
  PGresult* r = read(description(twoFields) + row({"7", "ann"}) + row({"8", std::nullopt}) +
                     msg('C', cstr("SELECT")) + "after");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->status, plugin::statusRowsOk);
  ASSERT_EQ(r->fieldCount, 2);
  EXPECT_STREQ(r->fields[0].name, "id");
  EXPECT_EQ(r->fields[0].typeCode, plugin::fieldTypeInteger);
  EXPECT_EQ(r->fields[0].size, 4);
  EXPECT_EQ(r->fields[1].typeCode, plugin::fieldTypeText);
  EXPECT_EQ(r->fields[1].size, -1);
  ASSERT_EQ(r->rowCount, 2);
  EXPECT_EQ(valueOf(r, 0, 1), "ann");
  EXPECT_EQ(valueOf(r, 1, 1), "<null>");
  EXPECT_EQ(r->rows[1][1].unescapedNul, 0);
  EXPECT_STREQ(r->commandStatus, "") << "a row result keeps no tag";
  EXPECT_EQ(r->binaryRows, 0);
  EXPECT_EQ(r->conn, conn);
  EXPECT_EQ(unread(conn, sock), "after") << "reading ends right after the completion";
}

TEST_F(RowReading, NullBitmapAcrossBytes) {
  std::vector<Field> nine;
  for (int i = 0; i < 9; ++i) nine.push_back({"c" + std::to_string(i), 25, -1});
  // 0x7F over the first 8 fields: field 0 is NULL; 0x80: field 8 is bit 7 of byte 2.
  std::string values;
  // The length word of a 'D' row counts its own four bytes, so 5 announces one byte of data. Field
  // 0 sends neither word nor data, because its bit is clear.
  for (int i = 1; i < 9; ++i) values += be32(5) + std::string(1, static_cast<char>('0' + i));
  PGresult* r = read(description(nine) + "D\x7F\x80" + values + msg('C', cstr("SELECT")));
  ASSERT_EQ(r->rowCount, 1);
  EXPECT_EQ(r->rows[0][0].length, -1);
  EXPECT_STREQ(r->rows[0][0].value, "");
  for (int i = 1; i < 9; ++i) EXPECT_EQ(valueOf(r, 0, i), std::string(1, static_cast<char>('0' + i)));
}

// Two fields use only the top two bits of the bitmap byte. In 0xFF the other six are set as well,
// and a reader that took them for fields would swallow the completion as values.
TEST_F(RowReading, BitsAfterTheLastFieldAreIgnored) {
  PGresult* r = read(description(twoFields) + "D\xFF" + be32(5) + "1" + be32(5) + "2" +
                     msg('C', cstr("SELECT")));
  ASSERT_EQ(r->rowCount, 1);
  EXPECT_EQ(r->status, plugin::statusRowsOk);
}

// The same word means different things by row type, so each case pairs the type with the raw word
// and the bytes sent after it.
struct LengthCase {
  char type;
  int32_t word;
  std::string bytes;   // what follows the word
  std::string value;   // as stored
};

TEST_F(RowReading, LengthWordsOfTextAndBinaryRows) {
  const LengthCase cases[] = {
      {'D', 4, "", ""},      {'D', 3, "", ""},        {'D', 0, "", ""},
      {'D', -9, "", ""},     {'D', 7, "abc", "abc"},  {'B', 4, "wxyz", "wxyz"},
      {'B', 0, "", ""},      {'B', -1, "", ""},
      // A binary row's bytea is its bytes: no escape format to undo.
      {'B', 4, "\\000", "\\000"},
  };
  for (const LengthCase& c : cases) {
    PGresult* r = read(description({{"v", 17, -1}}) + std::string(1, c.type) + "\x80" + be32(c.word) +
                       c.bytes + msg('C', cstr("SELECT")));
    ASSERT_EQ(r->rowCount, 1) << c.type << c.word;
    EXPECT_EQ(valueOf(r, 0, 0), c.value) << c.type << c.word;
    EXPECT_EQ(r->binaryRows, c.type == 'B' ? 1 : 0);
    EXPECT_EQ(r->status, plugin::statusRowsOk);
  }
}

TEST(UnescapeZeroBytes, ReplacesEachBackslashZeroZeroZero) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"ab\\000cdef", std::string("ab\0cdef", 7)},
      {"\\000", std::string(1, '\0')},
      {"\\00", "\\00"},
      {"\\000\\000", std::string(2, '\0')},
      // An escaped backslash, then three digits: no zero byte was escaped.
      {"x\\\\000", "x\\\\000"},
      {"\\\\\\000", std::string("\\\\\0", 3)},
      {"\\0001", std::string("\0" "1", 2)},
      {"abc\\00", "abc\\00"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string block = c.in + "#";   // one byte of room for the terminating zero
    int32_t n = plugin::unescapeZeroBytes(&block[0], static_cast<int32_t>(c.in.size()));
    EXPECT_EQ(block.substr(0, n), c.out) << c.in;
    EXPECT_EQ(block[n], '\0') << c.in;
  }
}

TEST_F(RowReading, UnescapedValueIsFlagged) {
  PGresult* r = read(description({{"b", 17, -1}}) + row({"ab\\000cdef"}) + row({"\\00"}) +
                     msg('C', cstr("SELECT")));
  ASSERT_EQ(r->rowCount, 2);
  // Ten bytes were sent and the escape shrinks from four to one, which leaves 7. The flag tells
  // such a value from one stored as it came, like the incomplete escape in the second row.
  EXPECT_EQ(r->rows[0][0].length, 7);
  EXPECT_EQ(r->rows[0][0].unescapedNul, 1);
  EXPECT_EQ(valueOf(r, 0, 0), std::string("ab\0cdef", 7));
  EXPECT_EQ(r->rows[1][0].unescapedNul, 0);
  EXPECT_EQ(valueOf(r, 1, 0), "\\00");
}

// Only bytea in escape format has zero bytes escaped: a text, a name or an
// unknown type holding the four characters \000 (a Windows path, encode()'s
// output) keeps them, and its flag stays 0.
TEST_F(RowReading, OnlyByteaIsUnescaped) {
  const int32_t oids[] = {25, 1043, 19, 1042, 114, 705};
  for (int32_t oid : oids) {
    PGresult* r = read(description({{"v", oid, -1}}) + row({"C:\\000\\new"}) +
                       msg('C', cstr("SELECT")));
    ASSERT_EQ(r->rowCount, 1) << oid;
    EXPECT_EQ(valueOf(r, 0, 0), "C:\\000\\new") << oid;
    EXPECT_EQ(r->rows[0][0].unescapedNul, 0) << oid;
  }
}

TEST_F(RowReading, RowArrayGrowsInStepsOfOneHundred) {
  std::string rows;
  // The 101st row is the first that doesn't fit the initial 100 places, so the capacity must go to
  // 200 and the earlier rows must survive the move.
  for (int i = 0; i < 101; ++i) rows += row({std::to_string(i)});
  PGresult* r = read(description({{"n", 23, 4}}) + rows + msg('C', cstr("SELECT")));
  ASSERT_EQ(r->rowCount, 101);
  EXPECT_EQ(r->rowCapacity, 200);
  EXPECT_EQ(valueOf(r, 100, 0), "100");
}

TEST_F(RowReading, NoRowsAndNoFields) {
  PGresult* r = read(description(twoFields) + msg('C', cstr("SELECT")));
  EXPECT_EQ(r->rowCount, 0);
  EXPECT_EQ(r->fieldCount, 2);
  // The row array is made only when a row arrives, so code that walks the rows must go by rowCount
  // and not expect a pointer here.
  EXPECT_EQ(r->rows, nullptr);
  // A select of no columns still has rows, each of no values.
  PGresult* empty = read(description({}) + "D" + "D" + msg('C', cstr("SELECT")));
  EXPECT_EQ(empty->fieldCount, 0);
  EXPECT_EQ(empty->rowCount, 2);
}

TEST_F(RowReading, NoticeBetweenRowsIsKeptAndRowsGoOn) {
  // The notice goes to the connection's message and not into the result, so it must change neither
  // the status nor the row count.
  PGresult* r = read(description(twoFields) + row({"1", "a"}) + msg('N', cstr("NOTICE:  careful")) +
                     row({"2", "b"}) + msg('C', cstr("SELECT")));
  EXPECT_EQ(r->status, plugin::statusRowsOk);
  EXPECT_EQ(r->rowCount, 2);
  EXPECT_STREQ(conn->message, "NOTICE:  careful");
}

struct EndingCase {
  const char* name;
  std::string afterOneRow;
  uint8_t status;
  std::string message;
};

TEST_F(RowReading, EndingsAfterARowKeepTheRow) {
  // The first description is read without its 'T', but a second one arrives as an ordinary message
  // and so needs the byte in front. A foreign byte and the end of the input get the same text. In
  // the last case the error text lacks its closing zero, so a fixed text stands in for it.
  const EndingCase cases[] = {
      {"second description", "T" + description(twoFields), plugin::statusBadResponse,
       "makePGresult() -- is not equipped to handle multiple row groups.\n"},
      {"server error", msg('E', cstr("ERROR:  division by zero")), plugin::statusFatalError,
       "ERROR:  division by zero"},
      {"unexpected byte", "Z", plugin::statusFatalError,
       "FATAL:  unrecognized data from the backend.  It probably dumped core.\n"},
      {"broken connection", "", plugin::statusFatalError,
       "FATAL:  unrecognized data from the backend.  It probably dumped core.\n"},
      {"error text cut off", "E" + std::string("ERR"), plugin::statusFatalError,
       "Error return detected from backend, but error message cannot be read"},
  };
  for (const EndingCase& c : cases) {
    PGresult* r = read(description(twoFields) + row({"1", "a"}) + c.afterOneRow);
    EXPECT_EQ(r->status, c.status) << c.name;
    EXPECT_EQ(std::string(conn->message), c.message) << c.name;
    EXPECT_EQ(r->rowCount, 1) << c.name;
    EXPECT_EQ(r->fieldCount, 2) << c.name;
    // Most endings leave unread bytes or a failed connection behind, which would spoil the
    // following case.
    drop();
  }
}

TEST_F(RowReading, BadDescriptions) {
  // A negative count must be refused before it is used as the size of the field array, so the
  // result keeps no fields at all.
  PGresult* negative = read(be16(-3) + "garbage");
  EXPECT_EQ(negative->status, plugin::statusBadResponse);
  EXPECT_EQ(negative->fieldCount, 0);
  EXPECT_EQ(negative->fields, nullptr);
  EXPECT_STREQ(conn->message, "makePGresult() -- the 'T' message gives a negative number of fields\n");
  drop();

  // One byte is only half of the two-byte field count.
  PGresult* noCount = read("\x01");
  EXPECT_EQ(noCount->status, plugin::statusBadResponse);
  EXPECT_STREQ(conn->message, "could not get the number of fields from the 'T' message\n");
  drop();

  // Cut inside the second field: only the fully described field remains.
  std::string whole = description(twoFields);
  // Three bytes are missing from the end of the second field. The count must fall back to 1,
  // because anything that walks the fields, such as the name check in expectWellFormed, trusts
  // fieldCount.
  PGresult* cut = read(whole.substr(0, whole.size() - 3));
  EXPECT_EQ(cut->status, plugin::statusBadResponse);
  EXPECT_STREQ(conn->message, "error reading type information from the 'T' message\n");
  ASSERT_EQ(cut->fieldCount, 1);
  EXPECT_STREQ(cut->fields[0].name, "id");
}

TEST_F(RowReading, HostileRowsFailCleanly) {
  // A value length no row can have: refused before anything is allocated for it.
  PGresult* huge = read(description(twoFields) + row({"1", "a"}) + "D\xC0" + be32(5) + "2" +
                        be32(0x7FFFFFFF) + "xyz");
  EXPECT_EQ(huge->status, plugin::statusBadResponse);
  EXPECT_STREQ(conn->message, "makePGresult() -- a row in the row data stream is longer than 1 GiB\n");
  EXPECT_EQ(huge->rowCount, 1);
  drop();

  // 4096 fields need a 512-byte bitmap, more than a row may have.
  std::vector<Field> wide(4096, Field{"w", 23, 4});
  PGresult* bitmap = read(description(wide) + "D" + std::string(512, '\0'));
  EXPECT_EQ(bitmap->status, plugin::statusBadResponse);
  EXPECT_STREQ(conn->message, "Error reading null-values bitmap from row data stream\n");
  EXPECT_EQ(bitmap->fieldCount, 4096);
}

TEST_F(RowReading, ReadRowAnswersNoneWhenTheBitmapFails) {
  PGresult* r = read(description(twoFields) + msg('C', cstr("SELECT")));
  // The completion has used up the input, so the bitmap can't be read. The last argument marks the
  // row as binary, and binaryRows shows it even though no row results.
  EXPECT_EQ(plugin::readRow(conn, r, 1), nullptr);
  EXPECT_EQ(r->binaryRows, 1);
  EXPECT_STREQ(conn->message, "Error reading null-values bitmap from row data stream\n");
  drop();
  // readRow starts at the bitmap, after the type byte. 0x80 means that the first field is present
  // and the second NULL, and the binary length 4 counts only "abcd".
  sock->queue(std::string("\x80") + be32(4) + "abcd");
  plugin::PGvalue* row = plugin::readRow(conn, r, 1);
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(r->rowCount, 1);
  // The returned pointer is the same row that the result now holds, so it is freed with the result
  // and not by the caller.
  EXPECT_EQ(r->rows[0], row);
  EXPECT_EQ(valueOf(r, 0, 0), "abcd");
  EXPECT_EQ(valueOf(r, 0, 1), "<null>");
}

// Short values are copied from the chunk 16 bytes at a time, with the bytes
// after them: every length up to 40, an escaped zero byte or a lone backslash
// at every place, and a next value that opens with a backslash (which the copy
// takes along but must not count) all read back exactly, zero-terminated.
TEST_F(RowReading, ShortValuesAtEveryLengthAndBackslashPlace) {
  struct Case {
    std::string sent, read;
  };
  std::vector<Case> cases;
  for (int length = 0; length <= 40; ++length) {
    const std::string plain(static_cast<size_t>(length), 'x');
    cases.push_back({plain, plain});
    for (int at = 0; at + 4 <= length; ++at) {
      std::string escaped = plain, lone = plain;
      escaped.replace(static_cast<size_t>(at), 4, "\\000");
      lone[static_cast<size_t>(at)] = '\\';
      cases.push_back({escaped, plain.substr(0, static_cast<size_t>(at)) + std::string(1, '\0') +
                                    plain.substr(static_cast<size_t>(at) + 4)});
      cases.push_back({lone, lone});
    }
  }
  std::string stream = description({{"v", 17, -1}, {"w", 25, -1}});
  for (const Case& c : cases) stream += row({c.sent, std::string("\\000w")});
  PGresult* r = read(stream + msg('C', cstr("SELECT")));
  ASSERT_EQ(r->rowCount, static_cast<int>(cases.size()));
  for (size_t i = 0; i < cases.size(); ++i) {
    const plugin::PGvalue& v = r->rows[i][0];
    ASSERT_EQ(valueOf(r, static_cast<int>(i), 0), cases[i].read) << "sent " << cases[i].sent;
    EXPECT_EQ(v.unescapedNul, cases[i].read.size() != cases[i].sent.size() ? 1 : 0) << cases[i].sent;
    // The text column beside it keeps the four characters: only bytea escapes zero bytes.
    ASSERT_EQ(valueOf(r, static_cast<int>(i), 1), "\\000w");
    EXPECT_EQ(r->rows[i][1].unescapedNul, 0);
  }
}

TEST_F(RowReading, ManyRowsAndLargeValuesSpanArenaBlocks) {
  // Enough rows to fill several arena blocks, and values that get blocks of their own.
  std::string stream = description(twoFields);
  const std::string large(100000, 'L');
  for (int i = 0; i < 5000; ++i) {
    std::optional<std::string> name = "name " + std::to_string(i);
    // Rows 7, 1007, 2007, 3007 and 4007 get the large value. None of them ends in 3, so the NULL
    // set next never hides one.
    if (i % 1000 == 7) name = large + std::to_string(i);
    if (i % 10 == 3) name = std::nullopt;
    stream += row({std::to_string(i), name});
  }
  PGresult* r = read(stream + msg('C', cstr("SELECT")));
  ASSERT_EQ(r->status, plugin::statusRowsOk);
  ASSERT_EQ(r->rowCount, 5000);
  for (int i = 0; i < 5000; ++i) {
    ASSERT_EQ(valueOf(r, i, 0), std::to_string(i));
    std::string name = i % 10 == 3 ? "<null>"
                       : i % 1000 == 7 ? large + std::to_string(i)
                                       : "name " + std::to_string(i);
    ASSERT_EQ(valueOf(r, i, 1), name) << i;
  }
}

// Values above a step come in as their bytes arrive, here in 64 kB chunks:
// each reads back exactly, in text and binary rows, and the largest block
// asked for is the value's own (its bytes, the zero after them, the block's
// header and slack).
TEST_F(RowReading, LargeValuesAreReadInStepsAsTheyArrive) {
  const std::vector<Field> oneText = {{"big", 25, -1}};
  for (bool binary : {false, true}) {
    for (size_t size : {size_t(plugin::valueStepBytes) + 1, size_t(3u << 20) + 5}) {
      SCOPED_TRACE(std::to_string(size) + (binary ? " binary" : " text"));
      std::string value(size, 'v');
      for (size_t i = 0; i < size; i += 4099) value[i] = static_cast<char>('a' + i % 26);
      std::string stream = description(oneText) + row({value}, binary) + msg('C', cstr("SELECT"));
      for (size_t at = 0; at < stream.size(); at += 65536) sock->queue(stream.substr(at, 65536));
      LargestRequestHook requests;
      PGresult* r = makePGresult(conn);
      results.push_back(r);
      ASSERT_NE(r, nullptr);
      expectWellFormed(r);
      EXPECT_EQ(r->status, plugin::statusRowsOk) << conn->message;
      ASSERT_EQ(r->rowCount, 1);
      EXPECT_TRUE(valueOf(r, 0, 0) == value);
      EXPECT_LE(requests.largestRequest(), size + 64);
      drop();
    }
  }
}

// A length that lies: it says 1 GiB less 8 (inside the bound) and the bytes
// stop after 3 MB. The block followed the bytes that came, never the length;
// they are kept, and the break shows as the stream's end. (A length past the
// bound is refused before anything is read: HostileRowsFailCleanly.)
TEST_F(RowReading, AValueLengthThatLiesCostsOnlyTheBytesSent) {
  const std::vector<Field> oneText = {{"big", 25, -1}};
  const size_t sent = 3u << 20;
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    const int32_t claimed = (1 << 30) - 8;
    std::string stream = description(oneText) + (binary ? "B\x80" : "D\x80") +
                         be32(binary ? claimed : claimed + 4) + std::string(sent, 'x');
    for (size_t at = 0; at < stream.size(); at += 65536) sock->queue(stream.substr(at, 65536));
    LargestRequestHook requests;
    PGresult* r = makePGresult(conn);
    results.push_back(r);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->status, plugin::statusFatalError);
    ASSERT_EQ(r->rowCount, 1);
    EXPECT_EQ(valueOf(r, 0, 0).size(), sent) << "the bytes that came are kept";
    EXPECT_LE(requests.largestRequest(), 2 * sent + 64) << "set aside for the length, not the bytes";
    drop();
  }
}

TEST(FreePGresult, AcceptsNoneAndAnEmptyResult) {
  plugin::freePGresult(nullptr);
  // A result can be made without a connection, and freeing it must cope with null arrays and zero
  // counts.
  PGresult* r = plugin::newPGresult(nullptr, plugin::statusCommandOk);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->status, plugin::statusCommandOk);
  EXPECT_EQ(r->rowCount + r->fieldCount + r->rowCapacity + r->binaryRows, 0);
  plugin::freePGresult(r);
}

// A valid response used by the cut and allocation tests: nulls, an escaped
// zero, a notice, text and binary rows.
std::string sampleResponse() {
  return description({{"id", 23, 4}, {"name", 25, -1}, {"flag", 16, 1}}) +
         row({"1", "one", "t"}) + row({"2", std::nullopt, "f"}) +
         msg('N', cstr("NOTICE:  midway")) + row({"3", "x\\000y", std::nullopt}) +
         row({std::string("\0\0\0\4", 4), "bin", "t"}, true) + msg('C', cstr("SELECT"));
}

TEST_F(RowReading, StreamCutAtEveryByteFailsCleanly) {
  const std::string whole = sampleResponse();
  // The completion takes 1 + 6 + 1 = 8 bytes, so this is the index of its 'C'. A cut exactly here
  // still loses the 'C' and must fail; one byte later the response counts as complete.
  const size_t completion = whole.size() - 8;   // 'C' and "SELECT" with its zero byte
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    drop();
    PGresult* r = read(whole.substr(0, cut));
    ASSERT_NE(r, nullptr) << cut;
    if (cut > completion) {
      // Every row came; only the tag, which a row result drops anyway, was cut.
      EXPECT_EQ(r->status, plugin::statusRowsOk) << "cut at " << cut;
      EXPECT_EQ(r->rowCount, 4);
      continue;
    }
    // Which status applies depends on the place: a cut description gives statusBadResponse, a cut
    // inside a value statusFatalError.
    EXPECT_TRUE(r->status == plugin::statusBadResponse || r->status == plugin::statusFatalError)
        << "cut at " << cut;
    EXPECT_LE(r->rowCount, 4);
    EXPECT_NE(conn->message[0], 0) << "cut at " << cut;
  }
  drop();
  // Reading the whole response on the same connection shows that the many failed reads before it
  // left nothing behind.
  PGresult* r = read(whole);
  EXPECT_EQ(r->status, plugin::statusRowsOk);
  EXPECT_EQ(r->rowCount, 4);
}

TEST_F(RowReading, CutInsideAValueKeepsWhatCame) {
  // The word 10 announces 6 bytes of data and only 3 arrive. The value is stored with length 3 and
  // its row is counted, so rowCount alone doesn't tell that the rows are complete; the status
  // does.
  PGresult* r = read(description({{"t", 25, -1}, {"u", 25, -1}}) + "D\xC0" + be32(10) + "abc");
  EXPECT_EQ(r->status, plugin::statusFatalError);
  ASSERT_EQ(r->rowCount, 1);
  EXPECT_EQ(valueOf(r, 0, 0), "abc");
  EXPECT_EQ(valueOf(r, 0, 1), "<null>") << "a field never received is filled as NULL";
}

TEST_F(RowReading, ByteByByteDeliveryReadsTheSame) {
  const std::string whole = sampleResponse();
  for (char c : whole) sock->queue(std::string(1, c));
  PGresult* r = makePGresult(conn);
  results.push_back(r);
  EXPECT_EQ(r->status, plugin::statusRowsOk);
  ASSERT_EQ(r->rowCount, 4);
  EXPECT_EQ(valueOf(r, 2, 1), "x\\000y");   // a text value: exactly as sent
  EXPECT_EQ(valueOf(r, 3, 0), std::string("\0\0\0\4", 4));
  EXPECT_EQ(r->binaryRows, 1);
  EXPECT_STREQ(conn->message, "NOTICE:  midway");
}

TEST_F(RowReading, FailedAllocationsGiveAPartialResultAndKeepTheInputInStep) {
  const std::string whole = sampleResponse();
  AllocatorHook allocator;
  // Count the allocations of a full read, with the input chunk taken beforehand.
  sock->queue("!" + whole + "after");
  ASSERT_EQ(plugin::readByte(conn), '!');
  allocator.failAt(0);
  plugin::freePGresult(makePGresult(conn));
  const int allocations = allocator.count();
  // The record, the description and its three names, the row array and the
  // first block of the rows' arena.
  ASSERT_GE(allocations, 7);
  drop();

  for (int failing = 1; failing <= allocations; ++failing) {
    // With a single failure the later allocations succeed again, and the reader must still not add
    // rows after the one it dropped. With lasting failure even the clean-up has to manage without
    // new memory.
    for (bool onlyOne : {true, false}) {
      sock->queue("!" + whole + "after");
      allocator.failAt(0);
      ASSERT_EQ(plugin::readByte(conn), '!');
      // The failure is set only after the '!' was read, so the numbers count from the first
      // allocation of makePGresult.
      if (onlyOne) allocator.failAt(failing);
      else allocator.failFrom(failing);
      PGresult* r = makePGresult(conn);
      // Allocation works again before the checks, so nothing they do themselves can be made to
      // fail.
      allocator.failAt(0);
      if (r != nullptr) {
        expectWellFormed(r);
        EXPECT_EQ(r->status, plugin::statusFatalError) << failing;
        EXPECT_STREQ(conn->message,
                     "makePGresult() -- out of memory; rows from the first one that did not fit "
                     "on were dropped\n");
        EXPECT_LT(r->rowCount, 4);
      } else {
        EXPECT_EQ(failing, 1) << "only the record itself failing leaves no result";
      }
      // Even without a result the whole response must be consumed up to its completion, or the
      // next reply would start in the middle of old rows.
      EXPECT_EQ(unread(conn, sock), "after") << "failing allocation " << failing;
      plugin::freePGresult(r);
      drop();
    }
  }
}

}  // namespace
