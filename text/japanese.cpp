// The four Japanese converters and the JIS / Shift_JIS byte-pair mapping.
#include "text/japanese.h"

#include <cstring>

#include "text/string_record.h"
#include "text/text_builder.h"

namespace plugin {

namespace {

constexpr int esc = 0x1B;

enum ShiftState { SingleByte = 0, TwoByte = 1, HalfWidthKatakana = 2 };

constexpr bool isShiftJisLead(int c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF);
}
constexpr bool isShiftJisTrail(int c) { return c >= 0x40 && c <= 0xFC; }
constexpr bool isHalfWidthKatakana(int c) { return c >= 0xA1 && c <= 0xDF; }
bool isEucByte(int c) { return c >= 0xA1 && c <= 0xFE; }
bool isLineBreak(int c) { return c == 0x0A || c == 0x0D; }

// The pair mappings themselves: what the exported functions do and what the
// converters' lookup tables below are built from.
constexpr void jisPairToShiftJis(int& c1, int& c2) {
  c1 &= 0xFF;
  c2 &= 0xFF;
  int rowOffset = c1 < 0x5F ? 0x70 : 0xB0;
  int cellOffset = (c1 % 2 == 0) ? 0x7E : (c2 > 0x5F ? 0x20 : 0x1F);
  c1 = (c1 + 1) / 2 + rowOffset;
  c2 = c2 + cellOffset;
}

constexpr void shiftJisPairToJis(int& c1, int& c2) {
  c1 &= 0xFF;
  c2 &= 0xFF;
  int adjust = c2 < 0x9F ? 1 : 0;
  int rowOffset = c1 < 0xA0 ? 0x70 : 0xB0;
  int cellOffset = adjust == 0 ? 0x7E : (c2 > 0x7F ? 0x20 : 0x1F);
  c1 = (c1 - rowOffset) * 2 - adjust;
  c2 = c2 - cellOffset;
}

// The pair mappings as lookups on bytes, built from the functions above. A
// Shift_JIS pair's JIS row depends on its lead byte and, by one, on whether
// its trail byte is below 0x9F; the cell on the trail byte alone. The other
// way, the Shift_JIS lead byte depends on the row alone, the trail byte on
// the cell and the row's parity. Entries are the low 8 bits, all put keeps.
struct PairTables {
  unsigned char jisRow[256];  // [Shift_JIS lead], for a trail byte from 0x9F
  uint16_t jisCell[256];      // [Shift_JIS trail]: the cell, plus 0x100 when the row is one less
  unsigned char shiftJisLead[256];      // [JIS row]
  unsigned char shiftJisTrail[2][256];  // [row odd][JIS cell]
  bool shiftJisLeadByte[256];           // isShiftJisLead
};

constexpr unsigned char low8(int x) { return static_cast<unsigned char>(x & 0xFF); }

constexpr PairTables makePairTables() {
  PairTables t{};
  for (int b = 0; b < 256; ++b) {
    int row = b, cell = 0x9F;
    shiftJisPairToJis(row, cell);
    t.jisRow[b] = low8(row);
    int lead = 0x81, trail = b;
    shiftJisPairToJis(lead, trail);
    int rowBelow = lead == 0x21 ? 1 : 0;  // lead 0x81 gives row 0x22 from trail 0x9F on, 0x21 below
    t.jisCell[b] = static_cast<uint16_t>(low8(trail) | rowBelow << 8);
    for (int odd = 0; odd < 2; ++odd) {
      int r = 0x22 - odd, c = b;
      jisPairToShiftJis(r, c);
      t.shiftJisTrail[odd][b] = low8(c);
    }
    lead = b;
    trail = 0x21;
    jisPairToShiftJis(lead, trail);
    t.shiftJisLead[b] = low8(lead);
    t.shiftJisLeadByte[b] = isShiftJisLead(b);
  }
  return t;
}

constexpr PairTables pairTables = makePairTables();

// A Shift_JIS pair (bytes 0..255) as JIS row and cell bytes, low 8 bits.
inline int jisRowOf(int lead, int trail) {
  return pairTables.jisRow[lead] - (pairTables.jisCell[trail] >> 8);
}
inline int jisCellOf(int trail) { return pairTables.jisCell[trail] & 0xFF; }
// A JIS pair (bytes 0..255) as Shift_JIS lead and trail bytes.
inline int shiftJisLeadOf(int row) { return pairTables.shiftJisLead[row]; }
inline int shiftJisTrailOf(int row, int cell) { return pairTables.shiftJisTrail[row & 1][cell]; }

// The state an escape sequence selects, given d, the byte after ESC (-1 at
// the end of input); p moves past the bytes it reads, never beyond end.
int escapeState(int d, const unsigned char*& p, const unsigned char* end) {
  if (d == '(') {
    // 'I' is half-width katakana; 'B', 'H', 'J' and anything else single-byte.
    return p < end && *p++ == 'I' ? HalfWidthKatakana : SingleByte;
  }
  if (d == '$') {
    if (p < end) ++p;  // the final byte ('@' or 'B'): either is JIS X 0208
    return TwoByte;
  }
  return d == 'K' ? TwoByte : SingleByte;
}

// Bytes a converter copies unchanged in its plain state: those below 0x80,
// except ESC where it starts an escape sequence.
template <bool EscEndsRun>
bool continuesRun(unsigned char c) {
  return c < 0x80 && !(EscEndsRun && c == esc);
}

// The bytes of an 8-byte word that end a run, as their high bits; exact for
// every byte, so the first one found is the first one in the word.
template <bool EscEndsRun>
uint64_t runStoppers(uint64_t word) {
  constexpr uint64_t highBits = 0x8080808080808080ull;
  constexpr uint64_t lowBits = 0x7F7F7F7F7F7F7F7Full;
  uint64_t stoppers = word & highBits;
  if (EscEndsRun) {
    uint64_t x = word ^ (0x0101010101010101ull * esc);  // zero where word holds ESC
    stoppers |= ~(((x & lowBits) + lowBits) | x) & highBits;
  }
  return stoppers;
}

// Bytes of a word, as loaded from memory, before its first stopper (8 if none).
inline size_t bytesBeforeStopper(uint64_t stoppers) {
  if (stoppers == 0) return 8;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return static_cast<size_t>(__builtin_ctzll(stoppers)) / 8;
#else
  return static_cast<size_t>(__builtin_clzll(stoppers)) / 8;
#endif
}

// Output written straight into room the builder reserved for a worst case.
class SpaceWriter {
 public:
  explicit SpaceWriter(char* room)
      : start_(reinterpret_cast<unsigned char*>(room)), next_(start_) {}
  // Appends the low 8 bits, as every converter does.
  void put(int x) {
    *next_++ = static_cast<unsigned char>(x);
    bits_ |= static_cast<unsigned>(x);
  }
  void putEscape(char first, char second) {
    next_[0] = esc;
    next_[1] = static_cast<unsigned char>(first);
    next_[2] = static_cast<unsigned char>(second);
    next_ += 3;
  }
  void putPair(int x, int y) {
    next_[0] = static_cast<unsigned char>(x);
    next_[1] = static_cast<unsigned char>(y);
    next_ += 2;
    bits_ |= static_cast<unsigned>(x | y);
  }
  // Copies the run of plain bytes from p (at least one), up to stop; returns
  // its end. Words are read up to end and stored whole: past the run they
  // land where the next output goes, or in the room's spare bytes.
  template <bool EscEndsRun>
  const unsigned char* copyRun(const unsigned char* p, const unsigned char* stop,
                               const unsigned char* end) {
    while (end - p >= 8) {
      uint64_t word;
      static_assert(sizeof word <= appendSpareBytes,
                    "a whole word stored at the end stays in the spare bytes");
      std::memcpy(&word, p, 8);
      std::memcpy(next_, &word, 8);
      size_t run = bytesBeforeStopper(runStoppers<EscEndsRun>(word));
      if (run > static_cast<size_t>(stop - p)) run = static_cast<size_t>(stop - p);
      p += run;
      next_ += run;
      if (run < 8 || p == stop) return p;
    }
    while (p < stop && continuesRun<EscEndsRun>(*p)) *next_++ = *p++;
    return p;
  }
  size_t length() const { return static_cast<size_t>(next_ - start_); }
  bool high() const { return (bits_ & 0x80) != 0; }

