// Escaping control bytes of server text for a terminal.
#include "shell/terminal_text.h"

#include "shell/utf8.h"

namespace pgshell {

namespace {
// Copies text while turning control bytes and malformed UTF-8 into visible \xNN escapes.
// terminalText walks the input by sequence: ASCII bytes are judged alone, and longer sequences are
// measured by utf8SequenceLength, then either copied whole or escaped byte by byte.
void appendEscape(std::string& out, unsigned char byte) {
  static const char digits[] = "0123456789abcdef";
  out += "\\x";
  // High half first: 0x1B gives digits 1 and b, so \x1b.
  out += digits[byte >> 4];
  out += digits[byte & 0x0F];
}

constexpr unsigned char deleteByte = 0x7F;
constexpr unsigned char c1Lead = 0xC2;  // U+0080..U+00BF start with this byte
constexpr unsigned char c1Last = 0x9F;  // ... and U+009F is the last C1 control
}  // namespace

std::string terminalText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    unsigned char byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      bool control = (byte < 0x20 && byte != '\n' && byte != '\t') || byte == deleteByte;
      if (control) appendEscape(out, byte);
      else out += static_cast<char>(byte);
      ++pos;
      continue;
    }
    size_t length = utf8SequenceLength(text, pos);
    bool c1 = length == 2 && byte == c1Lead && static_cast<unsigned char>(text[pos + 1]) <= c1Last;
    if (length == 0 || c1) {
      size_t count = length == 0 ? 1 : length;
      for (size_t i = 0; i < count; ++i)
        appendEscape(out, static_cast<unsigned char>(text[pos + i]));
      pos += count;
      continue;
    }
    out.append(text.substr(pos, length));
    pos += length;
  }
  return out;
}

}  // namespace pgshell
