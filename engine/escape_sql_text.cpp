// escapeSQLText on the linear text builder.
#include "engine/escape_sql_text.h"

#include <cstdlib>
#include <cstring>

#include "engine/sql_escape.h"
#include "text/string_record.h"
#include "text/text_builder.h"

namespace plugin {

namespace {

// What literalEscapeFor writes for each byte, with its length (1 and none for
// a byte that stands for itself), looked up without a call per byte.
struct Replacements {
  const char* text[256];
  size_t length[256];
  Replacements() {
    for (int b = 0; b < 256; ++b) {
      text[b] = literalEscapeFor(static_cast<unsigned char>(b));
      length[b] = text[b] != nullptr ? std::strlen(text[b]) : 1;
    }
  }
};

}  // namespace

EncodedString escapeSQLText(const char* bytes, int32_t n) {
  static const Replacements replacements;
  const unsigned char* in = reinterpret_cast<const unsigned char*>(bytes);
  // The escaped bytes are laid out in one block of their exact size, then
  // handed to the builder at once: appendBytes takes them as appendByte of
  // each would, so the tag is the one byte-wise building gives.
  size_t size = 0;
  for (int32_t i = 0; i < n; ++i) size += replacements.length[in[i]];
  TextBuilder builder;
  // Too long a result, or no memory for the block, ends as the builder ends
  // when its storage fails: the empty string.
  char* out = size <= static_cast<size_t>(MaxTextLength) ? static_cast<char*>(std::malloc(size + 1))
                                                        : nullptr;
  if (out != nullptr) {
    char* at = out;
    for (int32_t i = 0; i < n; ++i) {
      const char* replacement = replacements.text[in[i]];
      if (replacement == nullptr) {
        *at++ = static_cast<char>(in[i]);
      } else {
        std::memcpy(at, replacement, replacements.length[in[i]]);
        at += replacements.length[in[i]];
      }
    }
    builder.appendBytes(out, size);
    std::free(out);
  }
  EncodedString escaped = builder.finish();
  // The chain this replaces opens a backslash or quote replacement with an
  // append to the empty string, which tags the result EncUnknown from then
  // on; the zero byte's replacement is appended as an EncAscii string and
  // keeps EncAscii. The builder already follows every later step.
  if (n > 0 && (bytes[0] == '\\' || bytes[0] == '\'' || bytes[0] == '"'))
    escaped.setEncoding(EncUnknown);
  return escaped;
}

}  // namespace plugin
