// The two meanings of a plain literal and the rules by which a session's SET,
// RESET, reports and transaction ends move a connection between them.
#include "sql/string_literals.h"

#include <cstddef>
#include <string>

namespace pgsql {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool sameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool isWordChar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c >= 0x80;
}

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The few tokens a setting statement is made of: words (a quoted name keeps
// its quotes off), simple quoted values, '=' and ';'. Anything else ends the
// reading as "not such a statement".
class Tokens {
 public:
  enum class Kind { end, word, quoted, equals, semicolon, other };
  struct Token {
    Kind kind = Kind::end;
    std::string_view text;
  };

  explicit Tokens(std::string_view text) : text_(text) {}

  Token next() {
    skipBlanksAndComments();
    if (at_ >= text_.size()) return {};
    const char c = text_[at_];
    if (c == '=') return single(Kind::equals);
    if (c == ';') return single(Kind::semicolon);
    if (c == '"' || c == '\'') return quoted(c);
    if (isWordChar(static_cast<unsigned char>(c))) {
      const std::size_t from = at_;
      while (at_ < text_.size() && isWordChar(static_cast<unsigned char>(text_[at_]))) ++at_;
      return {Kind::word, text_.substr(from, at_ - from)};
    }
    return single(Kind::other);
  }

 private:
  Token single(Kind kind) { return {kind, text_.substr(at_++, 1)}; }

  // A quoted name or value without quotes or backslashes inside: the forms a
  // setting statement is written in. Any other is "other".
  Token quoted(char quote) {
    const std::size_t from = ++at_;
    while (at_ < text_.size() && text_[at_] != quote && text_[at_] != '\\') ++at_;
    if (at_ >= text_.size() || text_[at_] != quote) return {Kind::other, {}};
    const std::string_view inside = text_.substr(from, at_ - from);
    ++at_;
    if (at_ < text_.size() && text_[at_] == quote) return {Kind::other, {}};
    return {quote == '"' ? Kind::word : Kind::quoted, inside};
  }

  void skipBlanksAndComments() {
    for (;;) {
      while (at_ < text_.size() && isBlank(text_[at_])) ++at_;
      if (text_.compare(at_, 2, "--") == 0) {
        while (at_ < text_.size() && text_[at_] != '\n' && text_[at_] != '\r') ++at_;
        continue;
      }
      if (text_.compare(at_, 2, "/*") == 0) {
        int depth = 0;
        while (at_ < text_.size()) {
          if (text_.compare(at_, 2, "/*") == 0) {
            ++depth;
            at_ += 2;
          } else if (text_.compare(at_, 2, "*/") == 0) {
            at_ += 2;
            if (--depth == 0) break;
          } else {
            ++at_;
          }
        }
        continue;
      }
      return;
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

constexpr std::string_view settingName = "standard_conforming_strings";

bool isWord(const Tokens::Token& t, std::string_view word) {
  return t.kind == Tokens::Kind::word && sameWord(t.text, word);
}

// Nothing but an optional ';' up to the end.
bool endsHere(Tokens& tokens) {
  Tokens::Token t = tokens.next();
  if (t.kind == Tokens::Kind::semicolon) t = tokens.next();
  return t.kind == Tokens::Kind::end;
}

SettingStatement resetStatement(Tokens& tokens) {
  const Tokens::Token what = tokens.next();
  if (!isWord(what, settingName) && !isWord(what, "all")) return {};
  if (!endsHere(tokens)) return {};
  return {SettingStatement::Kind::reset, false, false};
}

SettingStatement setStatement(Tokens& tokens) {
  SettingStatement out;
  Tokens::Token t = tokens.next();
  if (isWord(t, "session") || isWord(t, "local")) {
    out.local = isWord(t, "local");
    t = tokens.next();
  }
  if (!isWord(t, settingName)) return {};
  t = tokens.next();
  if (!isWord(t, "to") && t.kind != Tokens::Kind::equals) return {};
  const Tokens::Token value = tokens.next();
  if (!endsHere(tokens)) return {};
  if (isWord(value, "default")) {
    out.kind = SettingStatement::Kind::reset;
    return out;
  }
  if (value.kind != Tokens::Kind::word && value.kind != Tokens::Kind::quoted) return {};
  if (!parseSettingBoolean(value.text, &out.value)) return {};
  out.kind = SettingStatement::Kind::set;
  return out;
}

}  // namespace

bool parseStringLiterals(std::string_view word, StringLiterals* out) {
  if (sameWord(word, "standard")) {
    *out = StringLiterals::standard;
    return true;
  }
  if (sameWord(word, "backslash")) {
    *out = StringLiterals::backslash;
    return true;
  }
  return false;
}

const char* stringLiteralsName(StringLiterals meaning) {
  return meaning == StringLiterals::standard ? "standard" : "backslash";
}

bool parseSettingBoolean(std::string_view text, bool* value) {
  // A prefix of at least `least` bytes of `word`.
  auto prefixOf = [&text](std::string_view word, std::size_t least) {
    return text.size() >= least && text.size() <= word.size() &&
           sameWord(text, word.substr(0, text.size()));
  };
  if (prefixOf("true", 1) || prefixOf("yes", 1) || prefixOf("on", 2) || text == "1") {
    *value = true;
    return true;
  }
  if (prefixOf("false", 1) || prefixOf("no", 1) || prefixOf("off", 2) || text == "0") {
    *value = false;
    return true;
  }
  return false;
}

SettingStatement settingStatementOf(std::string_view text) {
  Tokens tokens(text);
  const Tokens::Token first = tokens.next();
  if (isWord(first, "set")) return setStatement(tokens);
  if (isWord(first, "reset")) return resetStatement(tokens);
  if (isWord(first, "discard")) {
    if (!isWord(tokens.next(), "all") || !endsHere(tokens)) return {};
    return {SettingStatement::Kind::reset, false, false};
  }
  return {};
}

LiteralMeaning LiteralMeaning::startingIn(StringLiterals meaning) {
  LiteralMeaning m;
  m.start = meaning;
  m.now = meaning;
  return m;
}

void LiteralMeaning::loginReport(std::string_view value) {
  bool on = true;
  if (!parseSettingBoolean(value, &on)) return;
  serverOn = on;
  if (!on) now = StringLiterals::backslash;
}

void LiteralMeaning::beforeText(std::string_view text) {
  pending = settingStatementOf(text);
  reported = false;
}

void LiteralMeaning::report(std::string_view value) {
  bool on = true;
  if (!parseSettingBoolean(value, &on)) return;
  serverOn = on;
  reported = true;
}

void LiteralMeaning::afterText(bool ok, Transaction after, bool committed) {
  const StringLiterals before = now;
  SettingStatement said = ok ? pending : SettingStatement{};
  // SET LOCAL outside a transaction block changes nothing (the server warns).
  if (said.kind == SettingStatement::Kind::set && said.local && after == Transaction::idle &&
      !undoable)
    said = {};
  const StringLiterals matching = serverOn ? StringLiterals::standard : StringLiterals::backslash;
  if (said.kind == SettingStatement::Kind::set) {
    // From 14 on the server reports a setting only when its value changes, so
    // a SET to the value it has is known from the text alone.
    if (!reported) serverOn = said.value;
    now = serverOn ? StringLiterals::standard : StringLiterals::backslash;
  } else if (said.kind == SettingStatement::Kind::reset) {
    now = serverOn ? start : StringLiterals::backslash;
  } else if (reported) {
    now = matching;
  }
  pending = {};
  reported = false;

  if (after == Transaction::open) {
    if (now != before) {
      if (!undoable) {
        undoable = true;
        undoLocalOnly = true;
        undoTo = before;
      }
      undoLocalOnly = undoLocalOnly && said.kind == SettingStatement::Kind::set && said.local;
    }
    return;
  }
  // The transaction block ended with this text: what it changed for itself alone goes.
  if (undoable && (undoLocalOnly || !committed)) now = undoTo;
  undoable = false;
}

}  // namespace pgsql
