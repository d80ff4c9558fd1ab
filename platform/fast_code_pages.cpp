// Direct conversions between UTF-16 and UTF-8 (65001) or Windows-1252, giving
// what the iconv route gives byte for byte, at memory speed.
#ifndef _WIN32
#include "platform/fast_code_pages.h"

#include <climits>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
#include <tmmintrin.h>
#endif

namespace platform {

namespace {

constexpr unsigned int Utf8CodePage = 65001;
constexpr unsigned int Windows1252 = 1252;
constexpr uint16_t Replacement = 0xFFFD;
constexpr char DefaultByte = '?';  // 1252's default character (code_page_table.cpp)

// 1252 bytes 0x80-0x9F. The five bytes the page leaves undefined read as the
// C1 control of the same value, as Windows' table has them.
const uint16_t high1252[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                               0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                               0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                               0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The 1252 byte for unit, or -1 when the page has none.
int byteFor1252(uint16_t unit) {
  if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return unit;
  switch (unit) {
    case 0x81:
    case 0x8D:
    case 0x8F:
    case 0x90:
    case 0x9D:
      return unit;  // the holes
    case 0x20AC:
      return 0x80;
    case 0x201A:
      return 0x82;
    case 0x0192:
      return 0x83;
    case 0x201E:
      return 0x84;
    case 0x2026:
      return 0x85;
    case 0x2020:
      return 0x86;
    case 0x2021:
      return 0x87;
    case 0x02C6:
      return 0x88;
    case 0x2030:
      return 0x89;
    case 0x0160:
      return 0x8A;
    case 0x2039:
      return 0x8B;
    case 0x0152:
      return 0x8C;
    case 0x017D:
      return 0x8E;
    case 0x2018:
      return 0x91;
    case 0x2019:
      return 0x92;
    case 0x201C:
      return 0x93;
    case 0x201D:
      return 0x94;
    case 0x2022:
      return 0x95;
    case 0x2013:
      return 0x96;
    case 0x2014:
      return 0x97;
    case 0x02DC:
      return 0x98;
    case 0x2122:
      return 0x99;
    case 0x0161:
      return 0x9A;
    case 0x203A:
      return 0x9B;
    case 0x0153:
      return 0x9C;
    case 0x017E:
      return 0x9E;
    case 0x0178:
      return 0x9F;
    default:
      return -1;
  }
}

// UTF-16 units may sit at odd addresses (the iconv route reads them as bytes).
inline uint16_t loadUnit(const uint16_t* p) {
  uint16_t unit;
  std::memcpy(&unit, p, sizeof unit);
  return unit;
}
inline void storeUnit(uint16_t* p, uint16_t unit) { std::memcpy(p, &unit, sizeof unit); }

inline bool isHighSurrogate(uint16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool isLowSurrogate(uint16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

inline bool isTrail(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Source length in units: srcLen, or up to and including the NUL for -1.
size_t wideLength(const uint16_t* src, int srcLen) {
  if (srcLen != -1) return static_cast<size_t>(srcLen);
  size_t units = 0;
  while (loadUnit(src + units) != 0) ++units;
  return units + 1;
}

constexpr uint64_t HighBits8 = 0x8080808080808080ull;
constexpr uint64_t HighBits16 = 0xFF80FF80FF80FF80ull;

// Number of ASCII bytes (or units, of width bits) at the start of a word
// whose ASCII test bits are highBits.
inline size_t asciiPrefix(uint64_t highBits, int width) {
  return static_cast<size_t>(__builtin_ctzll(highBits)) / static_cast<size_t>(width);
}

// Moves the input position and the output count past the leading ASCII lanes
// of a word of `lanes` lanes, `width` bits each, whose other lanes' test bits
// are high: the whole word when there are none. True when it was whole.
template <class Position>
inline bool passAsciiLanes(uint64_t high, int width, size_t lanes, Position& at, size_t& count) {
  size_t ascii = high == 0 ? lanes : asciiPrefix(high, width);
  at += ascii;
  count += ascii;
  return high == 0;
}

// After a block routine took `taken` input elements and gave `written`
// outputs: both positions move on, and when it took nothing the next try
// waits until `skip` elements on. True when it took some.
template <class Position>
inline bool passBlock(size_t taken, size_t written, Position& at, size_t& count,
                      Position& blocksFrom, size_t skip) {
  at += taken;
  count += written;
  if (taken > 0) return true;
  blocksFrom = at + skip;
  return false;
}

// Eight ASCII bytes as eight UTF-16 units at out (four at out for four units).
inline void widenAscii(uint64_t word, uint16_t* out) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  for (int half = 0; half < 2; ++half) {
    uint64_t x = (word >> (32 * half)) & 0xFFFFFFFFull;
    x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
    x = (x | (x << 8)) & 0x00FF00FF00FF00FFull;
    std::memcpy(out + 4 * half, &x, 8);
  }
#else
  for (int i = 0; i < 8; ++i)
    storeUnit(out + i, static_cast<uint16_t>(word >> (56 - 8 * i)) & 0xFF);
#endif
}

// True when one of the four 16-bit lanes of x is zero.
inline bool hasZeroLane(uint64_t x) {
  return ((x - 0x0001000100010001ull) & ~x & 0x8000800080008000ull) != 0;
}

// The bytes of x that are zero, as their high bits; exact for every byte.
inline uint64_t zeroBytes(uint64_t x) {
  return ~(((x & 0x7F7F7F7F7F7F7F7Full) + 0x7F7F7F7F7F7F7F7Full) | x) & HighBits8;
}

// The 16-bit lanes of w with a bit of mask (bit 15 clear) set or at least
// 0x8000, as their bit 15: (w & mask) + 0x7FFF cannot carry into the next lane.
inline uint64_t lanesWithBits(uint64_t w, uint64_t mask) {
  constexpr uint64_t Lanes7FFF = 0x7FFF7FFF7FFF7FFFull;
  return (((w & mask) + Lanes7FFF) | w) & 0x8000800080008000ull;
}

// The 16-bit lanes of x that are zero, as their bit 15; exact for every lane.
inline uint64_t zeroLanes(uint64_t x) {
  constexpr uint64_t Lanes7FFF = 0x7FFF7FFF7FFF7FFFull;
  return ~(((x & Lanes7FFF) + Lanes7FFF) | x) & 0x8000800080008000ull;
}

// Four units below 0x100 as four bytes at out.
inline void narrowAscii(uint64_t word, unsigned char* out) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  uint64_t x = (word | (word >> 8)) & 0x0000FFFF0000FFFFull;
  uint32_t four = static_cast<uint32_t>(x | (x >> 16));
  std::memcpy(out, &four, 4);
#else
  for (int k = 0; k < 4; ++k) out[k] = static_cast<unsigned char>(word >> (48 - 16 * k));
#endif
}

// The UTF-8 sequence at p (avail bytes, lead >= 0x80): its code in *code and
// its length, or U+FFFD and the length of the maximal ill-formed subsequence
// (no encoded surrogates, overlongs, or codes above U+10FFFF).
inline size_t decodeSequence(const unsigned char* p, size_t avail, uint32_t* code) {
  unsigned lead = p[0];
  *code = Replacement;
  if (lead >= 0xC2 && lead <= 0xDF) {
    if (avail < 2 || !isTrail(p[1])) return 1;
    *code = ((lead & 0x1F) << 6) | (p[1] & 0x3F);
    return 2;
  }
  unsigned low = 0x80;
  unsigned high = 0xBF;
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (avail < 2 || p[1] < low || p[1] > high) return 1;
    if (avail < 3 || !isTrail(p[2])) return 2;
    *code = ((lead & 0x0F) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3F);
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    if (avail < 2 || p[1] < low || p[1] > high) return 1;
    if (avail < 3 || !isTrail(p[2])) return 2;
    if (avail < 4 || !isTrail(p[3])) return 3;
    *code = ((lead & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3F);
    return 4;
  }
  return 1;
}

#if defined(__x86_64__)
bool hasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

// For each set of eight 16-bit lanes, which are marked (bit k for lane k):
// the byte shuffle that moves to the front, in order, the first byte of every
// lane (everyFirstByte) or only of the marked ones, and the second byte of
// the marked ones; and how many bytes it keeps. Unkept places get zero bytes.
struct ByteCompaction {
  unsigned char shuffle[256][16];
  unsigned char length[256];
};

constexpr ByteCompaction makeByteCompaction(bool everyFirstByte) {
  ByteCompaction t{};
  for (int mask = 0; mask < 256; ++mask) {
    int n = 0;
    for (int k = 0; k < 8; ++k) {
      bool marked = (mask & (1 << k)) != 0;
      if (marked || everyFirstByte) t.shuffle[mask][n++] = static_cast<unsigned char>(2 * k);
      if (marked) t.shuffle[mask][n++] = static_cast<unsigned char>(2 * k + 1);
    }
    t.length[mask] = static_cast<unsigned char>(n);
    while (n < 16) t.shuffle[mask][n++] = 0x80;  // a zero byte
  }
  return t;
}

// The marked lanes whole, moved together (lanes kept: length / 2).
alignas(16) constexpr ByteCompaction laneCompaction = makeByteCompaction(false);

// UTF-8 of ASCII and well-formed two- and three-byte sequences, 16 bytes at a
// time: each byte's unit, as if a character started there, computed in 16-bit
// lanes, then the lanes where characters do start moved to the front. Stops
// at a block with a byte from 0xF0 on, 0xC0 or 0xC1, a lead byte without its
// trail bytes or a trail byte without its lead, an overlong three-byte form
// or an encoded surrogate (the general reader takes those), or where fewer
// than 48 bytes or 24 units of room are left: the units stored may reach
// eight past the block's own, and the 32 bytes still to come give at least
// eight more. A sequence cut by the block's end waits for the next block.
// Answers the bytes taken and sets *written to the units they gave.
__attribute__((target("ssse3"))) size_t decodeBelow10000(const unsigned char* p, size_t n,
                                                         uint16_t* out, size_t room,
                                                         size_t* written) {
  const __m128i flip =
      _mm_set1_epi8(static_cast<char>(0x80));  // unsigned order for signed compares
  const __m128i zero = _mm_setzero_si128();
  size_t i = 0, units = 0;
  while (n - i >= 48 && room - units >= 24) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i ordered = _mm_xor_si128(v, flip);
    __m128i general =
        _mm_or_si128(_mm_cmpgt_epi8(ordered, _mm_set1_epi8(0x6F)),  // from 0xF0 on
                     _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xFE))),
                                    _mm_set1_epi8(static_cast<char>(0xC0))));  // 0xC0 and 0xC1
    if (_mm_movemask_epi8(general) != 0) break;
    const unsigned lead =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(ordered, _mm_set1_epi8(0x41))));
    const unsigned lead3 =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(ordered, _mm_set1_epi8(0x5F))));
    const unsigned trail = static_cast<unsigned>(_mm_movemask_epi8(v)) & ~lead;
    // Every lead byte's trail bytes, and nothing else, as far as the block goes.
    const unsigned wanted = ((lead << 1) | (lead3 << 2)) & 0xFFFF;
    if (trail != wanted) break;
    // A sequence cut by the block's end: its lead and what follows wait.
    size_t take = 16;
    if (lead3 & 0x4000) take = 14;
    else if (lead & 0x8000) take = 15;
    const __m128i next = _mm_srli_si128(v, 1), afterNext = _mm_srli_si128(v, 2);
    // E0 takes a second byte from 0xA0 on, ED one up to 0x9F (no overlong
    // forms, no surrogates).
    __m128i second = _mm_xor_si128(next, flip);
    __m128i isE0 = _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xE0)));
    __m128i isED = _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xED)));
    __m128i overlong =
        _mm_and_si128(isE0, _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(0xA0 ^ 0x80)), second));
    __m128i surrogate =
        _mm_and_si128(isED, _mm_cmpgt_epi8(second, _mm_set1_epi8(static_cast<char>(0x9F ^ 0x80))));
    if ((static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(overlong, surrogate))) &
         ((1u << take) - 1)) != 0)
      break;
    const unsigned starts = ~trail & ((1u << take) - 1);
    for (int half = 0; half < 2; ++half) {
      __m128i b = half == 0 ? _mm_unpacklo_epi8(v, zero) : _mm_unpackhi_epi8(v, zero);
      __m128i b1 = half == 0 ? _mm_unpacklo_epi8(next, zero) : _mm_unpackhi_epi8(next, zero);
      __m128i b2 =
          half == 0 ? _mm_unpacklo_epi8(afterNext, zero) : _mm_unpackhi_epi8(afterNext, zero);
      __m128i isLead2 = _mm_cmpgt_epi16(b, _mm_set1_epi16(0xC1));
      __m128i isLead3 = _mm_cmpgt_epi16(b, _mm_set1_epi16(0xDF));
      __m128i low6 = _mm_set1_epi16(0x3F);
      __m128i two = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(b, _mm_set1_epi16(0x1F)), 6),
                                 _mm_and_si128(b1, low6));
      __m128i three = _mm_or_si128(
          _mm_slli_epi16(b, 12),
          _mm_or_si128(_mm_slli_epi16(_mm_and_si128(b1, low6), 6), _mm_and_si128(b2, low6)));
      __m128i unit = _mm_or_si128(_mm_and_si128(isLead2, two), _mm_andnot_si128(isLead2, b));
      unit = _mm_or_si128(_mm_and_si128(isLead3, three), _mm_andnot_si128(isLead3, unit));
      unsigned keep = (starts >> (8 * half)) & 0xFF;
      __m128i shuffle =
          _mm_load_si128(reinterpret_cast<const __m128i*>(laneCompaction.shuffle[keep]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + units), _mm_shuffle_epi8(unit, shuffle));
      units += laneCompaction.length[keep] / 2u;
    }
    i += take;
  }
  *written = units;
  return i;
}
#endif

