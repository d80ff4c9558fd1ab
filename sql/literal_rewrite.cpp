// One pass over a query text through the lexer: only Plain and National
// string tokens change, so a quote inside a name, a dollar body, a comment or
// another literal form is never taken for the start of a literal.
#include "sql/literal_rewrite.h"

#include "sql/lexer.h"

namespace pgsql {

namespace {
bool isCharacterStart(unsigned char c) { return (c & 0xC0) != 0x80; }
}  // namespace

void appendRewrittenLiterals(std::string_view text, std::string& out, RewriteEdits* edits) {
  const std::size_t outStart = out.size();
  out.reserve(out.size() + text.size() + text.size() / 8 + 16);
  Lexer lexer(text, PlainLiterals::Backslash);
  Token token;
  while (lexer.next(token)) {
    const std::string_view piece = text.substr(token.begin, token.end - token.begin);
    if (token.kind != TokenKind::String ||
        (token.form != StringForm::Plain && token.form != StringForm::National)) {
      out.append(piece);
      continue;
    }
    const std::size_t editBegin = out.size() - outStart;
    // An unterminated literal gains its E too: read without it, `'\'` would be
    // a whole literal and the text would run where a backslash-escaping
    // server fails it.
    if (token.begin > 0 && isWordByte(static_cast<unsigned char>(text[token.begin - 1]))) {
      out.push_back(' ');  // `date'...'` must not become the word `dateE`
    }
    const bool national = token.form == StringForm::National;
    out.append(national ? "NCHAR E" : "E");
    if (edits != nullptr)
      edits->push_back({editBegin, out.size() - outStart, token.begin + (national ? 1 : 0)});
    out.append(national ? piece.substr(1) : piece);
  }
}

void appendRewrittenLiterals(std::string_view text, std::string& out) {
  appendRewrittenLiterals(text, out, nullptr);
}

long positionBeforeRewrite(std::string_view out, const RewriteEdits& edits, long position) {
  if (position <= 0) return position;
  // The byte where character `position` starts (the end when it is past it).
  std::size_t at = 0;
  long seen = 0;
  for (; at < out.size(); ++at) {
    if (isCharacterStart(static_cast<unsigned char>(out[at])) && ++seen == position) break;
  }
  if (at == out.size()) seen = position;
  // The last edit that starts at or before it; within its added run, its end.
  const RewriteEdit* edit = nullptr;
  for (const RewriteEdit& e : edits) {
    if (e.outBegin > at) break;
    edit = &e;
  }
  if (edit == nullptr) return position;
  long shift = static_cast<long>(edit->outEnd) - static_cast<long>(edit->textEnd);
  if (at < edit->outEnd) {
    // Characters of out before the run's end: the run is ASCII.
    long before = seen - 1 + static_cast<long>(edit->outEnd - at);
    return before - shift + 1;
  }
  return seen - shift;
}

std::string rewriteLiterals(std::string_view text) {
  std::string out;
  appendRewrittenLiterals(text, out);
  return out;
}

}  // namespace pgsql
