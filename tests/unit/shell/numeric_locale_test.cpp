// \pset numericlocale's grouping of a number as the server wrote it, in a
// locale of "," thousands and one of "." thousands with a decimal comma.
#include "shell/numeric_locale.h"

#include <gtest/gtest.h>

namespace pgshell {
namespace {

TEST(NumericLocale, GroupsTheWholeDigitsOnly) {
  const NumericLocale english{".", ","};
  const NumericLocale german{",", "."};
  const struct {
    const char* text;
    const char* english;
    const char* german;
  } cases[] = {
      {"1234567.891", "1,234,567.891", "1.234.567,891"},
      {"-1234567", "-1,234,567", "-1.234.567"},
      {"123", "123", "123"},
      {"1234", "1,234", "1.234"},
      {"-0.5", "-0.5", "-0,5"},
      {"123456.000", "123,456.000", "123.456,000"},
      // An exponent and what is no number stay as they are.
      {"1e+20", "1e+20", "1e+20"},
      {"1.5e+300", "1.5e+300", "1,5e+300"},
      {"NaN", "NaN", "NaN"},
      {"-Infinity", "-Infinity", "-Infinity"},
      {"$1,234.00", "$1,234.00", "$1,234.00"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(localizedNumber(c.text, english), c.english) << c.text;
    EXPECT_EQ(localizedNumber(c.text, german), c.german) << c.text;
  }
}

}  // namespace
}  // namespace pgshell
