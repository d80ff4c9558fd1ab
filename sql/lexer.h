// The one reading of SQL text that decides what is code and what is not:
// string literals in every form, quoted names, dollar-quoted bodies and
// comments, found by the server's own rules. Everything that rewrites, binds,
// interpolates, splits or names something in a text reads it through here.
// No I/O; tokens are offsets into the caller's text.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace pgsql {

enum class TokenKind {
  Space,         // blanks and line ends
  LineComment,   // "--" up to a line end (\n or \r), the line end not included
  BlockComment,  // "/* ... */", nested as the server nests them
  Word,          // a keyword or an unquoted name (letters, digits, '_', '$', bytes >= 0x80)
  QuotedName,    // "..." and U&"..."
  String,        // a string literal in any form, with its continuation segments
  DollarString,  // $tag$ ... $tag$
  Number,
  Parameter,  // $1 and the like
  Other,      // one byte of anything else: punctuation, an operator byte, '?', ':'
};

// How the body of a String token is read.
enum class StringForm {
  Plain,       // '...': as the PlainLiterals of the lexer say
  National,    // N'...': read as Plain
  Escape,      // E'...': backslash escapes and doubled quotes
  Unicode,     // U&'...': doubled quotes only, whatever the settings
  Bits,        // B'...', X'...': up to the next quote
  EscapeChar,  // the literal after UESCAPE: doubled quotes only, never rewritten
};

// How a plain '...' literal ends: with backslash escapes (a server with
// standard_conforming_strings off, and the texts written for one) or without.
enum class PlainLiterals { Backslash, Standard };

struct Token {
  TokenKind kind = TokenKind::Space;
  StringForm form = StringForm::Plain;  // String tokens only
  size_t begin = 0;
  size_t end = 0;
  bool terminated = true;  // false: the text ended inside the token
};

// Where the lexer stood at the end of a text, so that a text that grows (the
// lines of one statement) is read on from there and never again from its start.
struct LexerState {
  TokenKind open = TokenKind::Space;  // the unterminated token's kind; Space: none
  StringForm form = StringForm::Plain;
  int depth = 0;        // BlockComment: nesting
  std::string tag;      // DollarString: "$tag$"
  bool closed = false;  // a String closed, but a continuation may follow
  size_t begin = 0;     // where the open token began
  size_t resume = 0;    // where reading goes on
  int uescape = 0;      // what came just before: see Lexer::uescape_
};

class Lexer {
 public:
  explicit Lexer(std::string_view text, PlainLiterals plain = PlainLiterals::Backslash);
  // Reads on where `state` (from state() on a shorter prefix of this text; a
  // default one at the start) left off. While the text may grow (the lines of
  // one statement so far), a literal closed at its end, blanks after it
  // aside, is reported unterminated: a next line may continue it.
  Lexer(std::string_view text, PlainLiterals plain, const LexerState& state, bool mayGrow);

  // The next token; false at the end of the text.
  [[nodiscard]] bool next(Token& token);
  // Goes on in code at `at` (after bytes a caller consumed itself).
  void seek(size_t at);
  size_t position() const { return pos_; }
  // The state to read a longer text on with, after next() answered false.
  LexerState state() const;

 private:
  void readString(Token& token, size_t from, StringForm form, bool closed);
  size_t segmentEnd(size_t from, StringForm form, bool& terminated, bool& escapeNext) const;
  size_t continuation(size_t from, bool& atEnd) const;
  void readBlockComment(Token& token, size_t from, int depth);
  void readDollar(Token& token, size_t bodyFrom, const std::string& tag);
  size_t lineCommentEnd(size_t from) const;
  void readQuotedName(Token& token, size_t from);
  size_t numberEnd(size_t from) const;
  bool dollarOpening(size_t at, size_t& tagEnd) const;
  void resumeOpen(Token& token);
  void noteUescape(const Token& token);
  unsigned char at(size_t i) const {
    return i < text_.size() ? static_cast<unsigned char>(text_[i]) : 0;
  }

  std::string_view text_;
  PlainLiterals plain_;
  size_t pos_ = 0;
  LexerState open_;  // set when the last token did not end
  bool resuming_ = false;
  bool mayGrow_ = false;
  // UESCAPE keeps its literal plain: 1 after a U& literal or name, 2 after
  // the UESCAPE that follows one (blanks and comments between count for nothing).
  int uescape_ = 0;
};

// True for comments and blanks: what separates tokens and means nothing.
bool isSpaceOrComment(TokenKind kind);

// A byte that goes on a Word (or a variable name): letters, digits, '_', '$',
// and every byte of 0x80 and above.
bool isWordByte(unsigned char c);

}  // namespace pgsql
