// EncodedString: record layout, sharing, the byte-level operations and their failures.
#include <gtest/gtest.h>

#include <string>

#include "failing_allocator.h"
#include "test_strings.h"
#include "text/encoded_string.h"
#include "text/text_encoding.h"

namespace {

using plugin::EncAscii;
using plugin::EncodedString;
using plugin::EncUnknown;
using plugin::EncUtf16;
using plugin::EncUtf8;
using plugin::TextEncoding;

using plugin_test::bytesOf;
using plugin_test::make;

// Covers a string handle that shares a reference-counted record: how the record is laid out, when
// handles share it or part from it, and which encoding tag each operation leaves. The first tests
// have storage at hand; the later ones run on a drained pool with a failing allocator, where an
// operation that needs storage must end in the empty string. This helper defines that state: no
// record, length 0, a readable "" and EncAscii.
void expectEmpty(const EncodedString& s) {
  EXPECT_EQ(s.record(), nullptr);
  EXPECT_EQ(s.length(), 0);
  EXPECT_STREQ(s.text(), "");
  EXPECT_EQ(s.encoding(), EncAscii);
}

TEST(EncodedString, EmptyStringRules) {
  EncodedString s;
  expectEmpty(s);
  // A count of zero, or a negative one below, makes no record at all, not a record of length 0.
  s.setBytes("abc", 0);
  expectEmpty(s);
  s.allocateText(-5);
  expectEmpty(s);
  // The tag lives in the record, so without one there is nothing to set and EncAscii is still
  // reported.
  s.setEncoding(EncUtf8);
  expectEmpty(s);
  *s.writableByte(0) = 'x';  // lands in scratch; the string stays empty
  expectEmpty(s);
  // An empty string has no reference to hand out, so retain gives null, and release has nothing to
  // do.
  EXPECT_EQ(s.retain(), nullptr);
  s.release();
  expectEmpty(s);
}

TEST(EncodedString, RecordLayout) {
  struct Case {
    int32_t n;
    char prefix;
  };
  // The byte before the text holds the length, but at most 255: 300 is stored there as 0xFF, and
  // only the length field tells the true size.
  for (Case c : {Case{1, 1}, Case{10, 10}, Case{255, '\xFF'}, Case{300, '\xFF'}}) {
    SCOPED_TRACE(c.n);
    std::string bytes(static_cast<size_t>(c.n), 'q');
    EncodedString s = make(bytes, EncAscii);
    const plugin::StringRecord* record = s.record();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->refCount, 1);
    // Two bytes more than the text: the prefix and the closing zero. For 10 bytes the capacity is
    // 12, with the text at 1 to 10 and the zero at 11.
    EXPECT_EQ(record->capacity, c.n + 2);
    EXPECT_EQ(record->length, c.n);
    EXPECT_EQ(record->buffer[0], c.prefix);
    EXPECT_EQ(s.text(), record->buffer + 1);
    EXPECT_EQ(record->buffer[c.n + 1], 0);
    EXPECT_EQ(bytesOf(s), bytes);
  }
}

TEST(EncodedString, NewRecordsHaveTwoZeroBytesAfterTheirLength) {
  EncodedString s;
  s.allocateText(5);
  EXPECT_EQ(s.encoding(), EncUnknown);
  // Text starts at index 1, so index 5 is the last of the five text bytes and index 6 the
  // terminator. Cutting to 4 then leaves both as zeros behind the text.
  EXPECT_EQ(s.record()->buffer[5], 0);
  EXPECT_EQ(s.record()->buffer[6], 0);
  s.truncate(4);  // text written in place and shortened: two zeros follow it
  EXPECT_EQ(s.length(), 4);
  EXPECT_EQ(s.text()[4], 0);
  EXPECT_EQ(s.text()[5], 0);
}

TEST(EncodedString, LargeBufferFromTheStandardAllocatorAndBack) {
  plugin_test::FailingAllocator allocator;
  std::string bytes(300, 'z');
  EncodedString s;
  s.setBytes(bytes.data(), 300);
  ASSERT_FALSE(allocator.requests().empty());
  // The buffer is asked for first, with 300 + 2 bytes. Only the front is checked because the pool
  // may ask for a chunk of its own afterwards.
  EXPECT_EQ(allocator.requests().front(), 302u);  // the buffer; the record comes from the pool
  // Read before the release, since the record may not be touched after it.
  const char* buffer = s.record()->buffer;
  s.release();
  // Exactly one block reaches the allocator; the record goes back to the pool, which does not pass
  // it on.
  EXPECT_EQ(allocator.releases(), std::vector<void*>{const_cast<char*>(buffer)});
}

