// Fuzz target: `?` binding and the lexer under it. The tokens must tile the
// text, only the last may be unterminated, and reading the text on from the
// state at each line end must give the same tokens; every placeholder found
// is a '?' the lexer reads as code; binding changes nothing but the
// placeholders.
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "sql/lexer.h"
#include "sql/parameter_binding.h"

namespace {

struct Piece {
  pgsql::TokenKind kind;
  size_t begin;
  size_t end;
  bool operator==(const Piece& o) const {
    return kind == o.kind && begin == o.begin && end == o.end;
  }
};

// Blanks are split by line ends; every other token must come out the same.
bool compared(pgsql::TokenKind kind) { return kind != pgsql::TokenKind::Space; }

// The tokens `compared` keeps, checking that all of them tile the text.
std::vector<Piece> lex(std::string_view text, pgsql::PlainLiterals plain,
                       std::vector<size_t>* codeMarks) {
  std::vector<Piece> out;
  pgsql::Lexer lexer(text, plain);
  pgsql::Token t;
  size_t at = 0;
  while (lexer.next(t)) {
    fuzzsupport::require(t.begin == at && t.end > t.begin && t.end <= text.size(),
                         "tokens tile the text");
    fuzzsupport::require(t.terminated || t.end == text.size(), "only the last token runs on");
    at = t.end;
    if (codeMarks != nullptr && t.kind == pgsql::TokenKind::Other && text[t.begin] == '?')
      codeMarks->push_back(t.begin);
    if (compared(t.kind)) out.push_back({t.kind, t.begin, t.end});
  }
  fuzzsupport::require(at == text.size(), "the tokens reach the end");
  return out;
}

std::vector<Piece> lexByLines(std::string_view text, pgsql::PlainLiterals plain) {
  std::vector<Piece> out;
  pgsql::LexerState state;
  size_t lineEnd = 0;
  while (lineEnd < text.size()) {
    lineEnd = text.find('\n', lineEnd + 1);
    if (lineEnd == std::string_view::npos) lineEnd = text.size();
    const std::string_view prefix = text.substr(0, lineEnd);
    pgsql::Lexer lexer(prefix, plain, state, lineEnd < text.size());
    pgsql::Token t;
    while (lexer.next(t)) {
      if (!t.terminated && lineEnd < text.size()) continue;
      if (compared(t.kind)) out.push_back({t.kind, t.begin, t.end});
    }
    state = lexer.state();
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (pgsql::PlainLiterals plain :
       {pgsql::PlainLiterals::Backslash, pgsql::PlainLiterals::Standard}) {
    std::vector<size_t> marks;
    const std::vector<Piece> whole = lex(text, plain, &marks);
    const std::vector<Piece> lines = lexByLines(text, plain);
    fuzzsupport::require(lines == whole, "reading on by lines gives the same tokens");
    if (plain == pgsql::PlainLiterals::Backslash) {
      const std::vector<size_t> offsets = pgsql::placeholderOffsets(text);
      fuzzsupport::require(offsets == marks, "every placeholder is a '?' the lexer reads as code");
    }
  }

  const std::vector<size_t> offsets = pgsql::placeholderOffsets(text);
  std::vector<std::string> literals;
  // Literals as the API writes text values.
  for (size_t i = 0; i < offsets.size(); ++i) literals.push_back("E'" + std::to_string(i) + "'");
  std::string bound, error;
  fuzzsupport::require(pgsql::bindParameters(text, literals, bound, error), "matching counts bind");
  // The text with each placeholder's byte replaced and every other byte kept.
  std::string expected;
  std::vector<size_t> literalAt;
  size_t from = 0;
  for (size_t i = 0; i < offsets.size(); ++i) {
    fuzzsupport::require(text[offsets[i]] == '?', "a placeholder is a '?'");
    expected.append(text.substr(from, offsets[i] - from));
    const std::string separated = pgsql::separatedLiteral(text, offsets[i], literals[i]);
    literalAt.push_back(expected.size() + separated.find(literals[i]));
    expected += separated;
    from = offsets[i] + 1;
  }
  expected.append(text.substr(from));
  fuzzsupport::require(bound == expected, "binding changes nothing outside its placeholders");
  // Each literal is one escape-string token of its own in the bound text
  // (a continuation on the next line aside, which only the text can write).
  pgsql::Lexer lexer(bound, pgsql::PlainLiterals::Backslash);
  pgsql::Token t;
  size_t next = 0;
  while (lexer.next(t) && next < literalAt.size()) {
    if (t.begin < literalAt[next]) continue;
    fuzzsupport::require(t.begin == literalAt[next], "a literal starts a token");
    fuzzsupport::require(t.kind == pgsql::TokenKind::String && t.form == pgsql::StringForm::Escape,
                         "a literal is read as an escape string");
    fuzzsupport::require(t.end == literalAt[next] + literals[next].size() ||
                             bound.find_first_of("\n\r", literalAt[next]) < t.end,
                         "a literal ends where it ends");
    ++next;
  }
  fuzzsupport::require(next == literalAt.size(), "every literal was found");
  // Numbered for values beside the text: each number is a parameter token
  // of its own where the literal stood, and no placeholder is left.
  std::string numbered;
  pgsql::RewriteEdits edits;
  fuzzsupport::require(pgsql::numberPlaceholders(text, numbered, pgsql::PlainLiterals::Backslash,
                                                 &edits) == offsets.size(),
                       "every placeholder is numbered");
  fuzzsupport::require(edits.size() == offsets.size(), "every number is an edit");
  pgsql::Lexer numbers(numbered, pgsql::PlainLiterals::Backslash);
  size_t number = 0;
  while (numbers.next(t) && number < edits.size()) {
    if (t.begin < edits[number].outBegin) continue;
    const std::string name = "$" + std::to_string(number + 1);
    const size_t at = numbered.find(name, edits[number].outBegin);
    if (t.begin < at) continue;
    fuzzsupport::require(t.begin == at && t.end == at + name.size() &&
                             t.kind == pgsql::TokenKind::Parameter,
                         "a number is a parameter token of its own");
    ++number;
  }
  fuzzsupport::require(number == edits.size(), "every number was found");
  fuzzsupport::require(pgsql::countPlaceholders(numbered) == 0, "no placeholder is left");
  literals.push_back("extra");
  fuzzsupport::require(!pgsql::bindParameters(text, literals, bound, error),
                       "a wrong count is refused");
  return 0;
}
