// The values of a statement that go beside its text, as the plugin sends
// them, and the statement a request with values has pending.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/pghost.h"
#include "host/plugin_abi.h"
#include "sql/literal_rewrite.h"

namespace pghost {
namespace detail {

// The values of one statement as the plugin sends them: a type, a format and
// the bytes each; those of a text or bytea are the Param's own, not copied.
struct ValuesBeside {
  std::vector<uint32_t> types;
  std::vector<const char*> values;
  std::vector<int32_t> lengths;
  std::vector<int16_t> formats;
  std::vector<std::string> encoded;  // reserved whole first: its strings never move
  std::string why;                   // why the values cannot go ("" when they can)

  // typed: each value with the type its literal would have (the unnamed
  // statement); else each as its text, read by the type the server gave the
  // place when it parsed the statement (a prepared one).
  ValuesBeside(const std::vector<Param>& params, bool typed);

  // Why value i cannot go: a text holding a zero byte, which text cannot
  // carry (and escaped into a literal it would come back as four characters).
  static std::string zeroByteRefusal(const Param& p, size_t i);

 private:
  void put(uint32_t type, int16_t format, const char* bytes, size_t length);
  void putEncoded(uint32_t type, int16_t format, std::string bytes);
  void putInteger(const Param& p);
  void add(const Param& p, size_t i, bool typed);
};

// What the plugin asks for while a request with values runs: the text the
// engine was given, and the step and values that go with it.
struct PendingStatement {
  int32_t step = abi::statementRun;
  std::string name;  // "" for the unnamed statement
  std::string text;
  pgsql::RewriteEdits edits;  // where text's $n stand in place of the program's `?`
  const ValuesBeside* values = nullptr;
};

}  // namespace detail
}  // namespace pghost
