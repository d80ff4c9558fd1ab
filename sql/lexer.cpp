// The server's token rules, as far as they decide where code ends and a
// literal, a quoted name, a dollar body or a comment begins.
#include "sql/lexer.h"

namespace pgsql {

namespace {

bool isWordStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

bool isHorizontalSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\f'; }

bool isNewline(unsigned char c) { return c == '\n' || c == '\r'; }

bool isSpace(unsigned char c) { return isHorizontalSpace(c) || isNewline(c) || c == '\v'; }

// A dollar tag is a word without '$': the server's tags cannot hold one.
bool isTagByte(unsigned char c) { return isWordStart(c) || isDigit(c); }

bool equalsLowered(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) | 0x20) != static_cast<unsigned char>(lower[i]))
      return false;
  }
  return true;
}

}  // namespace

bool isWordByte(unsigned char c) { return isWordStart(c) || isDigit(c) || c == '$'; }

bool isSpaceOrComment(TokenKind kind) {
  return kind == TokenKind::Space || kind == TokenKind::LineComment ||
         kind == TokenKind::BlockComment;
}

Lexer::Lexer(std::string_view text, PlainLiterals plain) : text_(text), plain_(plain) {}

Lexer::Lexer(std::string_view text, PlainLiterals plain, const LexerState& state, bool mayGrow)
    : text_(text),
      plain_(plain),
      pos_(state.resume),
      open_(state),
      mayGrow_(mayGrow),
      uescape_(state.uescape) {
  resuming_ = state.open != TokenKind::Space;
}

void Lexer::seek(size_t at) {
  pos_ = at < text_.size() ? at : text_.size();
  resuming_ = false;
  uescape_ = 0;
}

LexerState Lexer::state() const {
  LexerState s = open_;
  if (s.open == TokenKind::Space) s.resume = pos_;
  s.uescape = uescape_;
  return s;
}

bool Lexer::next(Token& token) {
  if (resuming_) {
    resuming_ = false;
    resumeOpen(token);
    noteUescape(token);
    return true;
  }
  if (pos_ >= text_.size()) return false;
  open_ = LexerState();
  token = Token();
  token.begin = pos_;
  const unsigned char c = at(pos_);
  const unsigned char c1 = at(pos_ + 1);
  size_t tagEnd = 0;
  if (isSpace(c)) {
    size_t q = pos_ + 1;
    while (q < text_.size() && isSpace(at(q))) ++q;
    token.kind = TokenKind::Space;
    token.end = q;
  } else if (c == '-' && c1 == '-') {
    token.kind = TokenKind::LineComment;
    token.end = lineCommentEnd(pos_ + 2);
    if (token.end >= text_.size()) {
      token.terminated = false;
      open_.open = TokenKind::LineComment;
      open_.begin = token.begin;
      open_.resume = text_.size();
    }
  } else if (c == '/' && c1 == '*') {
    readBlockComment(token, pos_ + 2, 1);
  } else if (c == '\'') {
    readString(token, pos_ + 1, uescape_ == 2 ? StringForm::EscapeChar : StringForm::Plain, false);
  } else if (c == '"') {
    readQuotedName(token, pos_ + 1);
  } else if (c == '$' && isDigit(c1)) {
    size_t q = pos_ + 1;
    while (q < text_.size() && isDigit(at(q))) ++q;
    token.kind = TokenKind::Parameter;
    token.end = q;
  } else if (c == '$' && dollarOpening(pos_, tagEnd)) {
    readDollar(token, tagEnd, std::string(text_.substr(pos_, tagEnd - pos_)));
  } else if (isDigit(c) || (c == '.' && isDigit(c1))) {
    token.kind = TokenKind::Number;
    token.end = numberEnd(pos_);
  } else if (isWordStart(c)) {
    const unsigned char lower = c | 0x20;
    if (c1 == '\'' && lower == 'e') {
      readString(token, pos_ + 2, StringForm::Escape, false);
    } else if (c1 == '\'' && (lower == 'b' || lower == 'x')) {
      readString(token, pos_ + 2, StringForm::Bits, false);
    } else if (c1 == '\'' && lower == 'n') {
      readString(token, pos_ + 2, StringForm::National, false);
    } else if (lower == 'u' && c1 == '&' && at(pos_ + 2) == '\'') {
      readString(token, pos_ + 3, StringForm::Unicode, false);
    } else if (lower == 'u' && c1 == '&' && at(pos_ + 2) == '"') {
      readQuotedName(token, pos_ + 3);
    } else {
      size_t q = pos_ + 1;
      while (q < text_.size() && isWordByte(at(q))) ++q;
      token.kind = TokenKind::Word;
      token.end = q;
    }
  } else {
    token.kind = TokenKind::Other;
    token.end = pos_ + 1;
  }
  pos_ = token.end;
  noteUescape(token);
  return true;
}

