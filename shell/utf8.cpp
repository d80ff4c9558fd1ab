// UTF-8 checks, terminal escapes and display widths.
#include "shell/utf8.h"

#include "shell/char_width.h"

namespace pgshell {

// Walks text one UTF-8 sequence at a time to validate it, make control bytes visible and count
// terminal columns. utf8SequenceLength is the base of the other public functions: they step by its
// answer, and each handles 0, a malformed byte, in its own way. displayText answers valid UTF-8,
// which is what displayWidth expects.
size_t utf8SequenceLength(std::string_view text, size_t pos) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char first = byte(pos);
  if (first < 0x80) return 1;
  size_t length;
  unsigned int codePoint;
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
    codePoint = first & 0x1F;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    codePoint = first & 0x0F;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    codePoint = first & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as malformed, and the check keeps the loop
  // below within bounds.
  if (pos + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    unsigned char next = byte(pos + i);
    if ((next & 0xC0) != 0x80) return 0;
    // Each following byte adds six bits: C3 A9 starts as 3 and becomes (3 << 6) | 0x29 = 0xE9.
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  // Shortest form only, no surrogates, nothing past U+10FFFF.
  if (length == 3 && codePoint < 0x800) return 0;
  if (length == 4 && (codePoint < 0x10000 || codePoint > 0x10FFFF)) return 0;
  if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return 0;
  return length;
}

bool isValidUtf8(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    size_t length = utf8SequenceLength(text, pos);
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

namespace {
// A byte as \\xNN: a control in upper-case digits, as psql shows one in a
// value, a byte outside UTF-8 in lower case.
void appendHexEscape(std::string& out, unsigned char byte, bool upper = false) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  out += "\\x";
  out += digits[byte >> 4];
  out += digits[byte & 0x0F];
}

unsigned int decode(std::string_view text, size_t pos, size_t length) {
  unsigned char first = static_cast<unsigned char>(text[pos]);
  if (length == 1) return first;
  // The mask keeps the lead byte's payload bits: 0x1F for length 2, 0x0F for 3 and 0x07 for 4. The
  // caller has already settled the length; nothing is checked here.
  unsigned int codePoint = first & (0xFF >> (length + 1));
  for (size_t i = 1; i < length; ++i) {
    codePoint = (codePoint << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
  }
  return codePoint;
}
}  // namespace

std::string displayText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    unsigned char byte = static_cast<unsigned char>(text[pos]);
    size_t length = utf8SequenceLength(text, pos);
    if (length == 0) {
      appendHexEscape(out, byte);
      ++pos;
      continue;
    }
    if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      appendHexEscape(out, byte, true);
    } else {
      out.append(text.substr(pos, length));
    }
    pos += length;
  }
  return out;
}

size_t displayWidth(std::string_view text) {
  size_t width = 0;
  for (size_t pos = 0; pos < text.size();) {
    size_t length = utf8SequenceLength(text, pos);
    // A malformed byte is taken as a character of its own, so the loop always advances.
    if (length == 0) length = 1;
    unsigned int codePoint = decode(text, pos, length);
    // ASCII counts as one column without a lookup.
    int columns = codePoint < 0x80 ? 1 : charColumns(codePoint);
    // A locale that does not know the character (the C locale) answers -1.
    width += columns < 0 ? 1 : static_cast<size_t>(columns);
    pos += length;
  }
  return width;
}

}  // namespace pgshell
