// The four Japanese converters and the JIS / Shift_JIS byte-pair mapping.
#include "text/japanese.h"

#include "text/text_builder.h"

namespace plugin {

namespace {

constexpr int Esc = 0x1B;

enum ShiftState { SingleByte = 0, TwoByte = 1, HalfWidthKatakana = 2 };

bool isShiftJisLead(int c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF); }
bool isShiftJisTrail(int c) { return c >= 0x40 && c <= 0xFC; }
bool isHalfWidthKatakana(int c) { return c >= 0xA1 && c <= 0xDF; }
bool isEucByte(int c) { return c >= 0xA1 && c <= 0xFE; }
bool isLineBreak(int c) { return c == 0x0A || c == 0x0D; }

// Appends the low 8 bits, as every converter does.
void put(TextBuilder& out, int x) { out.appendByte(static_cast<unsigned char>(x & 0xFF)); }

void putEscape(TextBuilder& out, char first, char second) {
  put(out, Esc);
  put(out, first);
  put(out, second);
}

// nextByte over a string's bytes held in locals, so the converters' loops make
// no call per byte.
struct ByteReader {
  explicit ByteReader(const EncodedString& s)
      : bytes(reinterpret_cast<const unsigned char*>(s.text())), count(s.length()) {}
  int next() { return pos < count ? bytes[pos++] : -1; }
  const unsigned char* bytes;
  int32_t count;
  int32_t pos = 0;
};

// The pair mappings themselves, inline so the converters keep their bytes in
// registers.
inline void jisPairToShiftJis(int& c1, int& c2) {
  c1 &= 0xFF;
  c2 &= 0xFF;
  int rowOffset = c1 < 0x5F ? 0x70 : 0xB0;
  int cellOffset = (c1 % 2 == 0) ? 0x7E : (c2 > 0x5F ? 0x20 : 0x1F);
  c1 = (c1 + 1) / 2 + rowOffset;
  c2 = c2 + cellOffset;
}

inline void shiftJisPairToJis(int& c1, int& c2) {
  c1 &= 0xFF;
  c2 &= 0xFF;
  int adjust = c2 < 0x9F ? 1 : 0;
  int rowOffset = c1 < 0xA0 ? 0x70 : 0xB0;
  int cellOffset = adjust == 0 ? 0x7E : (c2 > 0x7F ? 0x20 : 0x1F);
  c1 = (c1 - rowOffset) * 2 - adjust;
  c2 = c2 - cellOffset;
}

}  // namespace

int nextByte(const EncodedString& s, int32_t& pos) {
  if (pos < 0 || pos >= s.length()) return -1;
  return static_cast<unsigned char>(s.text()[pos++]);
}

void jisToShiftJis(int& c1, int& c2) { jisPairToShiftJis(c1, c2); }

void shiftJisToJis(int& c1, int& c2) { shiftJisPairToJis(c1, c2); }

EncodedString eucJpToShiftJis(const EncodedString& s) {
  TextBuilder out;
  ByteReader in(s);
  for (int c; (c = in.next()) >= 0;) {
    if (isEucByte(c) || c == 0x8E) {
      int d = in.next();
      if (d < 0) {  // cut off after a lead byte: copy it alone and end
        put(out, c);
        break;
      }
      if (c == 0x8E) {
        if (isHalfWidthKatakana(d)) {  // single shift 2: the katakana byte alone
          put(out, d);
          continue;
        }
      } else if (isEucByte(d)) {
        c -= 0x80;
        d -= 0x80;
        jisPairToShiftJis(c, d);
      }
      put(out, c);
      put(out, d);
    } else {
      put(out, c);
    }
  }
  return out.finish();
}

static void readEscape(ByteReader& in, int d, int& state) {
  if (d == '(') {
    // 'I' is half-width katakana; 'B', 'H', 'J' and anything else single-byte.
    state = in.next() == 'I' ? HalfWidthKatakana : SingleByte;
  } else if (d == '$') {
    in.next();  // the final byte ('@' or 'B'): either is JIS X 0208
    state = TwoByte;
  } else if (d == 'K') {
    state = TwoByte;
  } else {
    state = SingleByte;
  }
}

void readIso2022Escape(const EncodedString& s, int32_t& pos, int d, int& state) {
  ByteReader in(s);
  if (pos < 0) in.count = 0;   // nothing is read before the start, as nextByte does
  else in.pos = pos;
  readEscape(in, d, state);
  if (pos >= 0) pos = in.pos;
}

EncodedString iso2022JpToShiftJis(const EncodedString& s) {
  TextBuilder out;
  int state = SingleByte;
  ByteReader in(s);
  for (int c; (c = in.next()) >= 0;) {
    if (c == Esc) {
      readEscape(in, in.next(), state);
    } else if (isLineBreak(c)) {
      state = SingleByte;
      put(out, c);
    } else if (state == TwoByte) {
      int d = in.next();
      if (d < 0) {  // the pair is cut off: copy the lone byte and end, like the other converters
        put(out, c);
        break;
      }
      jisPairToShiftJis(c, d);
      put(out, c);
      put(out, d);
    } else if (state == HalfWidthKatakana) {
      put(out, c + 0x80);
    } else {
      put(out, c);
    }
  }
  return out.finish();
}

EncodedString shiftJisToEucJp(const EncodedString& s) {
  TextBuilder out;
  ByteReader in(s);
  for (int c; (c = in.next()) >= 0;) {
    if (isShiftJisLead(c)) {
      int d = in.next();
      if (d < 0) {
        put(out, c);
        break;
      }
      if (isShiftJisTrail(d)) {
        shiftJisPairToJis(c, d);
        c += 0x80;
        d += 0x80;
      }
      put(out, c);
      put(out, d);
    } else if (isHalfWidthKatakana(c)) {
      put(out, 0x8E);
      put(out, c);
    } else {
      put(out, c);
    }
  }
  return out.finish();
}

EncodedString shiftJisToIso2022Jp(const EncodedString& s) {
  TextBuilder out;
  int state = SingleByte;
  ByteReader in(s);
  for (int c; (c = in.next()) >= 0;) {
    if (isLineBreak(c)) {
      if (state != SingleByte) putEscape(out, '(', 'J');
      state = SingleByte;
      put(out, c);
    } else if (isShiftJisLead(c)) {
      int d = in.next();
      if (d < 0) {
        // Cut off after a lead byte: copy it alone; the closing escape below still follows.
        put(out, c);
        break;
      }
      if (isShiftJisTrail(d)) {
        shiftJisPairToJis(c, d);
        if (state != TwoByte) putEscape(out, '$', 'B');
        state = TwoByte;
      }
      put(out, c);
      put(out, d);
    } else if (isHalfWidthKatakana(c)) {
      if (state != HalfWidthKatakana) putEscape(out, '(', 'I');
      state = HalfWidthKatakana;
      put(out, c - 0x80);
    } else {
      if (state != SingleByte) putEscape(out, '(', 'J');
      state = SingleByte;
      put(out, c);
    }
  }
  // Back to single-byte mode, always as JIS X 0201 Roman (the reader takes ESC ( B too).
  if (state != SingleByte) putEscape(out, '(', 'J');
  return out.finish();
}

}  // namespace plugin
