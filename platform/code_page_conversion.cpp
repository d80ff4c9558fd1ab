// IsValidCodePage, MultiByteToWideChar and WideCharToMultiByte through iconv,
// with the Win32 rules for sizing calls, short destinations and bad input;
// UTF-8 and 1252 take the direct converters of fast_code_pages.cpp.
#include <iconv.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/code_page_table.h"
#include "platform/fast_code_pages.h"
#include "platform/win32.h"

namespace platform {

namespace {

// The wide form is UTF-16 in host order; the Win32 targets are little-endian.
constexpr const char* WideName = "UTF-16LE";
constexpr unsigned int Utf8CodePage = 65001;
constexpr size_t ChunkBytes = 4096;

// One iconv descriptor, closed when it goes out of scope.
class Converter {
 public:
  Converter() = default;  // closed until opened
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  void open(const char* to, const char* from) {
    if (!ok()) cd_ = iconv_open(to, from);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
};

// Collects converted units: counts them, and copies them to the caller's
// destination when there is one, noting when it would run over.
template <typename Unit>
class Output {
 public:
  Output(Unit* dst, int capacity) : dst_(dst), capacity_(capacity) {}
  void put(const Unit* units, size_t n) {
    if (failed_) return;
    if (n > static_cast<size_t>(INT_MAX) - count_) {
      failed_ = true;
      return;
    }
    if (dst_ != nullptr) {
      if (n > static_cast<size_t>(capacity_) - count_) {
        failed_ = true;  // ERROR_INSUFFICIENT_BUFFER
        return;
      }
      std::memcpy(dst_ + count_, units, n * sizeof(Unit));
    }
    count_ += n;
  }
  // The Win32 answer: units written or needed, 0 on failure.
  int result() const { return failed_ ? 0 : static_cast<int>(count_); }
  bool failed() const { return failed_; }

 private:
  Unit* dst_;
  int capacity_;
  size_t count_ = 0;
  bool failed_ = false;
};

// Hands over what a stateful converter still holds and returns it to its
// initial state: CP1258 keeps a base letter back until it sees whether a
// combining mark follows, so without this the last letter of a text is lost.
template <typename Unit>
void flushHeld(iconv_t cd, Output<Unit>& output) {
  Unit held[16];
  char* out = reinterpret_cast<char*>(held);
  size_t outLeft = sizeof held;
  iconv(cd, nullptr, nullptr, &out, &outLeft);
  output.put(held, (sizeof held - outLeft) / sizeof(Unit));
}

// The Win32 argument checks shared by both directions.
bool argumentsOk(const void* src, int srcLen, const void* dst, int dstLen, uint32_t flags) {
  if (src == nullptr || srcLen == 0 || srcLen < -1 || dstLen < 0) return false;
  if (dstLen > 0 && dst == nullptr) return false;
  return flags == 0;  // only the default conversion is provided
}

// Length of the maximal ill-formed UTF-8 subsequence at p (at least 1): the
// bytes that one U+FFFD stands for, as Unicode recommends and Windows does.
size_t badUtf8Length(const unsigned char* p, size_t n) {
  unsigned lead = p[0];
  unsigned low = 0x80, high = 0xBF;
  int trail;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trail = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trail = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no encoded surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trail = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 1;
  }
  size_t length = 1;
  for (int i = 0; i < trail && length < n; ++i) {
    if (p[length] < low || p[length] > high) break;
    low = 0x80;
    high = 0xBF;
    ++length;
  }
  return length;
}

// 1252's five undefined bytes: Windows' table maps them to the C1 controls of
// the same value, both ways.
bool is1252Hole(unsigned value) {
  return value == 0x81 || value == 0x8D || value == 0x8F || value == 0x90 || value == 0x9D;
}

// The first Unicode tag character (U+E0000 to U+E007F: the surrogate pair
// DB40, DC00-DC7F) in the UTF-16 units from `from` to `end`, or end.
const char* nextTagCharacter(const char* from, const char* end) {
  constexpr uint16_t tagHigh = 0xDB40;
  for (const char* p = from; end - p >= 4; p += 2) {
    uint16_t high = 0, low = 0;
    std::memcpy(&high, p, 2);  // the text may sit at an odd address
    if (high != tagHigh) continue;
    std::memcpy(&low, p + 2, 2);
    if ((low & 0xFF80) == 0xDC00) return p;
  }
  return end;
}

// Finds where the sequence iconv refused begins, between `clean` (where the
// converter last started from its initial state) and `stopped` (where iconv
// says it stopped). glibc's CP949 stops after an undefined pair (A2E8) rather
// than at it, even with no byte left, so `stopped` stands only when what lies
// before it converts cleanly; else the refused sequence (at most 4 bytes, in
// steps of `unit`) ends there, and its start is the end of the longest clean
// prefix. The answer is never before `clean`, and always before `end`.
class RefusalFinder {
 public:
  RefusalFinder(const char* to, const char* from, size_t unit)
      : to_(to), from_(from), unit_(unit) {}

