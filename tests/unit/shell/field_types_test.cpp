// The type names \insert takes.
#include "shell/field_types.h"

#include <gtest/gtest.h>

namespace pgshell {
namespace {

TEST(FieldTypes, EveryNameGivesItsHostCode) {
  // Several names may share a code: varchar gives 5 like text, and float4 gives 6 like float. The
  // last two cases show that letter case is ignored.
  const std::pair<const char*, int32_t> cases[] = {
      {"smallint", 2}, {"integer", 3},    {"char", 4},    {"text", 5},     {"float", 6},
      {"double", 7},   {"date", 8},       {"time", 9},    {"timestamp", 10}, {"money", 11},
      {"boolean", 12}, {"numeric", 13},   {"binary", 14}, {"other", 255},  {"varchar", 5},
      {"float4", 6},   {"float8", 7},     {"INTEGER", 3}, {"Boolean", 12},
  };
  for (const auto& [name, code] : cases) EXPECT_EQ(fieldTypeForName(name), code) << name;
}

TEST(FieldTypes, UnknownNamesGiveNone) {
  for (const char* name : {"", "int", "bigint", "integerx", "1"}) {
    EXPECT_EQ(fieldTypeForName(name), std::nullopt) << name;
  }
}

TEST(FieldTypes, MainNamesRoundTrip) {
  // Two listed names can't share a code, because fieldTypeName gives one name back for it. So text
  // and varchar, both 5, can't both be in this list.
  for (const std::string& name : fieldTypeNames()) {
    std::optional<int32_t> code = fieldTypeForName(name);
    // The assertion stops the test here, before an empty optional is dereferenced below.
    ASSERT_TRUE(code) << name;
    EXPECT_EQ(fieldTypeName(*code), name);
  }
  EXPECT_EQ(fieldTypeNames().size(), 14u);
  // A code without a name is written as its decimal digits.
  EXPECT_EQ(fieldTypeName(99), "99");
}

}  // namespace
}  // namespace pgshell
