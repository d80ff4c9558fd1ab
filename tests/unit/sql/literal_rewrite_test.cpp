// The literal rewrite, case by case: what becomes E'...' and what is left alone.
#include "sql/literal_rewrite.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  const char* name;
  std::string in;
  std::string out;
};

const Case kCases[] = {
    // Plain literals gain their E; the bytes inside stay as they came.
    {"plain", "select 'a'", "select E'a'"},
    {"empty", "''", "E''"},
    {"two", "'a','b'", "E'a',E'b'"},
    {"doubled quote", "'it''s'", "E'it''s'"},
    {"backslash quote does not end", "'a\\'b'", "E'a\\'b'"},
    {"backslash before closing quote", "'a\\\\' x", "E'a\\\\' x"},
    {"escaped backslash then doubled quote", "'\\\\'' x'", "E'\\\\'' x'"},
    {"newline inside", "'a\nb'", "E'a\nb'"},
    {"high bytes inside", "'\xc3\xa9\\'", "E'\xc3\xa9\\'"},  // unterminated: \' escapes
    {"injection stays inside", "'x'');drop table t;--'", "E'x'');drop table t;--'"},
    {"after operator", "x='a'", "x=E'a'"},
    {"after paren", "f('a')", "f(E'a')"},
    {"after identifier gets a blank", "date'2020-01-01'", "date E'2020-01-01'"},
    {"after number gets a blank", "1'a'", "1 E'a'"},
    {"after parameter gets a blank", "$1'a'", "$1 E'a'"},
    {"national", "N'a'", "NCHAR E'a'"},
    {"national lower case", "n'a\\''", "NCHAR E'a\\''"},
    {"n ending an identifier", "ann'a'", "ann E'a'"},
    {"e ending an identifier is no prefix", "the'a'", "the E'a'"},
    // Forms that already say how they read.
    {"escape string", "E'a\\'b'", "E'a\\'b'"},
    {"escape string lower", "e'a'", "e'a'"},
    {"bit string", "B'101'", "B'101'"},
    {"hex string", "x'1f'", "x'1f'"},
    {"unicode string", "U&'d\\0061t'", "U&'d\\0061t'"},
    {"unicode string doubled quote", "U&'a''b' 'c'", "U&'a''b' E'c'"},
    {"unicode identifier", "U&\"a'b\" 'c'", "U&\"a'b\" E'c'"},
    {"uescape literal stays plain", "U&'d!0061t!+000061' UESCAPE '!' 'x'",
     "U&'d!0061t!+000061' UESCAPE '!' E'x'"},
    {"uescape of a name", "U&\"x!0061\" uescape\n'!'", "U&\"x!0061\" uescape\n'!'"},
    {"number exponent then escape string", "1e'a'", "1e'a'"},
    {"number exponent", "1e5'a'", "1e5 E'a'"},
    // Continuation segments follow their first segment.
    {"continuation", "'a'\n'b'", "E'a'\n'b'"},
    {"continuation with spaces and comment", "'a'  -- c\n  \n 'b\\''", "E'a'  -- c\n  \n 'b\\''"},
    {"continuation of escape string", "E'a'\r\n'b'", "E'a'\r\n'b'"},
    {"no newline, no continuation", "'a' 'b'", "E'a' E'b'"},
    {"continuation of bit string", "B'1'\n'0' 'x'", "B'1'\n'0' E'x'"},
    // Quotes that are not literals.
    {"quoted identifier", "\"it's\" 'a'", "\"it's\" E'a'"},
    {"quoted identifier doubled", "\"a\"\"'\" 'b'", "\"a\"\"'\" E'b'"},
    {"line comment", "-- it's\n'a'", "-- it's\nE'a'"},
    {"line comment at end", "'a' -- it's", "E'a' -- it's"},
    {"block comment", "/* it's */ 'a'", "/* it's */ E'a'"},
    {"nested block comment", "/* /* */ it's */ 'a'", "/* /* */ it's */ E'a'"},
    {"dollar quote", "$$it's$$ 'a'", "$$it's$$ E'a'"},
    {"dollar quote with tag", "$f$ $$ it's $f$ 'a'", "$f$ $$ it's $f$ E'a'"},
    {"dollar in identifier", "a$b$ 'c'", "a$b$ E'c'"},
    {"dollar quote after number", "1$$it's$$", "1$$it's$$"},
    {"lone dollar", "$ 'a'", "$ E'a'"},
    {"unterminated dollar quote", "$x$ it's", "$x$ it's"},
    // A plain literal that does not end is still read with backslash escapes,
    // so `'\'` stays unterminated for the server as it was for the old one.
    {"unterminated", "select 'abc", "select E'abc"},
    {"unterminated after backslash", "'abc\\'", "E'abc\\'"},
    {"lone backslash at end", "'abc\\", "E'abc\\"},
    {"unterminated national", "N'abc", "NCHAR E'abc"},
    {"unterminated quoted identifier", "\"abc 'x'", "\"abc 'x'"},
    {"unterminated block comment", "/* 'x'", "/* 'x'"},
    {"unterminated after a good one", "'a' 'b", "E'a' E'b"},
    {"empty text", "", ""},
    {"no literal", "select 1", "select 1"},
};

TEST(LiteralRewrite, CaseTable) {
  for (const Case& c : kCases) {
    EXPECT_EQ(pgsql::rewriteLiterals(c.in), c.out) << c.name;
  }
}

TEST(LiteralRewrite, ZeroBytesAreOrdinaryBytes) {
  const std::string in("'a\0b' \0'c'", 11);
  const std::string out("E'a\0b' \0E'c'", 13);
  EXPECT_EQ(pgsql::rewriteLiterals(in), out);
}

TEST(LiteralRewrite, AppendsAfterWhatIsThere) {
  std::string out = "prefix:";
  pgsql::appendRewrittenLiterals("'a'", out);
  EXPECT_EQ(out, "prefix:E'a'");
}

// The output stays linear in the input, whatever the input is made of.
TEST(LiteralRewrite, OutputIsBoundedByFourTimesTheInput) {
  const std::string pieces[] = {"N''", "''", "a''", "'\\", "$$", "/*", "--", "\""};
  for (const std::string& piece : pieces) {
    std::string in;
    for (int i = 0; i < 20000; ++i) in += piece;
    EXPECT_LE(pgsql::rewriteLiterals(in).size(), 4 * in.size()) << piece;
  }
}

}  // namespace
