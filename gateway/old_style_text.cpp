// Error and notice texts in the old form: severity prefix and final line feed.
#include "gateway/old_style_text.h"

#include <cstring>
#include <initializer_list>

namespace pggate {
namespace {

bool startsWithAny(const std::string& s, std::initializer_list<const char*> prefixes) {
  for (const char* p : prefixes) {
    // A text shorter than the prefix simply compares unequal.
    if (s.compare(0, std::strlen(p), p) == 0) return true;
  }
  return false;
}

std::string withSeverity(const char* message, const char* fallback, const char* prefix,
                         std::initializer_list<const char*> kept) {
  // The fallback also keeps s from being empty, which back() below relies on.
  std::string s = (message != nullptr && *message != '\0') ? message : fallback;
  // The prefixes include their two spaces, so "ERROR: x" with one space still gets another in
  // front. "no such table" becomes "ERROR:  no such table" and a line feed.
  if (!startsWithAny(s, kept)) s.insert(0, prefix);
  if (s.back() != '\n') s.push_back('\n');
  return s;
}

}  // namespace

std::string errorText(const char* message) {
  return withSeverity(message, "unknown error", "ERROR:  ", {"ERROR:  ", "FATAL:  ", "PANIC:  "});
}

std::string noticeText(const char* message) {
  return withSeverity(message, "notice", "NOTICE:  ",
                      {"NOTICE:  ", "WARNING:  ", "INFO:  ", "LOG:  ", "DEBUG:  ", "ERROR:  ",
                       "FATAL:  ", "PANIC:  "});
}

}  // namespace pggate