TEST(EncodedString, ReleasedBlocksAreReusedMostRecentFirst) {
  // 10 text bytes: buffer and record in different classes, each reused as it was.
  EncodedString s = make("0123456789", EncAscii);
  // The addresses are kept for comparison only and are never read through after the release.
  const void* record = s.record();
  const void* buffer = s.record()->buffer;
  s.release();
  EncodedString t = make("abcdefghij", EncAscii);
  EXPECT_EQ(t.record(), record);
  EXPECT_EQ(static_cast<const void*>(t.record()->buffer), buffer);

  // A text whose buffer (length + 2) is as big as the record (30 bytes on a
  // 64-bit build, 18 on a 32-bit one): they share a class, so the record block
  // (freed last) becomes the new buffer and the old buffer the new record.
  std::string thirty(sizeof(plugin::StringRecord) - 2, 'x');
  EncodedString u = make(thirty, EncAscii);
  // The block swap below happens only if buffer and record have the same size, so the test stops
  // here when they do not.
  ASSERT_EQ(u.record()->capacity, static_cast<int32_t>(sizeof(plugin::StringRecord)));
  record = u.record();
  buffer = u.record()->buffer;
  u.release();
  EncodedString v = make(thirty, EncAscii);
  EXPECT_EQ(static_cast<const void*>(v.record()->buffer), record);
  EXPECT_EQ(static_cast<const void*>(v.record()), buffer);
}

TEST(EncodedString, HandlesShareRecords) {
  EncodedString a = make("abc", EncAscii);
  EncodedString b(a);
  EXPECT_EQ(b.record(), a.record());
  EXPECT_EQ(a.record()->refCount, 2);
  // Assigning a handle to itself must leave the count as it was. Dropping the old reference
  // without taking a new one would show here as 1.
  b.assign(b);
  EXPECT_EQ(a.record()->refCount, 2);
  EncodedString c;
  c.assign(a);
  EXPECT_EQ(a.record()->refCount, 3);
  c.release();
  // Assigning an empty string gives up b's reference; with c released as well, the count falls
  // from 3 to 1.
  b = EncodedString();
  EXPECT_EQ(a.record()->refCount, 1);

  // retain counts a reference for the caller, who must pass it on or give it back. Building a
  // handle from the raw pointer takes that reference over without adding one, so the count stays
  // 2.
  plugin::StringRecord* handed = a.retain();
  EXPECT_EQ(handed->refCount, 2);
  EncodedString adopted(handed);  // takes that reference back
  EXPECT_EQ(adopted.record(), a.record());
  EXPECT_EQ(a.record()->refCount, 2);
}

TEST(EncodedString, SetBytesMayCopyFromItsOwnText) {
  EncodedString s = make("hello world", EncAscii);
  // The source lies inside the record being replaced, so its bytes must be copied before that
  // record is let go. Offset 6 is the 'w'. The new content loses the EncAscii tag.
  s.setBytes(s.text() + 6, 5);
  EXPECT_EQ(bytesOf(s), "world");
  EXPECT_EQ(s.encoding(), EncUnknown);
}