void Lexer::noteUescape(const Token& token) {
  if (isSpaceOrComment(token.kind)) return;
  const bool unicode = (token.kind == TokenKind::String && token.form == StringForm::Unicode) ||
                       (token.kind == TokenKind::QuotedName && (at(token.begin) | 0x20) == 'u');
  if (unicode) {
    uescape_ = 1;
  } else if (uescape_ == 1 && token.kind == TokenKind::Word &&
             equalsLowered(text_.substr(token.begin, token.end - token.begin), "uescape")) {
    uescape_ = 2;
  } else {
    uescape_ = 0;
  }
}

void Lexer::resumeOpen(Token& token) {
  const LexerState open = open_;
  open_ = LexerState();
  token = Token();
  token.begin = open.begin;
  switch (open.open) {
    case TokenKind::LineComment:
      token.kind = TokenKind::LineComment;
      token.end = lineCommentEnd(pos_);
      if (token.end >= text_.size()) {
        token.terminated = false;
        open_ = open;
        open_.resume = text_.size();
      }
      break;
    case TokenKind::BlockComment:
      readBlockComment(token, pos_, open.depth);
      break;
    case TokenKind::DollarString:
      readDollar(token, pos_, open.tag);
      break;
    case TokenKind::QuotedName:
      readQuotedName(token, pos_);
      break;
    case TokenKind::String:
      // At the backslash when one was left, or after the closing quote.
      readString(token, pos_, open.form, open.closed);
      break;
    default:
      break;
  }
  pos_ = token.end;
}

// A literal whose body (or the rest of it) starts at `from`; `closed`: its
// last segment closed just before `from`, and only a continuation may follow.
void Lexer::readString(Token& token, size_t from, StringForm form, bool closed) {
  token.kind = TokenKind::String;
  token.form = form;
  bool terminated = true, escapeNext = false, atEnd = false;
  size_t q = closed ? from : segmentEnd(from, form, terminated, escapeNext);
  while (terminated) {
    const size_t next = continuation(q, atEnd);
    if (next == 0) break;
    q = segmentEnd(next + 1, form, terminated, escapeNext);
  }
  // In a text that grows, a literal closed with nothing but blanks after it
  // may still go on in the next line: it runs to the end for now.
  const bool mayGoOn = terminated && atEnd && mayGrow_;
  token.end = mayGoOn ? text_.size() : q;
  token.terminated = terminated && !mayGoOn;
  if (!token.terminated) {
    open_.open = TokenKind::String;
    open_.form = form;
    open_.begin = token.begin;
    open_.closed = mayGoOn;
    open_.resume = mayGoOn ? q : text_.size() - (escapeNext ? 1 : 0);
  }
}

// Past the quote that closes a segment whose body starts at `from`.
size_t Lexer::segmentEnd(size_t from, StringForm form, bool& terminated, bool& escapeNext) const {
  const bool backslashes =
      form == StringForm::Escape || ((form == StringForm::Plain || form == StringForm::National) &&
                                     plain_ == PlainLiterals::Backslash);
  size_t q = from;
  escapeNext = false;
  while (q < text_.size()) {
    const char c = text_[q];
    if (c == '\\' && backslashes) {
      if (q + 1 >= text_.size()) {
        escapeNext = true;
        break;
      }
      q += 2;
    } else if (c == '\'') {
      if (form != StringForm::Bits && at(q + 1) == '\'') {
        q += 2;
      } else {
        terminated = true;
        return q + 1;
      }
    } else {
      ++q;
    }
  }
  terminated = false;
  return text_.size();
}

