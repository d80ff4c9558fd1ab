// One pass over a query text through the lexer: only Plain and National
// string tokens change, so a quote inside a name, a dollar body, a comment or
// another literal form is never taken for the start of a literal.
#include "sql/literal_rewrite.h"

#include "sql/lexer.h"

namespace pgsql {

void appendRewrittenLiterals(std::string_view text, std::string& out) {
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
    // An unterminated literal gains its E too: read without it, `'\'` would be
    // a whole literal and the text would run where a backslash-escaping
    // server fails it.
    if (token.begin > 0 && isWordByte(static_cast<unsigned char>(text[token.begin - 1]))) {
      out.push_back(' ');  // `date'...'` must not become the word `dateE`
    }
    const bool national = token.form == StringForm::National;
    out.append(national ? "NCHAR E" : "E");
    out.append(national ? piece.substr(1) : piece);
  }
}

std::string rewriteLiterals(std::string_view text) {
  std::string out;
  appendRewrittenLiterals(text, out);
  return out;
}

}  // namespace pgsql
