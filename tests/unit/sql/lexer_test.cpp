// The lexer: where code ends and literals, names, dollar bodies and comments
// begin, by the server's rules; and reading a growing text on from its state.
#include "sql/lexer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pgsql::Lexer;
using pgsql::PlainLiterals;
using pgsql::StringForm;
using pgsql::Token;
using pgsql::TokenKind;

// A token as "kind:text", kinds by one letter; a form for strings; "!" when
// it does not end.
std::string describe(std::string_view text, const Token& t) {
  static const char kinds[] = " -/wqsdnp.";
  static const char forms[] = "PNEUBC";
  std::string out(1, kinds[static_cast<int>(t.kind)]);
  if (t.kind == TokenKind::String) out += forms[static_cast<int>(t.form)];
  out += ':';
  out.append(text.substr(t.begin, t.end - t.begin));
  if (!t.terminated) out += '!';
  return out;
}

std::vector<std::string> tokens(std::string_view text, PlainLiterals plain) {
  std::vector<std::string> out;
  Lexer lexer(text, plain);
  Token t;
  while (lexer.next(t)) {
    if (t.kind != TokenKind::Space) out.push_back(describe(text, t));
  }
  return out;
}

struct Case {
  const char* name;
  std::string text;
  std::vector<std::string> expected;
  PlainLiterals plain = PlainLiterals::Backslash;
};

TEST(Lexer, ReadsTokensAsTheServerDoes) {
  const Case cases[] = {
      {"words and operators",
       "select a.b_1$ from t;",
       {"w:select", "w:a", ".:.", "w:b_1$", "w:from", "w:t", ".:;"}},
      {"nested comment", "/* a /* b */ c */ d", {"/:/* a /* b */ c */", "w:d"}},
      {"comment markers inside an operator", "x*--y\nz", {"w:x", ".:*", "-:--y", "w:z"}},
      {"line comment ends at CR", "a -- b\rc", {"w:a", "-:-- b", "w:c"}},
      {"dollar in a word", "a$$b$ $$x$$", {"w:a$$b$", "d:$$x$$"}},
      {"dollar tag", "$f$ $$ $f$", {"d:$f$ $$ $f$"}},
      {"no tag with a digit first", "$1$ x", {"p:$1", ".:$", "w:x"}},
      {"dollar after number", "1$$x$$", {"n:1", "d:$$x$$"}},
      {"plain with backslash", "'a\\'b' c", {"sP:'a\\'b'", "w:c"}},
      {"plain standard", "'a\\' b", {"sP:'a\\'", "w:b"}, PlainLiterals::Standard},
      {"escape string", "E'a\\'b' c", {"sE:E'a\\'b'", "w:c"}},
      {"unicode has no backslash escape", "U&'a\\' b", {"sU:U&'a\\'", "w:b"}},
      {"bits", "B'1\\' x'0'", {"sB:B'1\\'", "sB:x'0'"}},
      {"national", "n'a'", {"sN:n'a'"}},
      {"doubled quote", "'a''b'", {"sP:'a''b'"}},
      {"continuation", "'a'\n'b' 'c'", {"sP:'a'\n'b'", "sP:'c'"}},
      {"prefix only at a word's start", "the'a'", {"w:the", "sP:'a'"}},
      {"quoted name", "\"a\"\"'b\" U&\"c\"", {"q:\"a\"\"'b\"", "q:U&\"c\""}},
      {"uescape literal",
       "U&'d!0061' UESCAPE '!' 'x'",
       {"sU:U&'d!0061'", "w:UESCAPE", "sC:'!'", "sP:'x'"}},
      {"uescape after a name, comment between",
       "U&\"d!0061\" /* c */ uescape\n'!'",
       {"q:U&\"d!0061\"", "/:/* c */", "w:uescape", "sC:'!'"}},
      {"uescape elsewhere is a word", "a uescape '!'", {"w:a", "w:uescape", "sP:'!'"}},
      {"number forms",
       "1.5e-3 .5 1e'x' 1..2",
       {"n:1.5e-3", "n:.5", "n:1", "sE:e'x'", "n:1", ".:.", "n:.2"}},
      {"unterminated comment", "/* a", {"/:/* a!"}},
      {"unterminated name", "\"a", {"q:\"a!"}},
      {"unterminated dollar", "$x$ a", {"d:$x$ a!"}},
  };
  for (const Case& c : cases) EXPECT_EQ(tokens(c.text, c.plain), c.expected) << c.name;
}

// A text read in pieces, each lexer going on from the state the last one left,
// gives the tokens that reading it whole gives (blanks aside, which a line
// end splits; a literal that a later line continues is read again whole): the shell reads a
// statement line by line and must never read one again from its start.
TEST(Lexer, ReadsAGrowingTextOnFromItsState) {
  const std::string texts[] = {
      "select '\\\nx' ; /* a\n/* b *\n/ c */ d ; $f$\n$f\n$ $f$ ; \"q\n\"\" r\" -- c\nz",
      "E'a\\\n\\'b' 'c' x /\n* y *\n/ z",
      "E'a' -- c\n\n'\\' x' ; 'b'\n;",  // a continuation read as its first segment
      "$tag$\n$ta\ng$ $tag$ --\n-- e",
  };
  for (const std::string& text : texts) {
    std::vector<std::string> whole;
    {
      Lexer lexer(text);
      Token t;
      while (lexer.next(t)) {
        if (t.kind != TokenKind::Space) whole.push_back(describe(text, t));
      }
    }
    // Pieces end at each line end, as the shell joins its lines.
    std::vector<std::string> pieces;
    pgsql::LexerState state;
    size_t lineEnd = 0;
    while (lineEnd < text.size()) {
      lineEnd = text.find('\n', lineEnd + 1);
      if (lineEnd == std::string::npos) lineEnd = text.size();
      const std::string_view prefix(text.data(), lineEnd);
      Lexer lexer(prefix, PlainLiterals::Backslash, state, lineEnd < text.size());
      Token t;
      while (lexer.next(t)) {
        if (!t.terminated && lineEnd < text.size()) continue;  // read again once longer
        if (t.kind != TokenKind::Space) pieces.push_back(describe(prefix, t));
      }
      state = lexer.state();
    }
    EXPECT_EQ(pieces, whole) << text;
  }
}

}  // namespace