 private:
  unsigned char* start_;
  unsigned char* next_;
  unsigned bits_ = 0;  // every value put, or-ed together: bit 7 is that of its low 8 bits
};

// Output by the builder's own appendByte, which keeps its exact length limit.
class BuilderWriter {
 public:
  explicit BuilderWriter(TextBuilder& out) : out_(out) {}
  void put(int x) { out_.appendByte(static_cast<unsigned char>(x & 0xFF)); }
  void putEscape(char first, char second) {
    put(esc);
    put(first);
    put(second);
  }
  void putPair(int x, int y) {
    put(x);
    put(y);
  }
  template <bool EscEndsRun>
  const unsigned char* copyRun(const unsigned char* p, const unsigned char* stop,
                               const unsigned char*) {
    while (p < stop && continuesRun<EscEndsRun>(*p)) put(*p++);
    return p;
  }

 private:
  TextBuilder& out_;
};

// Each converter's run(p, stop, end, out) converts from p until it reaches
// stop and returns where it got to; a pair or escape begun before stop reads
// on, up to two bytes past it but never past end. mostPerByte bounds the
// output bytes per input byte read, so run's output fits in a known room.
// The shift state is copied into a local while running: output stores could
// otherwise alias it and force a reload per byte.

// What every converter shares: the bound on its output bytes per input byte
// read, and a close that writes nothing (one that ends in a shift state
// writes its escape back to single-byte mode in a close of its own).
template <size_t MostPerByte>
struct JapaneseConverter {
  static constexpr size_t mostPerByte = MostPerByte;
  void close(TextBuilder&) {}
};

// The loop of the converters from an 8-bit encoding with byte pairs: runs of
// bytes below 0x80 copied whole, after plain() (which may end a shift state);
// a byte isLead(c) accepts goes to pair(c, d, p) with the byte after it and p
// past both, or is copied alone where the input ends after it (a closing
// escape still follows); any other byte goes to single(c).
template <class Out, class Plain, class IsLead, class Pair, class Single>
inline const unsigned char* convertPairs(const unsigned char* p, const unsigned char* stop,
                                         const unsigned char* end, Out& out, Plain plain,
                                         IsLead isLead, Pair pair, Single single) {
  while (p < stop) {
    int c = *p;
    if (c < 0x80) {
      plain();
      p = out.template copyRun<false>(p, stop, end);
      continue;
    }
    ++p;
    if (!isLead(c)) {
      single(c);
      continue;
    }
    if (p == end) {  // cut off after a lead byte: copy it alone and end
      out.put(c);
      break;
    }
    int d = *p++;
    pair(c, d, p);
  }
  return p;
}

// The Shift_JIS pairs from p on, while whole ones stand before stop, as JIS
// pairs with `high` added to each byte (0x80 for EUC-JP): the pairs after a
// first one, in a loop of their own. Answers where they end.
template <class Out>
inline const unsigned char* shiftJisPairsAsJis(const unsigned char* p, const unsigned char* stop,
                                               int high, Out& out) {
  while (stop - p >= 2 && pairTables.shiftJisLeadByte[p[0]] && isShiftJisTrail(p[1])) {
    out.putPair(jisRowOf(p[0], p[1]) + high, jisCellOf(p[1]) + high);
    p += 2;
  }
  return p;
}

struct EucJpToShiftJis : JapaneseConverter<1> {
  template <class Out>
  const unsigned char* run(const unsigned char* p, const unsigned char* stop,
                           const unsigned char* end, Out& out) {
    auto pair = [&](int c, int d, const unsigned char*&) {
      if (c == 0x8E) {
        if (isHalfWidthKatakana(d)) {  // single shift 2: the katakana byte alone
          out.put(d);
          return;
        }
      } else if (isEucByte(d)) {
        out.putPair(shiftJisLeadOf(c - 0x80), shiftJisTrailOf(c - 0x80, d - 0x80));
        return;
      }
      out.putPair(c, d);
    };
    return convertPairs(
        p, stop, end, out, [] {}, [](int c) { return isEucByte(c) || c == 0x8E; }, pair,
        [&](int c) { out.put(c); });
  }
};

struct Iso2022JpToShiftJis : JapaneseConverter<1> {
  template <class Out>
  const unsigned char* run(const unsigned char* p, const unsigned char* stop,
                           const unsigned char* end, Out& out) {
    int shift = state;
    while (p < stop) {
      int c = *p;
      if (c == esc || isLineBreak(c)) {  // whatever the state
        ++p;
        if (c == esc) {
          int d = p < end ? *p++ : -1;
          shift = escapeState(d, p, end);
        } else {
          shift = SingleByte;
          out.put(c);
        }
      } else if (shift == TwoByte) {
        if (p + 1 ==
            end) {  // the pair is cut off: copy the lone byte and end, like the other converters
          out.put(c);
          ++p;
          break;
        }
        out.putPair(shiftJisLeadOf(c), shiftJisTrailOf(c, p[1]));
        p += 2;
      } else if (shift == HalfWidthKatakana) {
        out.put(c + 0x80);
        ++p;
      } else if (c < 0x80) {
        p = out.template copyRun<true>(p, stop, end);
      } else {
        out.put(c);
        ++p;
      }
    }
    state = shift;
    return p;
  }
  int state = SingleByte;
};

// A half-width katakana byte gains its single shift.
struct ShiftJisToEucJp : JapaneseConverter<2> {
  template <class Out>
  const unsigned char* run(const unsigned char* p, const unsigned char* stop,
                           const unsigned char* end, Out& out) {
    auto pair = [&](int c, int d, const unsigned char*& at) {
      if (!isShiftJisTrail(d)) {
        out.putPair(c, d);
        return;
      }
      out.putPair(jisRowOf(c, d) + 0x80, jisCellOf(d) + 0x80);
      at = shiftJisPairsAsJis(at, stop, 0x80, out);
    };
    auto single = [&](int c) {
      if (isHalfWidthKatakana(c)) out.putPair(0x8E, c);
      else out.put(c);
    };
    return convertPairs(
        p, stop, end, out, [] {}, [](int c) { return pairTables.shiftJisLeadByte[c]; }, pair,
        single);
  }
};

// A byte that changes the shift state gains a 3-byte escape before it.
struct ShiftJisToIso2022Jp : JapaneseConverter<4> {
  template <class Out>
  const unsigned char* run(const unsigned char* p, const unsigned char* stop,
                           const unsigned char* end, Out& out) {
    int shift = state;
    // Every byte below 0x80, line breaks too, is single-byte mode.
    auto plain = [&] { shift = toSingleByte(shift, out); };
    auto pair = [&](int c, int d, const unsigned char*& at) {
      if (!isShiftJisTrail(d)) {
        out.putPair(c, d);
        return;
      }
      if (shift != TwoByte) out.putEscape('$', 'B');
      shift = TwoByte;
      out.putPair(jisRowOf(c, d), jisCellOf(d));
      at = shiftJisPairsAsJis(at, stop, 0, out);  // the pairs straight after need no escape
    };
    auto single = [&](int c) {
      if (isHalfWidthKatakana(c)) {
        if (shift != HalfWidthKatakana) out.putEscape('(', 'I');
        shift = HalfWidthKatakana;
        out.put(c - 0x80);
      } else {
        shift = toSingleByte(shift, out);
        out.put(c);
      }
    };
    p = convertPairs(
        p, stop, end, out, plain, [](int c) { return pairTables.shiftJisLeadByte[c]; }, pair,
        single);
    state = shift;
    return p;
  }
  // Back to single-byte mode, always as JIS X 0201 Roman (the reader takes ESC ( B too).
  template <class Out>
  static int toSingleByte(int shift, Out& out) {
    if (shift != SingleByte) out.putEscape('(', 'J');
    return SingleByte;
  }
  void close(TextBuilder& out) {
    BuilderWriter writer(out);
    state = toSingleByte(state, writer);
  }
  int state = SingleByte;
};

// Input bytes converted per reserved room: large enough to make the
// reservations rare, small enough that a worst case room stays modest.
constexpr size_t sliceBytes = size_t{1} << 16;

// The rest of the input through appendByte, under the builder's own length
// limit; out of line, being rare, so the fast loop keeps its registers.
template <class Converter>
[[gnu::noinline]] void appendByteByByte(Converter& convert, const unsigned char* p,
                                        const unsigned char* end, TextBuilder& out) {
  BuilderWriter writer(out);
  convert.run(p, end, end, writer);
}

// Runs convert over s a slice at a time, each written straight into room
// reserved for its worst case. Output the builder cannot store gives the
// empty string, as appending byte by byte does.
template <class Converter>
EncodedString convertInSlices(const EncodedString& s, Converter convert) {
  TextBuilder out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.text());
  const unsigned char* end = p + s.length();
  while (p < end) {
    size_t slice =
        static_cast<size_t>(end - p) < sliceBytes ? static_cast<size_t>(end - p) : sliceBytes;
    size_t room = Converter::mostPerByte * (slice + 2);  // the two bytes a run may read past stop
    if (out.length() + room + appendSpareBytes > static_cast<size_t>(MaxTextLength)) {
      // Near the longest record a worst case room may not fit where the real output does.
      appendByteByByte(convert, p, end, out);
      break;
    }
    char* roomStart = out.appendSpace(room);
    if (roomStart == nullptr) return out.finish();
    SpaceWriter writer(roomStart);
    p = convert.run(p, p + slice, end, writer);
    out.commitSpace(writer.length(), writer.high());
  }
  convert.close(out);
  return out.finish();
}

}  // namespace

