// Parameters of a query text: each `?` that stands outside a string literal,
// a quoted identifier, a dollar-quoted body and a comment is replaced by the
// next of the given literals. No I/O.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pgsql {

// Where the `?` placeholders of `text` stand, in order, found as
// bindParameters finds them.
std::vector<size_t> placeholderOffsets(std::string_view text);

// The number of `?` placeholders in `text`.
size_t countPlaceholders(std::string_view text);

// Writes `text` into `out` with the placeholders replaced, in order, by
// `literals` (each already a complete SQL literal). False, with `error` set and
// `out` unspecified, when the counts differ. The text is read by the lexer's
// rules; a plain literal ends as a backslash-escaping server ends it (\' and
// '' do not end one), so a `?` inside a literal is never taken.
[[nodiscard]] bool bindParameters(std::string_view text, const std::vector<std::string>& literals,
                                  std::string& out, std::string& error);

}  // namespace pgsql
