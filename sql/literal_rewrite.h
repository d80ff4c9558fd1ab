// The literal rewrite: gives a query text written for backslash-escaping string
// literals the same meaning on a server that reads plain literals literally.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

// One change the rewrite made: out[outBegin, outEnd) was written in place of
// the text up to textEnd (an inserted E, or NCHAR E for an N), and from outEnd
// and textEnd on the two agree again. Offsets count bytes from the start of
// the text passed in and of what was appended for it; every byte added or
// dropped is ASCII.
struct RewriteEdit {
  std::size_t outBegin;
  std::size_t outEnd;
  std::size_t textEnd;
};
using RewriteEdits = std::vector<RewriteEdit>;

// appendRewrittenLiterals that also lists its edits in order.
void appendRewrittenLiterals(std::string_view text, std::string& out, RewriteEdits* edits);

// The server counts an error's position in characters (from 1) of the text it
// got; this is the position of that character in the text before the rewrite
// (a position inside an added run answers the character after it). `out` is
// the rewritten text, characters are counted as UTF-8; 0 and below stay.
long positionBeforeRewrite(std::string_view out, const RewriteEdits& edits, long position);

// The same, as a new string.
std::string rewriteLiterals(std::string_view text);

}  // namespace pgsql
