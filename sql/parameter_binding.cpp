// Placeholder scanning and replacement: a placeholder is a '?' the lexer
// reads as code.
#include "sql/parameter_binding.h"

#include "sql/lexer.h"

namespace pgsql {

std::vector<size_t> placeholderOffsets(std::string_view text, PlainLiterals plain) {
  std::vector<size_t> offsets;
  Lexer lexer(text, plain);
  Token token;
  while (lexer.next(token)) {
    if (token.kind == TokenKind::Other && text[token.begin] == '?') offsets.push_back(token.begin);
  }
  return offsets;
}

std::string separatedLiteral(std::string_view text, size_t at, std::string_view literal) {
  const bool before = at > 0 && isWordByte(static_cast<unsigned char>(text[at - 1]));
  const unsigned char next = at + 1 < text.size() ? static_cast<unsigned char>(text[at + 1]) : 0;
  const bool after = isWordByte(next) || next == '\'' || next == '"';
  std::string out;
  out.reserve(literal.size() + 2);
  if (before) out += ' ';
  out.append(literal);
  if (after) out += ' ';
  return out;
}

size_t countPlaceholders(std::string_view text, PlainLiterals plain) {
  return placeholderOffsets(text, plain).size();
}

long positionBeforeBinding(std::string_view out, const RewriteEdits& edits, long position) {
  const long moved = positionBeforeRewrite(out, edits, position);
  if (position <= 0) return moved;
  // The byte where character `position` starts, counted as UTF-8.
  size_t at = 0;
  for (long seen = 0; at < out.size(); ++at)
    if ((static_cast<unsigned char>(out[at]) & 0xC0) != 0x80 && ++seen == position) break;
  for (const RewriteEdit& e : edits)
    if (e.outBegin <= at && at < e.outEnd) return moved - 1;  // the character after the `?`
  return moved;
}

std::string placeholderCountError(size_t wanted, size_t given) {
  return "the statement has " + std::to_string(wanted) + " placeholder" + (wanted == 1 ? "" : "s") +
         " but " + std::to_string(given) + (given == 1 ? " value was" : " values were") +
         " given; nothing was sent";
}

size_t numberPlaceholders(std::string_view text, std::string& out, PlainLiterals plain,
                          RewriteEdits* edits) {
  const std::vector<size_t> offsets = placeholderOffsets(text, plain);
  out.clear();
  out.reserve(text.size() + offsets.size() * 4);
  size_t copied = 0;
  for (size_t i = 0; i < offsets.size(); ++i) {
    const size_t at = offsets[i];
    out.append(text.substr(copied, at - copied));
    const size_t begin = out.size();
    out += separatedLiteral(text, at, "$" + std::to_string(i + 1));
    if (edits != nullptr) edits->push_back(RewriteEdit{begin, out.size(), at + 1});
    copied = at + 1;
  }
  out.append(text.substr(copied));
  return offsets.size();
}

bool bindParameters(std::string_view text, const std::vector<std::string>& literals,
                    std::string& out, std::string& error, PlainLiterals plain,
                    RewriteEdits* edits) {
  const std::vector<size_t> offsets = placeholderOffsets(text, plain);
  const size_t wanted = offsets.size();
  if (wanted != literals.size()) {
    error = placeholderCountError(wanted, literals.size());
    return false;
  }
  out.clear();
  size_t copied = 0;
  for (size_t i = 0; i < wanted; ++i) {
    const size_t at = offsets[i];
    out.append(text.substr(copied, at - copied));
    const size_t begin = out.size();
    out += separatedLiteral(text, at, literals[i]);
    if (edits != nullptr) edits->push_back(RewriteEdit{begin, out.size(), at + 1});
    copied = at + 1;
  }
  out.append(text.substr(copied));
  return true;
}

}  // namespace pgsql