// UTF-8 to UTF-16, one U+FFFD per maximal ill-formed subsequence. Write:
// store into out, else only count. Answers the units, or -1 when they would
// pass limit. Nothing is left beyond the answer in out.
template <bool Write>
long long decodeUtf8(const unsigned char* p, size_t n, uint16_t* out, size_t limit) {
  const unsigned char* end = p + n;
  size_t count = 0;
#if defined(__x86_64__)
  const bool blocks = Write && hasSsse3();
  const unsigned char* blocksFrom =
      p;  // after a block they could not take, the next try is a block later
#endif
  while (p < end) {
#if defined(__x86_64__)
    if (blocks && p >= blocksFrom && end - p >= 48 && limit - count >= 24) {
      size_t written = 0;
      size_t taken =
          decodeBelow10000(p, static_cast<size_t>(end - p), out + count, limit - count, &written);
      if (passBlock(taken, written, p, count, blocksFrom, 16)) continue;
    }
#endif
    // ASCII eight bytes at a time. A word with other bytes is stored whole but
    // taken only up to them; with 32 bytes left (at most three per unit) the
    // rest of the text overwrites the surplus.
    if (end - p >= 32 && limit - count >= 8) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      if (Write) widenAscii(word, out + count);
      if (passAsciiLanes(word & HighBits8, 8, 8, p, count)) continue;
    } else if (*p < 0x80) {
      if (count == limit) return -1;
      if (Write) storeUnit(out + count, *p);
      ++p;
      ++count;
      continue;
    }
    // A sequence of two or three bytes, the common ones, checked inline.
    unsigned lead = p[0];
    size_t avail = static_cast<size_t>(end - p);
    uint32_t code;
    if (lead - 0xC2u <= 0xDFu - 0xC2u && avail >= 2 && isTrail(p[1])) {
      code = ((lead & 0x1F) << 6) | (p[1] & 0x3F);
      p += 2;
    } else if ((lead & 0xF0) == 0xE0 && avail >= 3 && isTrail(p[1]) && isTrail(p[2]) &&
               (lead != 0xE0 || p[1] >= 0xA0) && (lead != 0xED || p[1] <= 0x9F)) {
      code = ((lead & 0x0F) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3F);
      p += 3;
    } else {
      p += decodeSequence(p, avail, &code);
    }
    if (code >= 0x10000) {  // a surrogate pair
      if (limit - count < 2) return -1;
      if (Write) {
        code -= 0x10000;
        storeUnit(out + count, static_cast<uint16_t>(0xD800 + (code >> 10)));
        storeUnit(out + count + 1, static_cast<uint16_t>(0xDC00 + (code & 0x3FF)));
      }
      count += 2;
    } else {
      if (count == limit) return -1;
      if (Write) storeUnit(out + count, static_cast<uint16_t>(code));
      ++count;
    }
  }
  return static_cast<long long>(count);
}

