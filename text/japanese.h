// Japanese converters: EUC-JP and ISO-2022-JP to and from Shift_JIS, by the
// arithmetic relation between JIS X 0208 row/cell bytes and Shift_JIS bytes.
#pragma once
#include <cstdint>

#include "text/encoded_string.h"

namespace plugin {

// The text byte at pos as 0..255, advancing pos; -1 at or past the end.
int nextByte(const EncodedString& s, int32_t& pos);

// Map one JIS X 0208 character between its JIS bytes and its Shift_JIS bytes,
// in place. Only the low 8 bits of the inputs are used.
void jisToShiftJis(int& c1, int& c2);
void shiftJisToJis(int& c1, int& c2);

// Each returns a new string; no input is rejected (bytes that fit no rule are
// copied), and the tag is what appending byte by byte gives: EncAscii while
// every byte is below 0x80, EncUnknown after.
EncodedString eucJpToShiftJis(const EncodedString& s);
EncodedString iso2022JpToShiftJis(const EncodedString& s);
EncodedString shiftJisToEucJp(const EncodedString& s);
EncodedString shiftJisToIso2022Jp(const EncodedString& s);

// Reads the rest of an escape sequence whose byte after ESC is d (-1 at the
// end of input) and sets the ISO-2022-JP shift state: 0 single-byte, 1 JIS X
// 0208, 2 half-width katakana.
void readIso2022Escape(const EncodedString& s, int32_t& pos, int d, int& state);

}  // namespace plugin
