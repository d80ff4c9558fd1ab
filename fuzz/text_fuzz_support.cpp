// Encoding tags for the text fuzz targets and the string check.
#include "fuzz/text_fuzz_support.h"

#include "fuzz/fuzz_support.h"

namespace fuzzsupport {

namespace {

const plugin::TextEncoding interestingTags[] = {
    plugin::EncUnknown, plugin::EncAscii, plugin::EncUtf8, plugin::EncUtf16,
    0x0101,      // UTF-16 family, other byte orders
    0x0103,
    0x0500,      // Windows-1252
    0x0501,      // Windows-1250
    0x0420,      // Shift_JIS
    0x0A01,      // Shift_JIS, Mac flavour
    0x0820,      // ISO-2022-JP, through the Japanese converters
    0x0920,      // EUC-JP, through the Japanese converters
    0x0421,      // GBK
    0x0422,      // Korean
    0x0423,      // Big5
    0x0000,      // Mac Roman
    0x0C01,      // EBCDIC
    0x0201,      // ISO-8859-1
    0x0206,      // Arabic
    0xFFFF03A4,  // code page 932 named directly
    0xFFFFFDE9,  // code page 65001 named directly
    0xFFFF04B0,  // code page 1200 named directly
    0xFFFF0000,  // code page 0 named directly
    0xFFFFFFFF,
    0x01FF,      // the end of the UTF-16 range
    0x1234,      // no code page
};

}  // namespace

plugin::TextEncoding takeTag(const uint8_t* data, size_t size, size_t& pos) {
  if (pos >= size) return plugin::EncUnknown;
  uint8_t pick = data[pos++];
  if ((pick & 0x80) != 0 && pos + 4 <= size) {
    plugin::TextEncoding raw = (plugin::TextEncoding(data[pos]) << 24) |
                               (plugin::TextEncoding(data[pos + 1]) << 16) |
                               (plugin::TextEncoding(data[pos + 2]) << 8) | data[pos + 3];
    pos += 4;
    return raw;
  }
  return interestingTags[pick % (sizeof interestingTags / sizeof interestingTags[0])];
}

void checkString(const plugin::EncodedString& s) {
  require(s.length() >= 0, "length not negative");
  const char* text = s.text();
  touch(text, static_cast<size_t>(s.length()));
  require(text[s.length()] == 0, "text zero-terminated after its length");
}

}  // namespace fuzzsupport