#if defined(__x86_64__)
// For each set of eight units, which of them take two bytes (bit k for unit
// k): each unit's first byte, and its second where it takes two.
alignas(16) constexpr ByteCompaction twoByteCompaction = makeByteCompaction(true);

// UTF-8 of units below 0x800, eight at a time: each unit's one or two bytes
// side by side in its 16-bit lane, then moved together by one shuffle. Stops
// at a block holding a unit from 0x800 on, or where fewer than 16 units or
// 16 bytes of room are left: the 16 bytes stored may reach past the block's
// own, and the eight units still to come overwrite them. Answers the units
// taken and sets *written to the bytes they gave.
__attribute__((target("ssse3"))) size_t encodeBelow800(const uint16_t* src, size_t units,
                                                       unsigned char* out, size_t room,
                                                       size_t* written) {
  const __m128i flip =
      _mm_set1_epi16(static_cast<short>(0x8000));  // unsigned order for signed compares
  const __m128i from80 = _mm_set1_epi16(static_cast<short>(0x7F ^ 0x8000));
  const __m128i from800 = _mm_set1_epi16(static_cast<short>(0x7FF ^ 0x8000));
  size_t i = 0, n = 0;
  while (units - i >= 16 && room - n >= 16) {
    __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    __m128i ordered = _mm_xor_si128(u, flip);
    if (_mm_movemask_epi8(_mm_cmpgt_epi16(ordered, from800)) != 0) break;
    __m128i two = _mm_cmpgt_epi16(ordered, from80);  // all ones where the unit takes two bytes
    __m128i lead = _mm_or_si128(_mm_srli_epi16(u, 6), _mm_set1_epi16(0xC0));
    __m128i first = _mm_or_si128(_mm_and_si128(two, lead), _mm_andnot_si128(two, u));
    __m128i second = _mm_or_si128(_mm_and_si128(u, _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80));
    __m128i lanes = _mm_or_si128(first, _mm_slli_epi16(second, 8));
    unsigned mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(two, _mm_setzero_si128()))) & 0xFF;
    __m128i shuffle =
        _mm_load_si128(reinterpret_cast<const __m128i*>(twoByteCompaction.shuffle[mask]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n), _mm_shuffle_epi8(lanes, shuffle));
    n += twoByteCompaction.length[mask];
    i += 8;
  }
  *written = n;
  return i;
}

