// Reading the locale's numeric conventions and applying them to a number.
#include "shell/numeric_locale.h"

#include <clocale>
#ifndef _WIN32
#include <locale.h>
#endif

namespace pgshell {

namespace {
// The defaults of NumericLocale are returned unchanged on Windows, and wherever newlocale fails,
// as for a locale that is not installed.
NumericLocale readEnvironment() {
  NumericLocale numeric;
#ifndef _WIN32
  // A locale object of our own: the process's locale (and with it printf's
  // decimal point) stays C.
  locale_t environment = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
  if (environment != static_cast<locale_t>(0)) {
    // uselocale changes the calling thread alone. The strings localeconv points to belong to this
    // locale, so they are copied before the previous one is put back and this one is freed.
    const locale_t previous = ::uselocale(environment);
    const std::lconv* conventions = std::localeconv();
    if (conventions->decimal_point && *conventions->decimal_point)
      numeric.decimalPoint = conventions->decimal_point;
    if (conventions->thousands_sep && *conventions->thousands_sep)
      numeric.thousandsSeparator = conventions->thousands_sep;
    else numeric.thousandsSeparator = numeric.decimalPoint == "," ? "." : ",";
    ::uselocale(previous);
    ::freelocale(environment);
  }
#endif
  return numeric;
}
}  // namespace

const NumericLocale& environmentNumericLocale() {
  // Filled at the first call; a later change of the environment is not noticed.
  static const NumericLocale numeric = readEnvironment();
  return numeric;
}

std::string localizedNumber(std::string_view text, const NumericLocale& locale) {
  size_t start = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  size_t digits = 0;
  while (start + digits < text.size() && text[start + digits] >= '0' && text[start + digits] <= '9')
    ++digits;
  std::string out(text.substr(0, start));
  // A separator goes in where the digits left are a multiple of three, but not before the first
  // digit: -1234567.5 gets them at i = 1 and i = 4, giving -1,234,567.5 with the default marks.
  for (size_t i = 0; i < digits; ++i) {
    if (i > 0 && (digits - i) % 3 == 0) out += locale.thousandsSeparator;
    out += text[start + i];
  }
  size_t rest = start + digits;
  if (rest < text.size() && text[rest] == '.') {
    out += locale.decimalPoint;
    ++rest;
  }
  // Text without leading digits, as NaN, arrives here with nothing consumed and is copied whole.
  out += text.substr(rest);
  return out;
}

}  // namespace pgshell
