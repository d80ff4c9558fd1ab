// The SQL keywords tab completion offers: those that open a statement and
// those that go on in one, in the case of the word typed so far (upper case
// for a word begun in upper case or not begun at all, as psql offers them).
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace pgshell {

[[nodiscard]] std::vector<std::string> statementKeywords(std::string_view typed);
[[nodiscard]] std::vector<std::string> clauseKeywords(std::string_view typed);

}  // namespace pgshell
