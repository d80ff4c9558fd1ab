// Interpolation of variables into commands.
#include "shell/variables.h"

#include <cctype>

#include "shell/text_util.h"
#include "sql/lexer.h"

namespace pgshell {

namespace {
// Bytes from 0x80 up count as name bytes, so a UTF-8 name is taken whole. The cast comes first
// because std::isalnum is undefined for negative char values.
bool isNameByte(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '_' || u >= 0x80;
}

// A literal the server reads back as `value` whatever its settings: quotes
// doubled, and a value with a backslash in the E'' form with backslashes
// doubled too (after a blank, so that it never joins a word before it), as
// psql writes one.
std::string quotedLiteral(const std::string& value) {
  const bool backslash = value.find('\\') != std::string::npos;
  std::string out = backslash ? " E'" : "'";
  for (char c : value) {
    if (c == '\'' || c == '\\') out += c;
    out += c;
  }
  return out + "'";
}

std::string quotedIdentifier(const std::string& value) {
  std::string out = "\"";
  for (char c : value) {
    if (c == '"') out += c;
    out += c;
  }
  return out + "\"";
}

// A word of the arguments' syntax (with escapes) that reads back as `value`:
// as it is when nothing in it is special there, else a quoted run.
std::string argumentRun(const std::string& value) {
  if (!value.empty() && value.find_first_of(" \t\n\r'\"`\\") == std::string::npos) return value;
  std::string out = "'";
  for (char c : value) {
    if (c == '\'' || c == '\\') out += c == '\'' ? '\'' : '\\';
    out += c;
  }
  return out + "'";
}

}  // namespace

namespace {
// interpolate() into `out`; with no `out`, only whether anything would change
// (answered at the first change).
bool interpolateInto(std::string_view text, const Variables& variables, pgsql::PlainLiterals plain,
                     bool asArguments, std::string* into) {
  std::string ignored;
  std::string& out = into ? *into : ignored;
  bool changed = false;
  auto put = [&](std::string value) {
    changed = true;
    return asArguments ? argumentRun(value) : value;
  };
  if (into) out.reserve(text.size());
  // Only a ':' the lexer reads as code starts a variable: literals, quoted
  // names, dollar quotes and comments are copied whole, as psql leaves them.
  pgsql::Lexer lexer(text, plain);
  pgsql::Token token;
  while (lexer.next(token)) {
    const size_t i = token.begin;
    if (!into && changed) return true;
    if (token.kind != pgsql::TokenKind::Other || text[i] != ':' || i + 1 >= text.size()) {
      if (into) out.append(text.substr(i, token.end - i));
      continue;
    }
    const char next = text[i + 1];
    if (next == ':') {
      out += "::";
      lexer.seek(i + 2);
      continue;
    }
    if (next == '\'' || next == '"') {
      const size_t close = text.find(next, i + 2);
      if (close != std::string_view::npos) {
        auto found = variables.find(std::string(text.substr(i + 2, close - i - 2)));
        if (found != variables.end()) {
          out += put(next == '\'' ? quotedLiteral(found->second) : quotedIdentifier(found->second));
          lexer.seek(close + 1);
          continue;
        }
        // Not set: it stays as written, also among a meta-command's words.
        if (asArguments) {
          out += put(std::string(text.substr(i, close + 1 - i)));
          lexer.seek(close + 1);
          continue;
        }
      }
    } else if (next == '{' && i + 2 < text.size() && text[i + 2] == '?') {
      // :{?NAME}: whether the variable is set, as TRUE or FALSE.
      const size_t close = text.find('}', i + 3);
      if (close != std::string_view::npos) {
        const bool set = variables.count(std::string(text.substr(i + 3, close - i - 3))) > 0;
        out += put(set ? "TRUE" : "FALSE");
        lexer.seek(close + 1);
        continue;
      }
    } else if (isNameByte(next)) {
      size_t end = i + 1;
      while (end < text.size() && isNameByte(text[end])) ++end;
      auto found = variables.find(std::string(text.substr(i + 1, end - i - 1)));
      if (found != variables.end()) {
        out += put(found->second);
        lexer.seek(end);
        continue;
      }
    }
    out += ':';
  }
  return changed;
}
}  // namespace

std::string interpolate(std::string_view text, const Variables& variables,
                        pgsql::PlainLiterals plain, bool asArguments) {
  std::string out;
  interpolateInto(text, variables, plain, asArguments, &out);
  return out;
}

bool fillsVariables(std::string_view text, const Variables& variables, pgsql::PlainLiterals plain,
                    bool asArguments) {
  return interpolateInto(text, variables, plain, asArguments, nullptr);
}

bool isOnValue(const std::string& value) {
  return value.empty() || equalsNoCase(value, "on") || equalsNoCase(value, "true") ||
         equalsNoCase(value, "yes") || value == "1";
}

}  // namespace pgshell
