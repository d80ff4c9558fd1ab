// The literal rewrite: gives a query text written for backslash-escaping string
// literals the same meaning on a server that reads plain literals literally.
#pragma once

#include <string>
#include <string_view>

namespace pgsql {

// Appends `text` to `out` with every plain string literal '...' written as an
// escape-string literal E'...' (and N'...' as NCHAR E'...', which is how the
// server itself reads that form). The bytes between the quotes are unchanged;
// the end of a plain literal is found as a backslash-escaping server finds it
// (\' and '' do not end it). Left as they are: E'', B'', X'', U&'' literals,
// the literal after UESCAPE (older servers take only a plain one there),
// dollar-quoted bodies, quoted identifiers, comments, continuation segments of
// a literal split across lines. An unterminated plain literal gains its E as
// well, so the server reports it as a backslash-escaping server would. One
// pass; the output is at most four times the input.
void appendRewrittenLiterals(std::string_view text, std::string& out);

// The same, as a new string.
std::string rewriteLiterals(std::string_view text);

}  // namespace pgsql