#endif

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD. Limit and the answer as
// decodeUtf8 (utf8Size is the sizing pass).
long long encodeUtf8(const uint16_t* src, size_t units, unsigned char* out, size_t limit) {
  size_t count = 0;
  size_t i = 0;
#if defined(__x86_64__)
  const bool blocks = hasSsse3();
  size_t blocksFrom = 0;  // after a block they could not take, the next try is a block later
#endif
  while (i < units) {
#if defined(__x86_64__)
    if (blocks && i >= blocksFrom && units - i >= 16 && limit - count >= 16) {
      size_t written = 0;
      size_t taken = encodeBelow800(src + i, units - i, out + count, limit - count, &written);
      if (passBlock(taken, written, i, count, blocksFrom, 8)) continue;
    }
#endif
    // ASCII four units at a time, stored whole as in decodeUtf8: with eight
    // units left (one byte each at least) the rest overwrites the surplus.
    if (units - i >= 8 && limit - count >= 4) {
      uint64_t word;
      std::memcpy(&word, src + i, 8);
      narrowAscii(word, out + count);
      if (passAsciiLanes(word & HighBits16, 16, 4, i, count)) continue;
    }
    uint32_t code = loadUnit(src + i++);
    // Latin letters and the like (two bytes) without the general dispatch.
    if (code - 0x80 < 0x800 - 0x80 && limit - count >= 2) {
      out[count] = static_cast<unsigned char>(0xC0 | (code >> 6));
      out[count + 1] = static_cast<unsigned char>(0x80 | (code & 0x3F));
      count += 2;
      continue;
    }
    size_t need;
    if (code < 0x80) {
      need = 1;
    } else if (code < 0x800) {
      need = 2;
    } else if (code < 0xD800 || code > 0xDFFF) {
      need = 3;
    } else {
      uint16_t next = i < units ? loadUnit(src + i) : 0;
      if (code <= 0xDBFF && isLowSurrogate(next)) {
        code = 0x10000 + ((code - 0xD800) << 10) + (next - 0xDC00);
        ++i;
        need = 4;
      } else {
        code = Replacement;
        need = 3;
      }
    }
    if (limit - count < need) return -1;
    unsigned char* o = out + count;
    if (need == 1) {
      o[0] = static_cast<unsigned char>(code);
    } else if (need == 2) {
      o[0] = static_cast<unsigned char>(0xC0 | (code >> 6));
      o[1] = static_cast<unsigned char>(0x80 | (code & 0x3F));
    } else if (need == 3) {
      o[0] = static_cast<unsigned char>(0xE0 | (code >> 12));
      o[1] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
      o[2] = static_cast<unsigned char>(0x80 | (code & 0x3F));
    } else {
      o[0] = static_cast<unsigned char>(0xF0 | (code >> 18));
      o[1] = static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3F));
      o[2] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
      o[3] = static_cast<unsigned char>(0x80 | (code & 0x3F));
    }
    count += need;
  }
  return static_cast<long long>(count);
}