  const char* find(const char* clean, const char* stopped, const char* end) {
    constexpr size_t longestSequence = 4;
    if (stopped < end && stopped == clean) return stopped;  // nothing before it to doubt
    checker_.open(to_, from_);
    if (!checker_.ok()) return clean;
    if (stopped < end && cleanUpTo(clean, stopped)) return stopped;
    const char* from = stopped;
    for (size_t back = unit_;
         back <= longestSequence && static_cast<size_t>(stopped - clean) >= back; back += unit_) {
      from = stopped - back;
      if (cleanUpTo(clean, from)) return from;
    }
    return from < end ? from : clean;
  }

 private:
  // True when the bytes from `begin` to `end` convert cleanly from the initial state.
  bool cleanUpTo(const char* begin, const char* end) {
    iconv_t cd = checker_.get();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(begin);  // iconv does not write its input
    size_t inLeft = static_cast<size_t>(end - begin);
    char scratch[ChunkBytes];
    while (inLeft > 0) {
      char* out = scratch;
      size_t outLeft = sizeof scratch;
      if (iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1) && errno != E2BIG)
        return false;
    }
    return true;
  }

  const char* to_;
  const char* from_;
  size_t unit_;
  Converter checker_;  // opened at the first doubt
};

}  // namespace

int IsValidCodePage(unsigned int codePage) {
  const CodePageEntry* entry = findCodePage(codePage);
  if (entry == nullptr) return 0;
  Converter toWide(WideName, entry->iconvName);
  Converter fromWide(entry->iconvName, WideName);
  return toWide.ok() && fromWide.ok() ? 1 : 0;
}

int MultiByteToWideChar(unsigned int codePage, uint32_t flags, const char* src, int srcLen,
                        uint16_t* dst, int dstLen) {
  if (!argumentsOk(src, srcLen, dst, dstLen, flags)) return 0;
  if (hasFastConversion(codePage))
    return fastMultiByteToWideChar(codePage, src, srcLen, dst, dstLen);
  return iconvMultiByteToWideChar(codePage, flags, src, srcLen, dst, dstLen);
}

int WideCharToMultiByte(unsigned int codePage, uint32_t flags, const uint16_t* src, int srcLen,
                        char* dst, int dstLen, const char* defaultChar, int* usedDefault) {
  if (!argumentsOk(src, srcLen, dst, dstLen, flags)) return 0;
  if (hasFastConversion(codePage)) {
    return fastWideCharToMultiByte(codePage, src, srcLen, dst, dstLen, defaultChar, usedDefault);
  }
  return iconvWideCharToMultiByte(codePage, flags, src, srcLen, dst, dstLen, defaultChar,
                                  usedDefault);
}

int iconvMultiByteToWideChar(unsigned int codePage, uint32_t flags, const char* src, int srcLen,
                             uint16_t* dst, int dstLen) {
  if (!argumentsOk(src, srcLen, dst, dstLen, flags)) return 0;
  const CodePageEntry* entry = findCodePage(codePage);
  if (entry == nullptr) return 0;
  Converter converter(WideName, entry->iconvName);
  if (!converter.ok()) return 0;

  size_t length = srcLen == -1 ? std::strlen(src) + 1 : static_cast<size_t>(srcLen);
  char* in = const_cast<char*>(src);  // iconv does not write its input
  const char* end = src + length;
  const char* clean = src;  // where the converter last started from its initial state
  RefusalFinder refusals(WideName, entry->iconvName, 1);
  Output<uint16_t> output(dst, dstLen);
  uint16_t chunk[ChunkBytes / 2];
  while (in < end && !output.failed()) {
    char* out = reinterpret_cast<char*>(chunk);
    size_t outLeft = sizeof chunk;
    size_t inLeft = static_cast<size_t>(end - in);
    size_t rc = iconv(converter.get(), &in, &inLeft, &out, &outLeft);
    output.put(chunk, (sizeof chunk - outLeft) / 2);
    if (rc != static_cast<size_t>(-1) || errno == E2BIG) continue;
    if (errno != EILSEQ && errno != EINVAL) return 0;
    flushHeld(converter.get(), output);  // what came before the bad sequence
    // A sequence the page cannot decode (or cut off at the end).
    const char* at = refusals.find(clean, in, end);
    const unsigned char* bad = reinterpret_cast<const unsigned char*>(at);
    size_t skip = 1;
    uint16_t replacement = entry->unicodeDefault;
    if (codePage == Utf8CodePage) {
      skip = badUtf8Length(bad, static_cast<size_t>(end - at));
    } else if (codePage == 1252 && is1252Hole(bad[0])) {
      replacement = bad[0];
    }
    output.put(&replacement, 1);
    in = const_cast<char*>(at + skip);
    clean = in;
  }
  flushHeld(converter.get(), output);
  return output.result();
}

