// convertEncoding with its one-entry cache, and convertText through UTF-16.
#include "platform/win32.h"
#include "text/japanese.h"
#include "text/string_record.h"
#include "text/text_encoding.h"

namespace plugin {

namespace {

constexpr uint32_t ShiftJisCodePage = 932;
constexpr uint32_t Utf16CodePage = 1200;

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

// UTF-16 text of s in code page cpFrom, followed by two zero bytes; empty on failure.
EncodedString wideTextOf(const EncodedString& s, uint32_t cpFrom) {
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

}  // namespace

EncodedString convertEncoding(const EncodedString& s, TextEncoding target) {
  if (target == EncUnknown || s.length() == 0 || s.encoding() == target) return s;
  EncodedString& source = cachedSource();
  EncodedString& result = cachedResult();
  if (source.record() == s.record() && result.length() != 0 && result.encoding() == target) {
    return result;
  }
  source.assign(s);

  bool toUtf16 = target != EncUtf8 && target >= 0x0100 && target <= 0x0200;
  if (!toUtf16 && (s.encoding() == EncAscii || isSevenBit(s))) {
    // Valid as it stands: relabel a copy (EncAscii text even with high bytes).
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
  if (!codePageForEncoding(from, &cpFrom) || !codePageForEncoding(to, &cpTo)) return EncodedString();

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
  EncodedString result;
  if (units == 0) return result;
  int n = platform::WideCharToMultiByte(cpTo, 0, wideText, units, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return result;
  result.allocateText(n);
  if (result.length() == 0) return result;
  if (platform::WideCharToMultiByte(cpTo, 0, wideText, units, result.writableByte(0), n, nullptr,
                                    nullptr) != n) {
    result.release();
    return result;
  }
  result.setEncoding(to);
  return result;
}

}  // namespace plugin
