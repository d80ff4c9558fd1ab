// Encoding tags to Windows code pages, and the user's default encoding.
#include "platform/win32.h"
#include "text/text_encoding.h"

namespace plugin {

namespace {

constexpr uint32_t Utf8CodePage = 65001;
constexpr uint32_t Utf16CodePage = 1200;
constexpr uint32_t FallbackCodePage = 1252;
constexpr uint32_t SystemBase = 0xFFFF;  // "the system's own encoding"

struct BaseCodePage {
  uint16_t base;
  uint32_t codePage;
};

// Base encodings (the low 16 bits of a tag) with a Windows code page; the
// Unicode bases are decided in codePageForEncoding.
const BaseCodePage baseCodePages[] = {
    {0x0000, 10000},
    {0x0001, 10001},
    {0x0002, 10002},
    {0x0003, 10003},
    {0x0004, 10004},
    {0x0005, 10005},
    {0x0006, 10006},
    {0x0007, 10007},
    {0x0015, 10021},
    {0x0019, 10008},
    {0x001D, 10029},
    {0x0023, 10081},
    {0x0024, 10082},
    {0x0025, 10079},
    {0x0026, 10010},
    {0x0201, 28591},
    {0x0202, 28592},
    {0x0203, 28593},
    {0x0204, 28594},
    {0x0205, 28595},
    // 0x0206 is Arabic, served by ASMO-708 rather than 28596.
    {0x0206, 708},
    {0x0207, 28597},
    {0x0208, 28598},
    {0x0209, 28599},
    {0x020F, 28605},
    {0x0400, 437},
    {0x0405, 737},
    {0x0406, 775},
    {0x0410, 850},
    {0x0411, 851},
    {0x0412, 852},
    {0x0413, 855},
    {0x0414, 857},
    {0x0415, 860},
    {0x0416, 861},
    {0x0417, 862},
    {0x0418, 863},
    {0x0419, 864},
    {0x041A, 865},
    {0x041B, 866},
    {0x041C, 869},
    {0x041D, 874},
    {0x0420, 932},
    {0x0421, 936},
    {0x0422, 949},
    {0x0423, 950},
    {0x0500, 1252},
    {0x0501, 1250},
    {0x0502, 1251},
    {0x0503, 1253},
    {0x0504, 1254},
    {0x0505, 1255},
    {0x0506, 1256},
    {0x0507, 1257},
    {0x0508, 1258},
    {0x0510, 1361},
    {0x0600, 1252},
    {0x0631, 936},
    {0x0820, Iso2022JpCodePage},
    {0x0920, EucJpCodePage},
    {0x0A01, 932},
    {0x0C01, 37},
    {0x0C02, 37},
};

uint32_t systemDefaultCodePage() {
  static uint32_t codePage = 0;  // 0: not yet computed
  if (codePage == 0) {
    TextEncoding tag = systemEncoding();
    uint32_t found = 0;
    bool valid = (tag & 0xFFFF) != SystemBase && codePageForEncoding(tag, &found);
    codePage = valid ? found : FallbackCodePage;
  }
  return codePage;
}

}  // namespace

bool codePageForEncoding(TextEncoding tag, uint32_t* codePage) {
  *codePage = 0;
  if ((tag >> 16) == 0xFFFF && tag != 0xFFFFFFFF) {
    *codePage = tag & 0xFFFF;  // the escape: a code page named directly
  } else {
    uint32_t base = tag & 0xFFFF;
    if (base == 0x0100 || base == 0x0101 || base == 0x0103) {
      *codePage = tag == EncUtf8 ? Utf8CodePage : Utf16CodePage;
      return true;
    }
    if (base == SystemBase) {
      *codePage = systemDefaultCodePage();
    } else {
      for (const BaseCodePage& entry : baseCodePages) {
        if (entry.base == base) *codePage = entry.codePage;
      }
      if (*codePage == EucJpCodePage || *codePage == Iso2022JpCodePage) return true;
    }
  }
  return *codePage != 0 && platform::IsValidCodePage(*codePage) != 0;
}

TextEncoding encodingForLanguage(uint16_t langId) {
  switch (langId) {
    case 1028:  // every Chinese identifier, Simplified too, gets code page 950
    case 2052:
    case 3076:
    case 4100:
      return 0x0423;
    case 1041:
      return 0x0A01;
    default:
      return 0x0500;
  }
}

TextEncoding systemEncoding() {
  static TextEncoding encoding = EncUnknown;
  if (encoding == EncUnknown) encoding = encodingForLanguage(platform::GetUserDefaultLangID());
  return encoding;
}

}  // namespace plugin