int nextByte(const EncodedString& s, int32_t& pos) {
  if (pos < 0 || pos >= s.length()) return -1;
  return static_cast<unsigned char>(s.text()[pos++]);
}

void jisToShiftJis(int& c1, int& c2) { jisPairToShiftJis(c1, c2); }

void shiftJisToJis(int& c1, int& c2) { shiftJisPairToJis(c1, c2); }

EncodedString eucJpToShiftJis(const EncodedString& s) {
  return convertInSlices(s, EucJpToShiftJis());
}

void readIso2022Escape(const EncodedString& s, int32_t& pos, int d, int& state) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(s.text());
  const unsigned char* end = bytes + s.length();
  // Nothing is read outside the text, as nextByte does; pos then stays.
  const unsigned char* start = pos >= 0 && pos < s.length() ? bytes + pos : end;
  const unsigned char* p = start;
  state = escapeState(d, p, end);
  pos += static_cast<int32_t>(p - start);
}

EncodedString iso2022JpToShiftJis(const EncodedString& s) {
  return convertInSlices(s, Iso2022JpToShiftJis());
}

EncodedString shiftJisToEucJp(const EncodedString& s) {
  return convertInSlices(s, ShiftJisToEucJp());
}

EncodedString shiftJisToIso2022Jp(const EncodedString& s) {
  return convertInSlices(s, ShiftJisToIso2022Jp());
}

}  // namespace plugin