// UTF-8 bytes of units[first, last): one, two or three by the unit's value (a
// lone surrogate's U+FFFD takes three), less two for each high surrogate
// followed by a low one. That pair test needs no scan from the start: the
// second unit of a pair is never a high surrogate.
size_t utf8BytesOf(const uint16_t* src, size_t units, size_t first, size_t last) {
  size_t bytes = 0;
  for (size_t i = first; i < last; ++i) {
    uint16_t unit = loadUnit(src + i);
    bytes += 1 + (unit >= 0x80) + (unit >= 0x800);
    if (isHighSurrogate(unit) && i + 1 < units && isLowSurrogate(loadUnit(src + i + 1))) bytes -= 2;
  }
  return bytes;
}

// The sizing pass of encodeUtf8, in blocks of 32 units written so that the
// compiler can take each block in vector registers; a block holding a
// surrogate is counted unit by unit.
size_t utf8Size(const uint16_t* src, size_t units) {
  constexpr size_t Block = 32;
  size_t bytes = 0;
  size_t i = 0;
  for (; units - i >= Block; i += Block) {
    uint16_t block[Block];
    std::memcpy(block, src + i, sizeof block);
    uint16_t extra = 0;  // 16-bit sums and flags keep the lanes as wide as the units
    uint16_t surrogate = 0;
    for (size_t k = 0; k < Block; ++k) {
      extra = static_cast<uint16_t>(extra + (block[k] >= 0x80) + (block[k] >= 0x800));
      surrogate |= (block[k] & 0xF800) == 0xD800;
    }
    bytes += surrogate ? utf8BytesOf(src, units, i, i + Block) : Block + extra;
  }
  return bytes + utf8BytesOf(src, units, i, units);
}

