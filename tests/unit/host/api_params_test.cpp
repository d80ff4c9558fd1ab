// What each API value becomes in a statement, and quote().
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "host/pghost.h"

namespace {

using pghost::Param;

TEST(ApiParams, EachTypeIsWrittenAsItsLiteral) {
  struct Case {
    Param param;
    const char* literal;
  };
  const Case cases[] = {
      {Param(nullptr), "NULL"},
      {Param(std::optional<int32_t>()), "NULL"},
      {Param(std::optional<int32_t>(7)), "(7)"},
      {Param(static_cast<const char*>(nullptr)), "NULL"},
      {Param("Ada"), "E'Ada'"},
      {Param(std::string("O'Brien")), "E'O\\'Brien'"},
      {Param(std::string_view("back\\slash \"q\"")), "E'back\\\\slash \\\"q\\\"'"},
      {Param(std::string("a\0b", 3)), "E'a\\\\000b'"},
      {Param(true), "true"},
      {Param(false), "false"},
      {Param(static_cast<int16_t>(-32768)), "(-32768)"},
      {Param(42), "(42)"},
      {Param(-1), "(-1)"},
      {Param(std::numeric_limits<int64_t>::max()), "(9223372036854775807)"},
      {Param(std::numeric_limits<int64_t>::min()), "(-9223372036854775808)"},
      {Param(std::numeric_limits<uint64_t>::max()), "(18446744073709551615)"},
      {Param(0.5), "(0.5::float8)"},
      {Param(0.1), "(0.1::float8)"},
      {Param(-0.0), "(-0::float8)"},
      {Param(5e-324), "(5e-324::float8)"},
      {Param(0.1f), "(0.1::float4)"},
      {Param(-2.25f), "(-2.25::float4)"},
      {Param(std::numeric_limits<double>::quiet_NaN()), "('NaN'::float8)"},
      {Param(-std::numeric_limits<double>::infinity()), "('-Infinity'::float8)"},
      {Param(pghost::Date{1815, 12, 10}), "'1815-12-10'::date"},
      {Param(pghost::Date{-43, 3, 15}), "'0044-03-15 BC'::date"},
      {Param(pghost::Time{9, 5, 0}), "'09:05:00'::time"},
      {Param(pghost::Timestamp{{2026, 12, 24}, {23, 59, 58}}), "'2026-12-24 23:59:58'::timestamp"},
      {Param::bytes(std::string("a\0\\'\xff", 5)), "E'a\\\\000\\\\134\\\\047\\\\377'::bytea"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.param.literal(), c.literal);
}

// A value's text, as the server's input reads it where the server chose the
// type (a prepared statement's values).
TEST(ApiParams, EachTypeHasItsText) {
  struct Case {
    Param param;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {Param(nullptr), std::nullopt},
      {Param(""), std::string()},
      {Param(std::string("a'\\b")), std::string("a'\\b")},
      {Param(-2147483647 - 1), std::string("-2147483648")},
      {Param(std::numeric_limits<uint64_t>::max()), std::string("18446744073709551615")},
      {Param(0.1), std::string("0.1")},
      {Param(-0.0), std::string("-0")},
      {Param(std::numeric_limits<double>::quiet_NaN()), std::string("NaN")},
      {Param(-std::numeric_limits<float>::infinity()), std::string("-Infinity")},
      {Param(true), std::string("true")},
      {Param(pghost::Date{-43, 3, 15}), std::string("0044-03-15 BC")},
      {Param(pghost::Timestamp{{2026, 12, 24}, {23, 59, 58}}), std::string("2026-12-24 23:59:58")},
      {Param::bytes(std::string("\0\xff", 2)), std::string("\\x00ff")},
  };
  for (const Case& c : cases) EXPECT_EQ(c.param.text(), c.text) << c.param.literal();
}

// A value that tries to end its literal stays inside it: every quote and
// backslash it holds is escaped, and the literal is E'' so the escapes hold
// whatever the server's standard_conforming_strings.
TEST(ApiParams, HostileTextStaysInsideItsLiteral) {
  EXPECT_EQ(Param("\\' or 1=1 --").literal(), "E'\\\\\\' or 1=1 --'");
  EXPECT_EQ(pghost::quote("x' or 'a'='a"), "E'x\\' or \\'a\\'=\\'a'");
  EXPECT_EQ(pghost::quote(""), "E''");
}

}  // namespace
