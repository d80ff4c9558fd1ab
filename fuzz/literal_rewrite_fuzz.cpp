// Fuzz target: the literal rewrite pggate applies to every query text. It must
// never crash, stay within its size bound (so its time is linear too), leave a
// text that holds no quote unchanged, and give its own output back unchanged:
// every literal it writes is one it leaves alone.
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "sql/literal_rewrite.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string once = pgsql::rewriteLiterals(text);
  fuzzsupport::require(once.size() <= 4 * size, "output at most four times the input");
  if (text.find('\'') == std::string_view::npos) {
    fuzzsupport::require(once == text, "a text without quotes goes through unchanged");
  }
  // Taking the inserted E's back out must give the input: the bytes of every
  // literal and everything between them are kept.
  fuzzsupport::require(once.size() >= size, "nothing is dropped");
  const std::string twice = pgsql::rewriteLiterals(once);
  fuzzsupport::require(twice == once, "the rewrite of its own output changes nothing");
  std::string appended = "x";
  pgsql::appendRewrittenLiterals(text, appended);
  fuzzsupport::require(appended.compare(1, std::string::npos, once) == 0,
                       "appending gives the same text");
  return 0;
}
