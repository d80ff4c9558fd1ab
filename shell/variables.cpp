// Interpolation of variables into commands.
#include "shell/variables.h"

#include <cctype>

#include "shell/text_util.h"

namespace pgshell {

namespace {
// Bytes from 0x80 up count as name bytes, so a UTF-8 name is taken whole. The cast comes first
// because std::isalnum is undefined for negative char values.
bool isNameByte(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '_' || u >= 0x80;
}

// A literal the server reads back as `value` whatever its settings: the E''
// form with quotes and backslashes doubled.
std::string quotedLiteral(const std::string& value) {
  // For example, it's becomes E'it''s' and a\b becomes E'a\\b'.
  std::string out = "E'";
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

// The end of the dollar-quote tag ("$$" or "$tag$") at `pos`, or npos.
size_t dollarTagEnd(std::string_view text, size_t pos) {
  // For "$tag$" at 0, i stops at 4 and the answer is 5, the first byte of the body.
  size_t i = pos + 1;
  while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_')) ++i;
  if (i < text.size() && text[i] == '$') return i + 1;
  return std::string_view::npos;
}
}  // namespace

std::string interpolate(std::string_view text, const Variables& variables) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\'' || c == '"') {
      // Copy the quoted part whole; a doubled quote stays inside it.
      size_t end = i + 1;
      while (end < text.size()) {
        if (text[end] == c) {
          if (end + 1 < text.size() && text[end + 1] == c) {
            end += 2;
            continue;
          }
          break;
        }
        // The pggate session reads backslash escapes in literals.
        if (c == '\'' && text[end] == '\\' && end + 1 < text.size()) ++end;
        ++end;
      }
      // An unterminated quote takes the rest of the text, so nothing behind it is interpolated.
      end = end < text.size() ? end + 1 : text.size();
      out.append(text.substr(i, end - i));
      i = end;
      continue;
    }
    if (c == '$') {
      size_t tagEnd = dollarTagEnd(text, i);
      if (tagEnd != std::string_view::npos) {
        std::string_view tag = text.substr(i, tagEnd - i);
        // Only the identical tag closes the body, so one opened by $a$ may hold $$. Without a
        // closing tag the rest is copied unchanged.
        size_t close = text.find(tag, tagEnd);
        size_t end = close == std::string_view::npos ? text.size() : close + tag.size();
        out.append(text.substr(i, end - i));
        i = end;
        continue;
      }
    }
    if (c == ':' && i + 1 < text.size()) {
      if (text[i + 1] == ':') {
        // Both colons are consumed together; otherwise the second one in x::int would start a
        // lookup of the variable int.
        out += "::";
        i += 2;
        continue;
      }
      char quote = text[i + 1];
      if (quote == '\'' || quote == '"') {
        size_t close = text.find(quote, i + 2);
        // When the closing quote or the variable is missing, only the colon is copied below; the
        // next turn then copies the quoted part as ordinary quoted text.
        if (close != std::string_view::npos) {
          auto found = variables.find(std::string(text.substr(i + 2, close - i - 2)));
          if (found != variables.end()) {
            out += quote == '\'' ? quotedLiteral(found->second) : quotedIdentifier(found->second);
            i = close + 1;
            continue;
          }
        }
      } else if (isNameByte(quote)) {
        size_t end = i + 1;
        while (end < text.size() && isNameByte(text[end])) ++end;
        auto found = variables.find(std::string(text.substr(i + 1, end - i - 1)));
        if (found != variables.end()) {
          // The value goes in raw and is not scanned again: with a set to ":b", :a yields ":b"
          // even when b is set.
          out += found->second;
          i = end;
          continue;
        }
      }
    }
    out += c;
    ++i;
  }
  return out;
}

bool isOnValue(const std::string& value) {
  return value.empty() || equalsNoCase(value, "on") || equalsNoCase(value, "true") || equalsNoCase(value, "yes") ||
         value == "1";
}

}  // namespace pgshell
