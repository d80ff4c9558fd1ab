// One pass over a query text, lexing just enough of it to know where string
// literals begin and end: identifiers, numbers, parameters, dollar quotes,
// quoted identifiers and comments are stepped over whole, so a quote inside
// any of them is never taken for the start of a literal.
#include "sql/literal_rewrite.h"

#include <cstddef>

namespace pgsql {
namespace {

// How the body of a quoted literal is read.
enum class Body {
  Escaping,  // backslash escapes and doubled quotes: E'...', and plain '...' as rewritten
  Doubling,  // doubled quotes only: U&'...'
  Bits,      // up to the next quote: B'...', X'...'
};

bool isIdentStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}

bool isIdentCont(unsigned char c) {
  return isIdentStart(c) || (c >= '0' && c <= '9') || c == '$';
}

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

bool isHorizontalSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\f'; }

bool isNewline(unsigned char c) { return c == '\n' || c == '\r'; }

bool isSpace(unsigned char c) { return isHorizontalSpace(c) || isNewline(c) || c == '\v'; }

class Rewriter {
 public:
  Rewriter(std::string_view text, std::string& out, RewriteEdits* edits)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), out_(out),
        outStart_(out.size()), edits_(edits) {}

  void run() {
    while (p_ < end_) step();
  }

 private:
  unsigned char at(std::size_t ahead) const {
    return p_ + ahead < end_ ? static_cast<unsigned char>(p_[ahead]) : 0;
  }
  bool has(std::size_t ahead) const { return p_ + ahead < end_; }

  void copyTo(const char* to) {
    out_.append(p_, static_cast<std::size_t>(to - p_));
    p_ = to;
  }

  // One token, or one byte of anything the rewrite does not care about.
  void step() {
    const unsigned char c = at(0);
    if (c == '\'') return plainLiteral(0);
    if (c == '"') return copyTo(quotedIdentifierEnd(p_));
    if (c == '-' && at(1) == '-') return copyTo(lineCommentEnd(p_));
    if (c == '/' && at(1) == '*') return copyTo(blockCommentEnd(p_));
    if (c == '$') return dollar();
    if (isDigit(c) || (c == '.' && isDigit(at(1)))) return copyTo(numberEnd(p_));
    if (isIdentStart(c)) return identifierOrPrefixedLiteral();
    copyTo(p_ + 1);
  }

  void identifierOrPrefixedLiteral() {
    const unsigned char c = at(0) | 0x20;  // the prefixes are letters: fold case
    const bool quoteNext = at(1) == '\'';
    if (quoteNext && c == 'e') return copyTo(literalEnd(p_ + 1, Body::Escaping));
    if (quoteNext && (c == 'b' || c == 'x')) return copyTo(literalEnd(p_ + 1, Body::Bits));
    if (quoteNext && c == 'n') return plainLiteral(1);
    if (c == 'u' && at(1) == '&' && at(2) == '\'') return copyTo(literalEnd(p_ + 2, Body::Doubling));
    if (c == 'u' && at(1) == '&' && at(2) == '"') return copyTo(quotedIdentifierEnd(p_ + 2));
    const char* q = p_ + 1;
    while (q < end_ && isIdentCont(static_cast<unsigned char>(*q))) ++q;
    copyTo(q);
  }

  // A plain literal at p_ + prefix (prefix 1: the N of N'...'). An
  // unterminated one gains its E too: read without it, `'\'` would be a whole
  // literal and the text would run where a backslash-escaping server fails it.
  void plainLiteral(std::size_t prefix) {
    const char* quote = p_ + prefix;
    const char* end = literalEnd(quote, Body::Escaping);
    const std::size_t editBegin = out_.size() - outStart_;
    if (prefix == 1) {
      out_.append("NCHAR ");
    } else if (p_ > begin_ && isIdentCont(static_cast<unsigned char>(p_[-1]))) {
      out_.push_back(' ');  // `date'...'` must not become the identifier `dateE`
    }
    out_.push_back('E');
    if (edits_ != nullptr)
      edits_->push_back({editBegin, out_.size() - outStart_, static_cast<std::size_t>(quote - begin_)});
    p_ = quote;
    copyTo(end);
  }

