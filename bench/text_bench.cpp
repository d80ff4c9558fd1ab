// Text figures: escaping 1 MB for a quoted literal, 1 MB between UTF-8, 1252
// and UTF-16, the Japanese converters, and byte-wise building, each beside a
// copy-and-scan of the same bytes (median of several runs, min..max), and each
// also on 4 MB, to show the time grows linearly with the size.
//
//   text_bench [--quick] [--slow] [--only WORD]
//
// --only runs just the operations whose name holds WORD (for profiling one).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "engine/encoded_literal.h"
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

using Operation = std::function<EncodedString(const EncodedString&)>;

volatile unsigned sink;
int runs = 7;
bench::Table* table = nullptr;
std::string only;   // run only operations whose name holds this

// The floor: copy the input once and read every byte of the copy.
void copyAndScan(const std::string& input, std::vector<char>& copy) {
  std::memcpy(copy.data(), input.data(), input.size());
  unsigned sum = 0;
  for (char c : copy) sum += static_cast<unsigned char>(c);
  sink = sum;
}

// The operation and its floor timed in turn, run after run, so that both see
// the machine in the same state: a ratio is then of figures taken together.
struct Timing {
  bench::Spread op, floor;
};
Timing timeWithFloor(const EncodedString& input, const Operation& op, int times, size_t* outSize) {
  const std::string bytes(input.text(), static_cast<size_t>(input.length()));
  std::vector<char> copy(bytes.size());
  std::vector<double> opSamples, floorSamples;
  for (int i = 0; i < times; ++i) {
    double start = bench::nowSeconds();
    *outSize = static_cast<size_t>(op(input).length());
    double middle = bench::nowSeconds();
    copyAndScan(bytes, copy);
    opSamples.push_back(middle - start);
    floorSamples.push_back(bench::nowSeconds() - middle);
  }
  return {bench::spreadOf(opSamples), bench::spreadOf(floorSamples)};
}

