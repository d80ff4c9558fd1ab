// \pset numericlocale: numbers with the digit grouping and decimal mark of
// the locale pgshell runs in (LC_NUMERIC, LC_ALL, LANG), as psql shows them.
#pragma once
#include <string>
#include <string_view>

namespace pgshell {

struct NumericLocale {
  std::string decimalPoint = ".";
  std::string thousandsSeparator = ",";
};

// The environment's numeric conventions, read once. A locale without a
// separator of thousands (C) gets "," (or "." where "," marks decimals).
[[nodiscard]] const NumericLocale& environmentNumericLocale();

// `text` as the server wrote a number, its whole digits grouped by threes
// and its decimal point the locale's; what follows (more digits, an
// exponent) and what is no number (NaN, Infinity, $5) stay as they are.
[[nodiscard]] std::string localizedNumber(std::string_view text, const NumericLocale& locale);

}  // namespace pgshell
