// Text conversion figures: 1 MB between UTF-8, 1252 and UTF-16, the Japanese
// converters, and byte-wise building, each beside a copy-and-scan of the same bytes.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "text/encoded_string.h"
#include "text/japanese.h"
#include "text/text_builder.h"
#include "text/text_encoding.h"

namespace {

using plugin::EncodedString;
using plugin::TextEncoding;

constexpr TextEncoding Latin1 = 0x0500;
constexpr TextEncoding ShiftJis = 0x0A01;
constexpr size_t OneMegabyte = 1 << 20;

EncodedString make(const std::string& bytes, TextEncoding tag) {
  EncodedString s;
  s.setBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
  s.setEncoding(tag);
  return s;
}

std::string bytesOf(const EncodedString& s) { return std::string(s.text(), static_cast<size_t>(s.length())); }

// Best of a few runs, in seconds.
double bestTime(const std::function<void()>& work, int runs) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    work();
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (took.count() < best) best = took.count();
  }
  return best;
}

volatile unsigned sink;

// The floor: copy the input once and read every byte of the copy.
double floorTime(const std::string& input) {
  std::vector<char> copy(input.size());
  return bestTime([&] {
    std::memcpy(copy.data(), input.data(), input.size());
    unsigned sum = 0;
    for (char c : copy) sum += static_cast<unsigned char>(c);
    sink = sum;
  }, 9);
}

void row(const char* operation, const std::string& input, const std::function<EncodedString()>& convert,
         int runs = 5) {
  size_t outSize = 0;
  double seconds = bestTime([&] { outSize = static_cast<size_t>(convert().length()); }, runs);
  double floor = floorTime(input);
  double mb = input.size() / 1e6;
  std::printf("%-34s %9zu %9zu %10.2f %9.1f %10.3f %9.0f\n", operation, input.size(), outSize,
              seconds * 1e3, mb / seconds, floor * 1e3, mb / floor);
}

// About 1 MB of Latin text with accented letters, in UTF-8.
std::string latinUtf8() {
  std::string text;
  while (text.size() < OneMegabyte) text += "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln, caf\xC3\xA9 cr\xC3\xA8me \xE2\x82\xAC 5; ";
  return text;
}

// About 1 MB of Japanese prose (kanji, kana, half-width katakana, ASCII, line breaks) in 932.
std::string japaneseShiftJis() {
  const std::vector<uint16_t> units = {0x65E5, 0x672C, 0x8A9E, 0x306E, 0x30C6, 0x30AD, 0x30B9,
                                       0x30C8, 0x3001, 0xFF76, 0xFF80, 0xFF76, 0xFF85, ' ', 'a',
                                       'b', 'c', 0x3002, '\r', '\n'};
  char bytes[64];
  int n = platform::WideCharToMultiByte(932, 0, units.data(), static_cast<int>(units.size()),
                                        bytes, sizeof bytes, nullptr, nullptr);
  std::string piece(bytes, static_cast<size_t>(n));
  std::string text;
  while (text.size() < OneMegabyte) text += piece;
  return text;
}

// Byte-wise growth the old way: one concatByte, and so one whole copy, per byte.
EncodedString concatByteChain(const std::string& input) {
  EncodedString out;
  for (char c : input) out = out.concatByte(static_cast<unsigned char>(c));
  return out;
}

EncodedString builderRun(const std::string& input) {
  plugin::TextBuilder builder;
  for (char c : input) builder.appendByte(static_cast<unsigned char>(c));
  return builder.finish();
}

}  // namespace

int main(int argc, char** argv) {
  // --slow adds the 1 MB concatByte chain (tens of seconds).
  bool slow = argc > 1 && std::strcmp(argv[1], "--slow") == 0;
  std::printf("%-34s %9s %9s %10s %9s %10s %9s\n", "operation", "in bytes", "out bytes", "time ms",
              "MB/s", "floor ms", "floor MB/s");

  const std::string utf8 = latinUtf8();
  const EncodedString utf8String = make(utf8, plugin::EncUtf8);
  const EncodedString latin = plugin::convertText(utf8String, plugin::EncUtf8, Latin1);
  const EncodedString utf16 = plugin::convertText(utf8String, plugin::EncUtf8, plugin::EncUtf16);
  row("UTF-8 -> 1252", utf8, [&] { return plugin::convertText(utf8String, plugin::EncUtf8, Latin1); });
  row("1252 -> UTF-8", bytesOf(latin), [&] { return plugin::convertText(latin, Latin1, plugin::EncUtf8); });
  row("1252 -> UTF-16", bytesOf(latin), [&] { return plugin::convertText(latin, Latin1, plugin::EncUtf16); });
  row("UTF-16 -> 1252", bytesOf(utf16), [&] { return plugin::convertText(utf16, plugin::EncUtf16, Latin1); });
  row("UTF-8 -> UTF-16", utf8, [&] { return plugin::convertText(utf8String, plugin::EncUtf8, plugin::EncUtf16); });
  row("UTF-16 -> UTF-8", bytesOf(utf16), [&] { return plugin::convertText(utf16, plugin::EncUtf16, plugin::EncUtf8); });

  const std::string sjis = japaneseShiftJis();
  const EncodedString sjisString = make(sjis, ShiftJis);
  const EncodedString euc = plugin::shiftJisToEucJp(sjisString);
  const EncodedString iso = plugin::shiftJisToIso2022Jp(sjisString);
  row("Shift_JIS -> EUC-JP", sjis, [&] { return plugin::shiftJisToEucJp(sjisString); });
  row("Shift_JIS -> ISO-2022-JP", sjis, [&] { return plugin::shiftJisToIso2022Jp(sjisString); });
  row("EUC-JP -> Shift_JIS", bytesOf(euc), [&] { return plugin::eucJpToShiftJis(euc); });
  row("ISO-2022-JP -> Shift_JIS", bytesOf(iso), [&] { return plugin::iso2022JpToShiftJis(iso); });
  row("Shift_JIS -> UTF-8 (cp 932)", sjis, [&] { return plugin::convertText(sjisString, ShiftJis, plugin::EncUtf8); });

  // Byte-wise growth: the concatByte chain is quadratic, so by default it runs
  // on small sizes only; its 1 MB time is about (1 MB / size)^2 times the figure.
  for (size_t size : {16u << 10, 64u << 10, 256u << 10}) {
    std::string bytes = sjis.substr(0, size);
    std::string label = "concatByte chain " + std::to_string(size >> 10) + " KB";
    row(label.c_str(), bytes, [&] { return concatByteChain(bytes); }, 1);
    label = "TextBuilder " + std::to_string(size >> 10) + " KB";
    row(label.c_str(), bytes, [&] { return builderRun(bytes); });
  }
  row("TextBuilder 1 MB", sjis, [&] { return builderRun(sjis); });
  if (slow) row("concatByte chain 1 MB", sjis, [&] { return concatByteChain(sjis); }, 1);
  return 0;
}