// After a closing quote at from - 1, a literal goes on when blanks holding a
// line end (line comments allowed) lead to another quote: answers that
// quote's index, or 0 when the literal ends here; `atEnd`: the blanks ran to
// the end of the text.
size_t Lexer::continuation(size_t from, bool& atEnd) const {
  bool newline = false;
  size_t q = from;
  while (q < text_.size()) {
    const unsigned char c = at(q);
    if (c == '-' && at(q + 1) == '-') {
      q = lineCommentEnd(q + 2);
    } else if (isNewline(c)) {
      newline = true;
      ++q;
    } else if (isHorizontalSpace(c) || (newline && isSpace(c))) {
      ++q;
    } else {
      break;
    }
  }
  atEnd = q >= text_.size();
  return newline && q < text_.size() && text_[q] == '\'' ? q : 0;
}

void Lexer::readBlockComment(Token& token, size_t from, int depth) {
  token.kind = TokenKind::BlockComment;
  size_t q = from;
  bool single = false;  // the last byte read was read alone, not as half of "/*" or "*/"
  while (q < text_.size()) {
    if (text_[q] == '/' && at(q + 1) == '*') {
      ++depth;
      q += 2;
      single = false;
    } else if (text_[q] == '*' && at(q + 1) == '/') {
      q += 2;
      single = false;
      if (--depth == 0) {
        token.end = q;
        return;
      }
    } else {
      ++q;
      single = true;
    }
  }
  token.end = text_.size();
  token.terminated = false;
  open_.open = TokenKind::BlockComment;
  open_.depth = depth;
  open_.begin = token.begin;
  // A lone '/' or '*' at the end may pair with what comes next.
  const unsigned char last = at(text_.size() - 1);
  open_.resume = text_.size() - (single && (last == '/' || last == '*') ? 1 : 0);
}

// `$tag$` at `atDollar`: the server starts a dollar quote only where no word
// is going on (a '$' inside a word belongs to it) and the tag is a word
// without '$' that does not start with a digit.
bool Lexer::dollarOpening(size_t atDollar, size_t& tagEnd) const {
  size_t q = atDollar + 1;
  if (q < text_.size() && isWordStart(at(q))) {
    ++q;
    while (q < text_.size() && isTagByte(at(q))) ++q;
  }
  if (q >= text_.size() || text_[q] != '$') return false;
  tagEnd = q + 1;
  return true;
}

void Lexer::readDollar(Token& token, size_t bodyFrom, const std::string& tag) {
  token.kind = TokenKind::DollarString;
  const size_t close = text_.find(tag, bodyFrom);
  if (close != std::string_view::npos) {
    token.end = close + tag.size();
    return;
  }
  token.end = text_.size();
  token.terminated = false;
  open_.open = TokenKind::DollarString;
  open_.tag = tag;
  open_.begin = token.begin;
  // The closing tag may start among the last bytes read.
  const size_t back = tag.size() - 1;
  open_.resume = text_.size() - bodyFrom > back ? text_.size() - back : bodyFrom;
}

size_t Lexer::lineCommentEnd(size_t from) const {
  size_t q = from;
  while (q < text_.size() && !isNewline(at(q))) ++q;
  return q;
}

void Lexer::readQuotedName(Token& token, size_t from) {
  token.kind = TokenKind::QuotedName;
  size_t q = from;
  while (q < text_.size()) {
    if (text_[q] == '"') {
      if (at(q + 1) == '"') {
        q += 2;
        continue;
      }
      token.end = q + 1;
      return;
    }
    ++q;
  }
  token.end = text_.size();
  token.terminated = false;
  open_.open = TokenKind::QuotedName;
  open_.begin = token.begin;
  open_.resume = text_.size();
}

// Digits (with the underscores newer servers allow), a fraction, an exponent
// with digits. An `e` with no digits after it is left to start the next
// token, as older servers read `1e'x'`.
size_t Lexer::numberEnd(size_t from) const {
  auto digits = [this](size_t r) {
    while (r < text_.size() && (isDigit(at(r)) || text_[r] == '_')) ++r;
    return r;
  };
  size_t q = digits(from);
  if (q < text_.size() && text_[q] == '.' && at(q + 1) != '.') q = digits(q + 1);
  if (q < text_.size() && (text_[q] == 'e' || text_[q] == 'E')) {
    size_t r = q + 1;
    if (r < text_.size() && (text_[r] == '+' || text_[r] == '-')) ++r;
    if (r < text_.size() && isDigit(at(r))) q = digits(r);
  }
  return q;
}

}  // namespace pgsql
