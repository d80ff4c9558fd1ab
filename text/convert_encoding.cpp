// convertEncoding with its one-entry cache, and convertText through UTF-16.
#include <utility>

#include "platform/win32.h"
#include "text/japanese.h"
#include "text/string_record.h"
#include "text/text_encoding.h"

namespace plugin {

namespace {

constexpr uint32_t ShiftJisCodePage = 932;
constexpr uint32_t Utf16CodePage = 1200;
constexpr uint32_t Windows1252CodePage = 1252;

// The last source and result of convertEncoding: static handles, released
// when the module is unloaded. Holding the source keeps its record alive, so
// a freed and reused record can never pass for it.
EncodedString& cachedSource() {
  static EncodedString source;
  return source;
}
EncodedString& cachedResult() {
  static EncodedString result;
  return result;
}

// Ends text, made for room bytes and written up to used, as if it had been
// made for made bytes (used <= made <= room) and cut to used: zero bytes
// follow. When most of the room went unused, an exact copy takes its place so
// the block is not kept oversized.
void trimText(EncodedString& text, int32_t room, int32_t made, int32_t used) {
  for (int32_t i = used; i < made; ++i) *text.writableByte(i) = 0;
  if (made < room) {
    text.truncate(made);
    *text.writableByte(made + 1) = 0;
    if (made < room / 2) {
      EncodedString exact;
      exact.setBytes(text.text(), made);
      if (exact.length() != 0) text = std::move(exact);  // else the larger block serves
    }
  }
  text.truncate(used);
}

// UTF-16 text of s in code page cpFrom, sized by a first call; empty on failure.
EncodedString wideTextSized(const EncodedString& s, uint32_t cpFrom) {
  EncodedString wide;
  int units = platform::MultiByteToWideChar(cpFrom, 0, s.text(), s.length(), nullptr, 0);
  if (units <= 0 || units > (MaxTextLength - 1) / 2) return wide;
  wide.allocateText(2 * units + 1);
  if (wide.length() == 0) return wide;
  wide.truncate(2 * units);
  uint16_t* out = reinterpret_cast<uint16_t*>(wide.writableByte(0));
  if (platform::MultiByteToWideChar(cpFrom, 0, s.text(), s.length(), out, units) != units) {
    wide.release();
  }
  return wide;
}

// UTF-16 text of s in code page cpFrom, followed by two zero bytes; empty on
// failure. No page gives more units than bytes, so one call converts into
// room for that many, and the text is trimmed to what it gave; a failure is
// answered by the sizing route, as before.
EncodedString wideTextOf(const EncodedString& s, uint32_t cpFrom) {
  int32_t bound = s.length();
  if (bound > (MaxTextLength - 1) / 2) return wideTextSized(s, cpFrom);
  EncodedString wide;
  if (bound == 0) return wide;
  wide.allocateText(2 * bound + 1);
  if (wide.length() == 0) return wide;
  uint16_t* out = reinterpret_cast<uint16_t*>(wide.writableByte(0));
  int units = platform::MultiByteToWideChar(cpFrom, 0, s.text(), s.length(), out, bound);
  if (units <= 0) {
    wide.release();
    return wideTextSized(s, cpFrom);  // the page's own answer, should the room be short
  }
  trimText(wide, 2 * bound + 1, 2 * units + 1, 2 * units);
  return wide;
}

// Bytes of cpTo text for units UTF-16 units, made in one call when the page
// bounds them by the units (1252: one byte at most per unit), else sized by a
// first call (UTF-8 may take three per unit, too much room to set aside).
// Empty on failure; the tag is the caller's.
EncodedString multiByteTextOf(const uint16_t* wideText, int units, uint32_t cpTo) {
  EncodedString result;
  bool boundByUnits = cpTo == Windows1252CodePage;
  int n = boundByUnits ? units
                       : platform::WideCharToMultiByte(cpTo, 0, wideText, units, nullptr, 0,
                                                       nullptr, nullptr);
  if (n <= 0) return result;
  result.allocateText(n);
  if (result.length() == 0) return result;
  int written = platform::WideCharToMultiByte(cpTo, 0, wideText, units, result.writableByte(0), n,
                                              nullptr, nullptr);
  if (written <= 0 || (!boundByUnits && written != n)) {
    result.release();
    return result;
  }
  trimText(result, n, written, written);
  return result;
}

// What the seven-bit bytes of a code page stand for.
enum class SevenBitMeaning {
  ascii,               // the ASCII characters (Windows, ISO 8859, Mac, DOS, UTF-8, the CJK pages)
  asciiOutsideShifts,  // ASCII, but ESC, SO and SI switch character sets (ISO-2022)
  other,               // other characters: EBCDIC, national ISO 646 variants, UTF-7, HZ, UTF-16/32
};

SevenBitMeaning sevenBitMeaningOf(uint32_t codePage) {
  switch (codePage) {
    case 37:
    case 500:
    case 870:
    case 875:
    case 1026:
    case 1047:
    case 1140:
    case 1141:
    case 1142:
    case 1143:
    case 1144:
    case 1145:
    case 1146:
    case 1147:
    case 1148:
    case 1149:
    case 20273:
    case 20277:
    case 20278:
    case 20280:
    case 20284:
    case 20285:
    case 20290:
    case 20297:
    case 20420:
    case 20423:
    case 20424:
    case 20833:
    case 20838:
    case 20871:
    case 20880:
    case 20905:
    case 20924:
    case 21025:
    case 21027:
    case 20105:
    case 20106:
    case 20107:
    case 20108:  // IA5 German, Swedish, Norwegian variants
    case 1200:
    case 1201:
    case 12000:
    case 12001:  // UTF-16 and UTF-32: no single bytes
    case 65000:  // UTF-7: '+' opens a run of base64
    case 52936:  // HZ: "~{" opens GB 2312
      return SevenBitMeaning::other;
    case Iso2022JpCodePage:
    case 50220:
    case 50221:
    case 50222:
    case 50225:
    case 50227:
    case 50229:
      return SevenBitMeaning::asciiOutsideShifts;
    default:
      return SevenBitMeaning::ascii;
  }
}

// True when every seven-bit byte of s stands for the same ASCII character in
// the encoding tagged `tag` (bytes of 0x80 and above are not looked at). An
// encoding without a code page gives no such promise.
bool sevenBitBytesAreAscii(const EncodedString& s, TextEncoding tag) {
  uint32_t codePage = 0;
  if (!codePageForEncoding(tag, &codePage)) return false;
  switch (sevenBitMeaningOf(codePage)) {
    case SevenBitMeaning::ascii:
      return true;
    case SevenBitMeaning::asciiOutsideShifts:
      for (int32_t i = 0; i < s.length(); ++i) {
        char c = s.text()[i];
        if (c == 0x1B || c == 0x0E || c == 0x0F) return false;
      }
      return true;
    case SevenBitMeaning::other:
      break;
  }
  return false;
}

}  // namespace

EncodedString convertEncoding(const EncodedString& s, TextEncoding target) {
  if (target == EncUnknown || s.length() == 0 || s.encoding() == target) return s;
  EncodedString& source = cachedSource();
  EncodedString& result = cachedResult();
  if (source.record() == s.record() && result.length() != 0 && result.encoding() == target) {
    return result;
  }
  source.assign(s);

  // Relabel only text whose bytes mean the same in both encodings: EncAscii
  // text (even with high bytes, which it carries as they are) and other
  // seven-bit text, where the seven-bit bytes are ASCII on both sides.
  // ISO-2022-JP text is seven-bit yet means other characters after an escape,
  // and ASCII means other characters in EBCDIC: those convert.
  bool toUtf16 = target != EncUtf8 && target >= 0x0100 && target <= 0x0200;
  bool sameBytes = s.encoding() == EncAscii
                       ? sevenBitBytesAreAscii(s, target)
                       : isSevenBit(s) && sevenBitBytesAreAscii(s, s.encoding()) &&
                             sevenBitBytesAreAscii(s, target);
  if (!toUtf16 && sameBytes) {
    // Valid as it stands: relabel a copy.
    EncodedString relabelled;
    relabelled.setBytes(s.text(), s.length());
    relabelled.setEncoding(target);
    result.assign(relabelled);
  } else {
    result.assign(convertText(s, s.encoding(), target));
  }
  return result;
}

EncodedString convertText(const EncodedString& s, TextEncoding from, TextEncoding to) {
  if (from == to) return s;
  uint32_t cpFrom = 0;
  uint32_t cpTo = 0;
  if (!codePageForEncoding(from, &cpFrom) || !codePageForEncoding(to, &cpTo))
    return EncodedString();

  EncodedString source(s);
  if (cpFrom == EucJpCodePage) {
    source = eucJpToShiftJis(source);
    cpFrom = ShiftJisCodePage;
  } else if (cpFrom == Iso2022JpCodePage) {
    source = iso2022JpToShiftJis(source);
    cpFrom = ShiftJisCodePage;
  }
  if (cpFrom == ShiftJisCodePage) {
    if (cpTo == EucJpCodePage) return shiftJisToEucJp(source);
    if (cpTo == Iso2022JpCodePage) return shiftJisToIso2022Jp(source);
  }

  EncodedString wide;
  if (source.encoding() == EncUtf16) {
    if (cpTo == Utf16CodePage) {
      // Already the UTF-16 text: a relabelled copy; s itself never changes.
      EncodedString copy;
      copy.setBytes(source.text(), source.length());
      copy.setEncoding(to);
      return copy;
    }
    wide = source;
  } else {
    wide = wideTextOf(source, cpFrom);
    if (wide.length() == 0) return wide;
    if (cpTo == Utf16CodePage) {
      wide.setEncoding(to);
      return wide;
    }
  }

  int units = wide.length() / 2;  // an odd last byte is ignored
  const uint16_t* wideText = reinterpret_cast<const uint16_t*>(wide.text());
  if (units == 0) return EncodedString();
  EncodedString result = multiByteTextOf(wideText, units, cpTo);
  result.setEncoding(to);
  return result;
}

}  // namespace plugin