  // `$1` and the like, a dollar-quoted body `$tag$...$tag$`, or a lone `$`.
  void dollar() {
    if (isDigit(at(1))) {
      const char* q = p_ + 1;
      while (q < end_ && isDigit(static_cast<unsigned char>(*q))) ++q;
      return copyTo(q);
    }
    const char* q = p_ + 1;
    if (q < end_ && isIdentStart(static_cast<unsigned char>(*q))) {
      ++q;
      while (q < end_ && *q != '$' && isIdentCont(static_cast<unsigned char>(*q))) ++q;
    }
    if (q >= end_ || *q != '$') return copyTo(p_ + 1);
    const std::string_view tag(p_, static_cast<std::size_t>(q + 1 - p_));
    const std::string_view rest(q + 1, static_cast<std::size_t>(end_ - q - 1));
    const std::size_t close = rest.find(tag);
    copyTo(close == std::string_view::npos ? end_ : q + 1 + close + tag.size());
  }

  // Where the literal whose opening quote is at `quote` ends (past its closing
  // quote and any continuation segments); sets terminated_.
  const char* literalEnd(const char* quote, Body body) {
    const char* q = quote + 1;
    for (;;) {
      q = segmentEnd(q, body);
      if (!terminated_) return end_;
      const char* next = continuation(q);
      if (!next) return q;
      q = next + 1;
    }
  }

  // Past the quote that closes a segment whose body starts at q.
  const char* segmentEnd(const char* q, Body body) {
    while (q < end_) {
      const char c = *q;
      if (c == '\\' && body == Body::Escaping) {
        if (q + 1 >= end_) break;
        q += 2;
      } else if (c == '\'') {
        if (body != Body::Bits && q + 1 < end_ && q[1] == '\'') {
          q += 2;
        } else {
          terminated_ = true;
          return q + 1;
        }
      } else {
        ++q;
      }
    }
    terminated_ = false;
    return end_;
  }

  // After a closing quote at q - 1: a literal goes on when white space holding
  // a newline (comments allowed) leads to another quote. Answers that quote.
  const char* continuation(const char* q) const {
    bool newline = false;
    while (q < end_) {
      const unsigned char c = static_cast<unsigned char>(*q);
      if (c == '-' && q + 1 < end_ && q[1] == '-') {
        q = lineCommentEnd(q);
      } else if (isNewline(c)) {
        newline = true;
        ++q;
      } else if (isHorizontalSpace(c) || (newline && isSpace(c))) {
        ++q;
      } else {
        break;
      }
    }
    return newline && q < end_ && *q == '\'' ? q : nullptr;
  }

  const char* quotedIdentifierEnd(const char* quote) const {
    const char* q = quote + 1;
    while (q < end_) {
      if (*q == '"') {
        if (q + 1 < end_ && q[1] == '"') {
          q += 2;
          continue;
        }
        return q + 1;
      }
      ++q;
    }
    return end_;
  }

  const char* lineCommentEnd(const char* q) const {
    while (q < end_ && !isNewline(static_cast<unsigned char>(*q))) ++q;
    return q;
  }

  // Block comments nest.
  const char* blockCommentEnd(const char* q) const {
    int depth = 0;
    while (q < end_) {
      if (q[0] == '/' && q + 1 < end_ && q[1] == '*') {
        ++depth;
        q += 2;
      } else if (q[0] == '*' && q + 1 < end_ && q[1] == '/') {
        q += 2;
        if (--depth == 0) return q;
      } else {
        ++q;
      }
    }
    return end_;
  }

  // Digits (with the underscores newer servers allow), a fraction, an
  // exponent with digits. An `e` with no digits after it is left to start the
  // next token, as older servers read `1e'x'`.
  const char* numberEnd(const char* q) const {
    auto digits = [this](const char* r) {
      while (r < end_ && (isDigit(static_cast<unsigned char>(*r)) || *r == '_')) ++r;
      return r;
    };
    q = digits(q);
    if (q < end_ && *q == '.' && !(q + 1 < end_ && q[1] == '.')) q = digits(q + 1);
    if (q < end_ && (*q == 'e' || *q == 'E')) {
      const char* r = q + 1;
      if (r < end_ && (*r == '+' || *r == '-')) ++r;
      if (r < end_ && isDigit(static_cast<unsigned char>(*r))) q = digits(r);
    }
    return q;
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  std::string& out_;
  std::size_t outStart_;   // out_'s size before this text
  RewriteEdits* edits_;
  bool terminated_ = false;
};

bool isCharacterStart(unsigned char c) { return (c & 0xC0) != 0x80; }

}  // namespace

void appendRewrittenLiterals(std::string_view text, std::string& out, RewriteEdits* edits) {
  out.reserve(out.size() + text.size() + text.size() / 8 + 16);
  Rewriter(text, out, edits).run();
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