int iconvWideCharToMultiByte(unsigned int codePage, uint32_t flags, const uint16_t* src, int srcLen,
                             char* dst, int dstLen, const char* defaultChar, int* usedDefault) {
  if (!argumentsOk(src, srcLen, dst, dstLen, flags)) return 0;
  if (codePage == Utf8CodePage && (defaultChar != nullptr || usedDefault != nullptr)) return 0;
  const CodePageEntry* entry = findCodePage(codePage);
  if (entry == nullptr) return 0;
  Converter converter(entry->iconvName, WideName);
  if (!converter.ok()) return 0;

  size_t units = 0;
  if (srcLen == -1) {  // up to and including the NUL
    for (uint16_t unit = 1; unit != 0; ++units) {
      std::memcpy(&unit, src + units, sizeof unit);  // the text may sit at an odd address
    }
  } else {
    units = static_cast<size_t>(srcLen);
  }
  static const char replacementUtf8[] = "\xEF\xBF\xBD";  // U+FFFD
  const char* replacement = codePage == Utf8CodePage ? replacementUtf8
                            : defaultChar != nullptr ? defaultChar
                                                     : &entry->defaultByte;
  size_t replacementLength = codePage == Utf8CodePage ? 3 : 1;
  if (usedDefault != nullptr) *usedDefault = 0;

  char* in = reinterpret_cast<char*>(const_cast<uint16_t*>(src));
  const char* end = in + units * 2;
  // glibc's iconv drops the Unicode tag characters without a trace; KERNEL32
  // writes the default character for each of their two units. They are cut
  // out of what iconv sees and replaced here (UTF-8 holds them as they are).
  const bool replaceTags = codePage != Utf8CodePage;
  const char* tag = replaceTags ? nextTagCharacter(in, end) : end;
  const char* clean = in;  // where the converter last started from its initial state
  RefusalFinder refusals(entry->iconvName, WideName, 2);
  Output<char> output(dst, dstLen);
  char chunk[ChunkBytes];
  while (in < end && !output.failed()) {
    if (in == tag) {
      flushHeld(converter.get(), output);
      output.put(replacement, replacementLength);
      output.put(replacement, replacementLength);
      if (usedDefault != nullptr) *usedDefault = 1;
      in += 4;
      clean = in;
      tag = nextTagCharacter(in, end);
      continue;
    }
    size_t inLeft = static_cast<size_t>(tag - in);
    char* out = chunk;
    size_t outLeft = sizeof chunk;
    size_t rc = iconv(converter.get(), &in, &inLeft, &out, &outLeft);
    output.put(chunk, sizeof chunk - outLeft);
    if (rc != static_cast<size_t>(-1) || errno == E2BIG) continue;
    if (errno != EILSEQ && errno != EINVAL) return 0;
    flushHeld(converter.get(), output);
    // A unit the target cannot hold, or a lone surrogate: one replacement per unit.
    in = const_cast<char*>(refusals.find(clean, in, tag));
    uint16_t unit = 0;
    std::memcpy(&unit, in, 2);
    if (codePage == 1252 && is1252Hole(unit)) {
      char byte = static_cast<char>(unit);
      output.put(&byte, 1);
    } else {
      output.put(replacement, replacementLength);
      if (usedDefault != nullptr && codePage != Utf8CodePage) *usedDefault = 1;
    }
    in += 2;
    clean = in;
  }
  flushHeld(converter.get(), output);
  return output.result();
}

}  // namespace platform
