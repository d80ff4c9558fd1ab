// Parameters of a query text: each `?` that stands outside a string literal,
// a quoted identifier, a dollar-quoted body and a comment is replaced by the
// next of the given literals. No I/O.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "sql/lexer.h"
#include "sql/literal_rewrite.h"

namespace pgsql {

// Where the `?` placeholders of `text` stand, in order, found as
// bindParameters finds them.
// `plain` says how a plain '...' ends: as the connection the text goes to
// reads it.
std::vector<size_t> placeholderOffsets(std::string_view text,
                                       PlainLiterals plain = PlainLiterals::Backslash);

// `literal` as it stands in place of the placeholder at `at`: with a blank
// on a side where a word, a quote or a quoted name touches it, so that neither
// it nor its neighbour is read as part of the other (`x?` with E'a' must not
// become the word xE and a plain literal).
std::string separatedLiteral(std::string_view text, size_t at, std::string_view literal);

// The number of `?` placeholders in `text`.
size_t countPlaceholders(std::string_view text, PlainLiterals plain = PlainLiterals::Backslash);

// The position (characters from 1) in `text` of character `position` of
// `out`, the text numberPlaceholders or bindParameters made of it with
// `edits`: a position inside what stands for a placeholder is the `?` itself.
long positionBeforeBinding(std::string_view out, const RewriteEdits& edits, long position);

// Why a text with `wanted` placeholders cannot take `given` values.
std::string placeholderCountError(size_t wanted, size_t given);

// Writes `text` into `out` with its placeholders numbered as the server's own
// parameters, $1, $2, ... in order (separated as separatedLiteral separates a
// literal), for a statement whose values go beside it. Answers the count.
// With `edits`, each replacement is listed as the literal rewrite lists its
// own, so that positionBeforeRewrite moves a position of `out` into `text`.
size_t numberPlaceholders(std::string_view text, std::string& out,
                          PlainLiterals plain = PlainLiterals::Backslash,
                          RewriteEdits* edits = nullptr);

// Writes `text` into `out` with the placeholders replaced, in order, by
// `literals` (each already a complete SQL literal). False, with `error` set and
// `out` unspecified, when the counts differ. The text is read by the lexer's
// rules; a plain literal ends as `plain` says (under Backslash \' and '' do
// not end one), so a `?` inside a literal is never taken.
// With `edits`, each literal is listed as numberPlaceholders lists a number.
[[nodiscard]] bool bindParameters(std::string_view text, const std::vector<std::string>& literals,
                                  std::string& out, std::string& error,
                                  PlainLiterals plain = PlainLiterals::Backslash,
                                  RewriteEdits* edits = nullptr);

}  // namespace pgsql
