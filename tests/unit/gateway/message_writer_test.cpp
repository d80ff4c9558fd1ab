// Tests of the protocol-1.0 message writer: exact bytes of every message, the null-values bitmap.
#include "gateway/message_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pggate::FieldValue;

std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

FieldValue value(const char* text) { return {text, std::char_traits<char>::length(text), false}; }
FieldValue null() { return {}; }

TEST(MessageWriter, SimpleMessages) {
  struct Case {
    const char* name;
    void (*write)(pggate::MessageWriter&);
    std::string expected;
  } cases[] = {
      {"portal", [](pggate::MessageWriter& w) { w.portal("blank"); }, std::string("Pblank\0", 7)},
      {"completion", [](pggate::MessageWriter& w) { w.completion("INSERT 0 1"); },
       std::string("CINSERT 0 1\0", 12)},
      {"empty query", [](pggate::MessageWriter& w) { w.emptyQuery(); }, std::string("I\0", 2)},
      {"error", [](pggate::MessageWriter& w) { w.error("ERROR:  x\n"); },
       std::string("EERROR:  x\n\0", 12)},
      {"notice", [](pggate::MessageWriter& w) { w.notice("NOTICE:  n\n"); },
       std::string("NNOTICE:  n\n\0", 13)},
      {"auth ok", [](pggate::MessageWriter& w) { w.authentication(0); }, bytes({'R', 0, 0, 0, 0})},
      {"auth password", [](pggate::MessageWriter& w) { w.authentication(3); },
       bytes({'R', 0, 0, 0, 3})},
      {"inner zero cuts a text",
       [](pggate::MessageWriter& w) { w.error(std::string("ab\0cd", 5)); },
       std::string("Eab\0", 4)},
  };
  for (const Case& c : cases) {
    std::string out;
    pggate::MessageWriter w(out);
    c.write(w);
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

TEST(MessageWriter, RowDescriptionHasNameOidAndSize) {
  std::string out;
  pggate::MessageWriter(out).rowDescription({{"id", 23, 4}, {"name", 25, -1}});
  EXPECT_EQ(out, std::string("T\0\2", 3) + std::string("id\0", 3) + bytes({0, 0, 0, 23, 0, 4}) +
                     std::string("name\0", 5) + bytes({0, 0, 0, 25, 0xFF, 0xFF}));
}

TEST(MessageWriter, TextRowLengthCountsItselfBinaryRowNot) {
  std::string text;
  pggate::MessageWriter(text).row(false, {value("abc")});
  EXPECT_EQ(text, bytes({'D', 0x80, 0, 0, 0, 7}) + "abc");
  std::string binary;
  pggate::MessageWriter(binary).row(true, {value("abc")});
  EXPECT_EQ(binary, bytes({'B', 0x80, 0, 0, 0, 3}) + "abc");
  std::string empty;
  pggate::MessageWriter(empty).row(false, {value("")});
  EXPECT_EQ(empty, bytes({'D', 0x80, 0, 0, 0, 4}));
}

TEST(MessageWriter, BitmapIsMostSignificantBitFirstAcrossBytes) {
  struct Case {
    const char* name;
    std::vector<bool> present;
    std::string bitmap;
  } cases[] = {
      {"8 fields, first null", {false, true, true, true, true, true, true, true}, bytes({0x7F})},
      {"9 fields, last present",
       {false, false, false, false, false, false, false, false, true},
       bytes({0x00, 0x80})},
      {"10 fields alternating",
       {true, false, true, false, true, false, true, false, true, false},
       bytes({0xAA, 0x80})},
      {"1 field null", {false}, bytes({0x00})},
      {"16 fields all present", std::vector<bool>(16, true), bytes({0xFF, 0xFF})},
      {"17 fields all null", std::vector<bool>(17, false), bytes({0, 0, 0})},
  };
  for (const Case& c : cases) {
    std::vector<FieldValue> values;
    for (bool p : c.present) values.push_back(p ? value("v") : null());
    std::string out;
    pggate::MessageWriter(out).row(false, values);
    ASSERT_GE(out.size(), 1 + c.bitmap.size()) << c.name;
    EXPECT_EQ(out.substr(1, c.bitmap.size()), c.bitmap) << c.name;
    std::size_t present = 0;
    for (bool p : c.present) present += p;
    // Each present field adds its 4-byte length and its one byte; nulls add nothing.
    EXPECT_EQ(out.size(), 1 + c.bitmap.size() + present * 5) << c.name;
  }
}

TEST(MessageWriter, BinaryValuesKeepZeroBytes) {
  const char raw[] = {0, 0, 0, 1};
  std::string out;
  pggate::MessageWriter(out).row(true, {{raw, 4, false}, null()});
  EXPECT_EQ(out, bytes({'B', 0x80, 0, 0, 0, 4, 0, 0, 0, 1}));
}

}  // namespace