TEST(EncodedString, AppendCText) {
  struct Case {
    std::string start;
    TextEncoding startTag;
    const char* appended;
    std::string bytes;
    TextEncoding tag;
  };
  // Text that already exists keeps its tag whatever is appended, even a high byte. The last case
  // reaches 250 + 5 = 255, the largest length the prefix byte can hold exactly.
  const Case cases[] = {
      {"", EncAscii, "abc", "abc", EncUnknown},       // made fresh: the caller tags it
      {"", EncAscii, "", "", EncAscii},
      {"", EncAscii, nullptr, "", EncAscii},
      {"xy", EncAscii, "", "xy", EncAscii},
      {"xy", EncAscii, "z", "xyz", EncAscii},
      {"x", 0x0500, "\xE9", "x\xE9", 0x0500},
      {std::string(250, 'a'), EncUtf8, "bcdef", std::string(250, 'a') + "bcdef", EncUtf8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EncodedString s = make(c.start, c.startTag);
    const plugin::StringRecord* before = s.record();
    s.appendCText(c.appended);
    EXPECT_EQ(bytesOf(s), c.bytes);
    EXPECT_EQ(s.encoding(), c.tag);
    // With nothing to append, the handle must keep the very same record and not make a copy.
    if (c.appended == nullptr || c.appended[0] == '\0') {
      EXPECT_EQ(s.record(), before);
    }
  }
}

TEST(EncodedString, ConcatByteTags) {
  struct Case {
    std::string start;
    TextEncoding startTag;
    unsigned char x;
    TextEncoding tag;
  };
  // A byte below 0x80 keeps the tag, except with EncUtf16 and 0x0103. From 0x80 up the result is
  // EncUnknown whatever the tag was, as one such byte alone is not valid UTF-8 either.
  const Case cases[] = {
      {"", EncAscii, 0x41, EncAscii},      {"a", EncAscii, 0x41, EncAscii},
      {"a", EncUtf8, 0x41, EncUtf8},       {"a", 0x0500, 0x41, 0x0500},
      {"a", EncUnknown, 0x41, EncUnknown}, {"a\0", EncUtf16, 0x41, EncUnknown},
      {"a", 0x0103, 0x41, EncUnknown},     {"", EncAscii, 0xE9, EncUnknown},
      {"a", EncUtf8, 0x80, EncUnknown},    {"a", 0x0500, 0xFF, EncUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << " " << int(c.x));
    EncodedString a = make(c.start, c.startTag);
    EncodedString joined = a.concatByte(c.x);
    EXPECT_EQ(bytesOf(joined), c.start + static_cast<char>(c.x));
    EXPECT_EQ(joined.encoding(), c.tag);
    EXPECT_EQ(bytesOf(a), c.start);  // a itself is untouched
  }
}

TEST(EncodedString, WritableByteCopiesASharedRecordAndKeepsItsTag) {
  EncodedString a = make("abc", 0x0500);
  char* p = a.writableByte(1);
  EXPECT_EQ(p, a.text() + 1);  // held alone: written in place
  *p = 'B';
  // Now two handles hold the record, so writing through b must first give b its own copy.
  // Otherwise a would read "ZBc" too; a is left as the sole holder with count 1.
  EncodedString b(a);
  *b.writableByte(0) = 'Z';
  EXPECT_EQ(bytesOf(a), "aBc");
  EXPECT_EQ(bytesOf(b), "ZBc");
  EXPECT_NE(a.record(), b.record());
  EXPECT_EQ(b.encoding(), 0x0500u);
  EXPECT_EQ(a.record()->refCount, 1);
}

using EncodedStringWithoutStorage = plugin_test::StarvedPool;

TEST_F(EncodedStringWithoutStorage, MakingAStringGivesEmpty) {
  EncodedString s;
  s.setBytes("abc", 3);  // no chunk for the buffer
  expectEmpty(s);
  s.allocateText(300);   // no large buffer
  expectEmpty(s);
}

TEST_F(EncodedStringWithoutStorage, MissingRecordGivesEmptyAndReturnsTheBuffer) {
  // The pool is still drained from SetUp, so the record needs a chunk, and that is the second
  // call. The buffer already obtained must go back, hence the one release expected below.
  allocator.failCall(2);  // the 302-byte buffer is had; the chunk for the record is not
  EncodedString s;
  s.setBytes(std::string(300, 'a').data(), 300);
  expectEmpty(s);
  ASSERT_EQ(allocator.requests().size(), 2u);
  EXPECT_EQ(allocator.requests()[0], 302u);
  EXPECT_EQ(allocator.releases().size(), 1u);
}

TEST_F(EncodedStringWithoutStorage, AppendsLeaveTheStringEmpty) {
  // The operands need storage, so failures are switched off while they are made.
  allocator.failNone();
  EncodedString s = make("abc", EncAscii);
  EncodedString other = make("def", EncAscii);
  EncodedString latin = make("\xE9", 0x0500);
  starve();  // take back what making them used: what follows needs fresh storage

  // Failure shows only in the result having no record; s keeps its text for the calls that follow.
  EXPECT_EQ(s.concatByte('d').record(), nullptr);
  EXPECT_EQ(plugin::concat(s, other).record(), nullptr);
  EXPECT_EQ(plugin::convertEncoding(latin, EncUtf8).record(), nullptr);
  EXPECT_EQ(plugin::convertText(latin, 0x0500, EncUtf16).record(), nullptr);
  // Copying a handle only adds a reference and needs no storage. The failed append then empties
  // copy alone, and s still holds "abc" for the append after it.
  EncodedString copy(s);
  copy.appendString(other);
  expectEmpty(copy);
  s.appendCText("def");
  expectEmpty(s);
  EXPECT_EQ(bytesOf(other), "def");  // the other operand is untouched
}

}  // namespace