// UTF-16 to 1252, one byte per unit: fallback for each unit the page lacks
// (setting *used), as KERNEL32 writes it, tag characters (U+E0000-U+E007F)
// included. Write, limit and the answer as decodeUtf8.
template <bool Write>
long long encode1252(const uint16_t* src, size_t units, unsigned char* out, size_t limit,
                     char fallback, bool* used) {
  size_t count = 0;
  for (size_t i = 0; i < units; ++i) {
    // Four units at a time while they are their own bytes (below 0x100, no C1
    // control). A word that holds another unit is stored whole all the same
    // when it has no surrogate: each of its units then gives one byte, so the
    // ones after the first other unit overwrite the surplus.
    while (units - i >= 4 && limit - count >= 4) {
      uint64_t word;
      std::memcpy(&word, src + i, 8);
      uint64_t other = lanesWithBits(word, 0x7F007F007F007F00ull) |
                       zeroLanes((word & 0xFFE0FFE0FFE0FFE0ull) ^ 0x0080008000800080ull);
      if (other != 0 && hasZeroLane((word & 0xF800F800F800F800ull) ^ 0xD800D800D800D800ull)) break;
      if (Write) narrowAscii(word, out + count);
      if (!passAsciiLanes(other, 16, 4, i, count)) break;
    }
    if (i == units) break;
    uint16_t unit = loadUnit(src + i);
    int byte = byteFor1252(unit);
    if (byte < 0) {
      *used = true;
      byte = static_cast<unsigned char>(fallback);
    }
    if (count == limit) return -1;
    if (Write) out[count] = static_cast<unsigned char>(byte);
    ++count;
  }
  return static_cast<long long>(count);
}