// One table row: the operation on the input and on the input four times over.
void row(const char* operation, const std::string& input, TextEncoding tag, const Operation& op,
         int times = -1) {
  if (!only.empty() && std::string(operation).find(only) == std::string::npos) return;
  if (times < 0) times = runs;
  EncodedString one = make(input, tag);
  EncodedString four = make(input + input + input + input, tag);
  size_t outSize = 0, outSize4 = 0;
  Timing t = timeWithFloor(one, op, times, &outSize);
  Timing t4 = timeWithFloor(four, op, times, &outSize4);
  double mb = input.size() / 1e6;
  table->add({operation, bench::format("%zu", input.size()), bench::format("%zu", outSize),
              bench::spreadText(t.op, "%.2f", 1e3), bench::format("%.0f", mb / t.op.median),
              bench::spreadText(t.floor, "%.3f", 1e3),
              bench::format("%.1f", t.op.median / t.floor.median),
              bench::format("%.2f", t4.op.median / (4 * t.op.median)),
              bench::format("%.1f", t4.op.median / t4.floor.median)});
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
EncodedString concatByteChain(const EncodedString& input) {
  const char* bytes = input.text();
  const int32_t n = input.length();
  EncodedString out;
  for (int32_t i = 0; i < n; ++i) out = out.concatByte(static_cast<unsigned char>(bytes[i]));
  return out;
}

EncodedString builderRun(const EncodedString& input) {
  const char* bytes = input.text();
  const int32_t n = input.length();
  plugin::TextBuilder builder;
  for (int32_t i = 0; i < n; ++i) builder.appendByte(static_cast<unsigned char>(bytes[i]));
  return builder.finish();
}

// About 1 MB for a quoted literal: one byte in eight a quote or a backslash.
std::string literalBytes() {
  const char specials[] = {'\'', '\\', '"'};
  std::string bytes;
  for (size_t i = 0; bytes.size() < OneMegabyte; ++i)
    bytes += i % 8 == 7 ? specials[(i / 8) % 3] : static_cast<char>('a' + i % 26);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  bench::Options options = bench::parseOptions(argc, argv);
  // --slow adds the 1 MB concatByte chain (tens of seconds).
  bool slow = false;
  for (size_t i = 0; i < options.rest.size(); ++i) {
    if (options.rest[i] == "--slow") slow = true;
    else if (options.rest[i] == "--only" && i + 1 < options.rest.size()) only = options.rest[++i];
  }
  if (options.quick) runs = 3;
  bench::Table t({"operation", "in bytes", "out bytes", "ms", "MB/s", "floor ms", "/ floor",
                  "4x input: time / 4", "4x input: / its floor"});
  table = &t;

  const std::string literal = literalBytes();
  row("escapeSQLText", literal, plugin::EncAscii,
      [](const EncodedString& s) { return plugin::escapeSQLText(s.text(), s.length()); });

  const std::string utf8 = latinUtf8();
  const EncodedString utf8String = make(utf8, plugin::EncUtf8);
  const std::string latin = bytesOf(plugin::convertText(utf8String, plugin::EncUtf8, Latin1));
  const std::string utf16 = bytesOf(plugin::convertText(utf8String, plugin::EncUtf8, plugin::EncUtf16));
  auto converter = [](TextEncoding from, TextEncoding to) {
    return [from, to](const EncodedString& s) { return plugin::convertText(s, from, to); };
  };
  row("UTF-8 -> 1252", utf8, plugin::EncUtf8, converter(plugin::EncUtf8, Latin1));
  row("1252 -> UTF-8", latin, Latin1, converter(Latin1, plugin::EncUtf8));
  row("1252 -> UTF-16", latin, Latin1, converter(Latin1, plugin::EncUtf16));
  row("UTF-16 -> 1252", utf16, plugin::EncUtf16, converter(plugin::EncUtf16, Latin1));
  row("UTF-8 -> UTF-16", utf8, plugin::EncUtf8, converter(plugin::EncUtf8, plugin::EncUtf16));
  row("UTF-16 -> UTF-8", utf16, plugin::EncUtf16, converter(plugin::EncUtf16, plugin::EncUtf8));

  const std::string sjis = japaneseShiftJis();
  const EncodedString sjisString = make(sjis, ShiftJis);
  const std::string euc = bytesOf(plugin::shiftJisToEucJp(sjisString));
  const std::string iso = bytesOf(plugin::shiftJisToIso2022Jp(sjisString));
  row("Shift_JIS -> EUC-JP", sjis, ShiftJis, [](const EncodedString& s) { return plugin::shiftJisToEucJp(s); });
  row("Shift_JIS -> ISO-2022-JP", sjis, ShiftJis,
      [](const EncodedString& s) { return plugin::shiftJisToIso2022Jp(s); });
  row("EUC-JP -> Shift_JIS", euc, ShiftJis, [](const EncodedString& s) { return plugin::eucJpToShiftJis(s); });
  row("ISO-2022-JP -> Shift_JIS", iso, ShiftJis,
      [](const EncodedString& s) { return plugin::iso2022JpToShiftJis(s); });
  row("Shift_JIS -> UTF-8 (cp 932)", sjis, ShiftJis, converter(ShiftJis, plugin::EncUtf8));

  // Byte-wise growth: the concatByte chain is quadratic (its 4x column shows
  // it), so by default it runs on small sizes only, once.
  for (size_t size : {16u << 10, 64u << 10}) {
    std::string bytes = sjis.substr(0, size);
    std::string label = "concatByte chain " + std::to_string(size >> 10) + " KB";
    row(label.c_str(), bytes, ShiftJis, concatByteChain, 1);
    label = "TextBuilder " + std::to_string(size >> 10) + " KB";
    row(label.c_str(), bytes, ShiftJis, builderRun);
  }
  row("TextBuilder 1 MB", sjis, ShiftJis, builderRun);
  if (slow) row("concatByte chain 1 MB", sjis, ShiftJis, concatByteChain, 1);
  t.print(bench::format("Text: 1 MB operations beside a copy and scan of the same bytes (median of "
                        "%d runs, min..max)", runs));
  return 0;
}
