// Fuzz target: the four Japanese converters on arbitrary bytes, each output
// fed on to the converter back, and the escape reader on its own.
#include "fuzz/fuzz_support.h"
#include "fuzz/text_fuzz_support.h"
#include "text/japanese.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plugin;
  EncodedString s;
  s.setBytes(data, static_cast<int32_t>(size));
  s.setEncoding(EncUnknown);

  EncodedString fromEuc = eucJpToShiftJis(s);
  EncodedString fromIso = iso2022JpToShiftJis(s);
  EncodedString toEuc = shiftJisToEucJp(s);
  EncodedString toIso = shiftJisToIso2022Jp(s);
  for (const EncodedString* out : {&fromEuc, &fromIso, &toEuc, &toIso}) fuzzsupport::checkString(*out);
  fuzzsupport::checkString(shiftJisToEucJp(fromEuc));
  fuzzsupport::checkString(shiftJisToIso2022Jp(fromIso));
  fuzzsupport::checkString(eucJpToShiftJis(toEuc));
  fuzzsupport::checkString(iso2022JpToShiftJis(toIso));

  // The escape reader from every position, as the ISO-2022-JP reader meets ESC.
  for (int32_t start = 0; start < s.length() && start < 64; ++start) {
    int32_t pos = start;
    int state = 0;
    int d = nextByte(s, pos);
    readIso2022Escape(s, pos, d, state);
    fuzzsupport::require(state >= 0 && state <= 2, "shift state is one of three");
    fuzzsupport::require(pos >= start && pos <= s.length() + 1, "escape reader stays near its input");
  }
  return 0;
}