// 1252 to UTF-16 in blocks of 16 bytes: each widened as it stands (a loop
// the compiler takes in vector registers), then the ones in 0x80-0x9F (the
// only bytes that do not map to their own value) put right.
void decode1252(const unsigned char* p, size_t n, uint16_t* out) {
  constexpr size_t Block = 16;
  constexpr uint64_t HighBits3 = 0xE0E0E0E0E0E0E0E0ull;
  size_t i = 0;
  for (; n - i >= Block; i += Block) {
    uint16_t wide[Block];
    for (size_t k = 0; k < Block; ++k) wide[k] = p[i + k];
    std::memcpy(out + i, wide, sizeof wide);
    for (size_t half = 0; half < Block; half += 8) {
      uint64_t word;
      std::memcpy(&word, p + i + half, 8);
      for (uint64_t c1 = zeroBytes((word & HighBits3) ^ HighBits8); c1 != 0; c1 &= c1 - 1) {
        size_t at = i + half + static_cast<size_t>(__builtin_ctzll(c1)) / 8;
        storeUnit(out + at, high1252[p[at] - 0x80]);
      }
    }
  }
  for (; i < n; ++i) {
    unsigned byte = p[i];
    storeUnit(out + i, (byte & 0xE0) == 0x80 ? high1252[byte - 0x80] : static_cast<uint16_t>(byte));
  }
}

// The Win32 answer for count units against the caller's destination.
int answer(long long count) { return count < 0 || count > INT_MAX ? 0 : static_cast<int>(count); }

}  // namespace

bool hasFastConversion(unsigned int codePage) {
  return codePage == Utf8CodePage || codePage == Windows1252;
}

int fastMultiByteToWideChar(unsigned int codePage, const char* src, int srcLen, uint16_t* dst,
                            int dstLen) {
  size_t n = srcLen == -1 ? std::strlen(src) + 1 : static_cast<size_t>(srcLen);
  // A destination of dstLen 0 takes nothing, as in the iconv route.
  size_t limit = dst != nullptr ? static_cast<size_t>(dstLen) : static_cast<size_t>(INT_MAX);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(src);
  if (codePage == Utf8CodePage) {
    return answer(dst != nullptr ? decodeUtf8<true>(bytes, n, dst, limit)
                                 : decodeUtf8<false>(bytes, n, nullptr, limit));
  }
  // 1252: one unit per byte.
  if (n > limit) return 0;
  if (dst != nullptr) decode1252(bytes, n, dst);
  return static_cast<int>(n);
}

int fastWideCharToMultiByte(unsigned int codePage, const uint16_t* src, int srcLen, char* dst,
                            int dstLen, const char* defaultChar, int* usedDefault) {
  if (codePage == Utf8CodePage && (defaultChar != nullptr || usedDefault != nullptr)) return 0;
  size_t units = wideLength(src, srcLen);
  size_t limit = dst != nullptr ? static_cast<size_t>(dstLen) : static_cast<size_t>(INT_MAX);
  unsigned char* out = reinterpret_cast<unsigned char*>(dst);
  if (codePage == Utf8CodePage) {
    if (dst == nullptr) return answer(static_cast<long long>(utf8Size(src, units)));
    return answer(encodeUtf8(src, units, out, limit));
  }
  if (usedDefault != nullptr) *usedDefault = 0;
  char fallback = defaultChar != nullptr ? *defaultChar : DefaultByte;
  bool used = false;
  long long count = dst != nullptr ? encode1252<true>(src, units, out, limit, fallback, &used)
                                   : encode1252<false>(src, units, nullptr, limit, fallback, &used);
  if (used && usedDefault != nullptr) *usedDefault = 1;
  return answer(count);
}

}  // namespace platform
#endif
