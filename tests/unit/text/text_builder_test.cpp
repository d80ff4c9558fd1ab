// TextBuilder gives what a chain of concatByte calls gives, byte for byte and tag.
#include <gtest/gtest.h>

#include <string>

#include "failing_allocator.h"
#include "test_strings.h"
#include "text/text_builder.h"

namespace {

using plugin::EncAscii;
using plugin::EncodedString;
using plugin::EncUnknown;
using plugin::TextEncoding;
using plugin_test::bytesOf;
using plugin_test::make;

// The expected bytes and tag come from running concatByte itself, so the table holds only inputs
// and a change to the tagging rules must be made in both paths.
TEST(TextBuilder, MatchesAConcatByteChain) {
  struct Case {
    std::string start;
    TextEncoding startTag;
    std::string appended;
  };
  const std::string longText(1000, 'x');
  const Case cases[] = {
      {"", EncAscii, "plain"},          {"", EncAscii, "caf\xE9 au lait"},
      {"ab", plugin::EncUtf8, "cd"},    {"ab", 0x0500, "c\xFF"},
      {"a\0"  , plugin::EncUtf16, "b"}, {"x", EncUnknown, "yz"},
      {"", EncAscii, longText},         {longText, 0x0500, longText + "\x80"},
      {"abc", EncAscii, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start.substr(0, 8) + "+" + c.appended.substr(0, 8));
    EncodedString start = make(c.start, c.startTag);
    EncodedString chained = start;
    // The cast keeps a byte such as 0xE9 at 233 where char is signed, instead of passing a
    // negative value.
    for (char x : c.appended) chained = chained.concatByte(static_cast<unsigned char>(x));

    plugin::TextBuilder builder(start);
    builder.appendBytes(c.appended.data(), c.appended.size());
    EXPECT_EQ(builder.length(), c.start.size() + c.appended.size());
    EncodedString built = builder.finish();
    EXPECT_EQ(bytesOf(built), bytesOf(chained));
    EXPECT_EQ(built.encoding(), chained.encoding());
    EXPECT_EQ(built.text()[built.length()], 0);
    // An empty result can have a null record, so capacity is read only when there is text. "ab"
    // plus "cd" has length 4 and must report 6.
    if (built.length() > 0) {
      EXPECT_EQ(built.record()->capacity, built.length() + 2);
    }
  }
}

TEST(TextBuilder, EmptyAndReuse) {
  plugin::TextBuilder builder;
  EXPECT_EQ(builder.finish().record(), nullptr);
  builder.appendCText("abc");
  // A null pointer appends nothing and leaves the "abc" before it in place.
  builder.appendCText(nullptr);
  EncodedString first = builder.finish();
  EXPECT_EQ(bytesOf(first), "abc");
  EXPECT_EQ(first.encoding(), EncAscii);
  builder.appendByte(0xE9);
  // finish left the builder empty, so this result holds the new byte alone. The high byte also
  // turns the tag from EncAscii to EncUnknown.
  EncodedString second = builder.finish();
  EXPECT_EQ(bytesOf(second), "\xE9");
  EXPECT_EQ(second.encoding(), EncUnknown);
  // Reusing the builder must not write into a string it has already handed out.
  EXPECT_EQ(bytesOf(first), "abc");
}

TEST(TextBuilder, LargeResultIsAStandardBlockOfItsCapacity) {
  plugin::TextBuilder builder;
  for (int i = 0; i < 5000; ++i) builder.appendByte('a' + i % 26);
  EncodedString s = builder.finish();
  ASSERT_EQ(s.length(), 5000);
  EXPECT_EQ(s.record()->buffer[0], '\xFF');
  EXPECT_EQ(s.record()->capacity, 5002);
  // 4999 % 26 is 7, so the last byte is 'h'. It shows that the text survived each growth up to its
  // end.
  EXPECT_EQ(s.text()[4999], 'a' + 4999 % 26);
}

TEST(TextBuilder, NoStorageGivesEmpty) {
  plugin_test::FailingAllocator allocator;
  allocator.failCall(2);  // the first growth works, the second does not
  plugin::TextBuilder builder;
  for (int i = 0; i < 1000; ++i) builder.appendByte('z');
  // appendByte reports no failure, so a lost growth shows only here: the result is empty, not the
  // part of the text that fitted.
  EXPECT_EQ(builder.finish().record(), nullptr);
  allocator.failNone();
  builder.appendByte('k');  // usable again after finish
  EXPECT_EQ(bytesOf(builder.finish()), "k");
}

}  // namespace
