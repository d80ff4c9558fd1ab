// escapeSQLText on the linear text builder.
#include "engine/encoded_literal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdint>
#include <cstring>

#include "sql/literal_escape.h"
#include "text/string_record.h"
#include "text/text_builder.h"

namespace plugin {

namespace {

// What literalEscapeFor writes for each byte (the byte itself when it stands
// for itself), padded to 8 bytes so that one fixed-size copy writes any of
// them, with its length.
struct Replacements {
  char text[256][8];
  uint8_t length[256];
  Replacements() {
    for (int b = 0; b < 256; ++b) {
      std::memset(text[b], 0, sizeof text[b]);
      const char* replacement = pgsql::literalEscapeFor(static_cast<unsigned char>(b));
      if (replacement == nullptr) {
        text[b][0] = static_cast<char>(b);
        length[b] = 1;
      } else {
        length[b] = static_cast<uint8_t>(std::strlen(replacement));
        std::memcpy(text[b], replacement, length[b]);
      }
    }
  }
};

// The bytes literalEscapeFor replaces: the zero byte (5 bytes out) and the
// backslash and both quotes (2 bytes out); what the block loops below test.
constexpr unsigned char doubled[3] = {'\\', '\'', '"'};

#if defined(__SSE2__)
// Marks (0xFF) the bytes of v that are a backslash or a quote.
inline __m128i quoteMarks(__m128i v) {
  return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(doubled[0]))),
                                   _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(doubled[1])))),
                      _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(doubled[2]))));
}

// Sum of the 16 byte counters of acc.
inline size_t counterSum(__m128i acc) {
  __m128i sums = _mm_sad_epu8(acc, _mm_setzero_si128());
  return static_cast<size_t>(_mm_cvtsi128_si32(sums)) +
         static_cast<size_t>(_mm_extract_epi16(sums, 4));
}
#endif

// The escaped size of in[0, n) (at most 5 n), and whether any byte is 0x80 or above.
size_t escapedSize(const unsigned char* in, int32_t n, bool* high, const Replacements& r) {
  size_t size = static_cast<size_t>(n);
  unsigned seen = 0;
  int32_t i = 0;
#if defined(__SSE2__)
  // Per 16 bytes: the marks count up byte counters, flushed before they can wrap.
  __m128i any = _mm_setzero_si128();
  while (i + 16 <= n) {
    __m128i quotes = _mm_setzero_si128(), zeros = _mm_setzero_si128();
    for (int blocks = 0; blocks < 255 && i + 16 <= n; ++blocks, i += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
      quotes = _mm_sub_epi8(quotes, quoteMarks(v));
      zeros = _mm_sub_epi8(zeros, _mm_cmpeq_epi8(v, _mm_setzero_si128()));
      any = _mm_or_si128(any, v);
    }
    size += counterSum(quotes) + 4 * counterSum(zeros);
  }
  seen = static_cast<unsigned>(_mm_movemask_epi8(any)) != 0 ? 0x80u : 0u;
#endif
  for (; i < n; ++i) {
    size += r.length[in[i]] - 1u;
    seen |= in[i];
  }
  *high = (seen & 0x80u) != 0;
  return size;
}

// Writes the escaped bytes of in[0, n) at out, which has room for them and 8
// spare bytes: every replacement is written as its padded 8 bytes.
void writeEscaped(const unsigned char* in, int32_t n, char* out, const Replacements& r) {
  int32_t i = 0;
#if defined(__SSE2__)
  // A block of 16 bytes is stored whole; where it holds a byte to replace, the
  // bytes before it stay, its replacement follows, and the next block starts
  // after it. The output is never shorter than the input it came from, so a
  // whole block always fits.
  while (i + 16 <= n) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    unsigned marks = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(quoteMarks(v), _mm_cmpeq_epi8(v, _mm_setzero_si128()))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
    if (marks == 0) {
      out += 16;
      i += 16;
      continue;
    }
    int32_t k = __builtin_ctz(marks);
    out += k;
    std::memcpy(out, r.text[in[i + k]], 8);
    out += r.length[in[i + k]];
    i += k + 1;
  }
#endif
  for (; i < n; ++i) {
    std::memcpy(out, r.text[in[i]], 8);
    out += r.length[in[i]];
  }
}

}  // namespace

EncodedString escapeSQLText(const char* bytes, int32_t n) {
  static const Replacements replacements;
  const unsigned char* in = reinterpret_cast<const unsigned char*>(bytes);
  // The size comes first; the escaped bytes are then written straight into
  // the builder's storage, which takes them as appendByte of each would, so
  // the tag is the one byte-wise building gives.
  bool high = false;
  size_t size = n > 0 ? escapedSize(in, n, &high, replacements) : 0;
  TextBuilder builder;
  // Too long a result, or no memory for it, ends as the builder ends when its
  // storage fails: the empty string.
  char* out =
      n > 0 && size <= static_cast<size_t>(MaxTextLength) ? builder.appendSpace(size) : nullptr;
  if (out != nullptr) {
    if (size == static_cast<size_t>(n)) std::memcpy(out, bytes, size);  // nothing to escape
    else writeEscaped(in, n, out, replacements);
    builder.commitSpace(size, high);
  }
  EncodedString escaped = builder.finish();
  // The chain this replaces opens a backslash or quote replacement with an
  // append to the empty string, which tags the result EncUnknown from then
  // on; the zero byte's replacement is appended as an EncAscii string and
  // keeps EncAscii. The builder already follows every later step.
  if (n > 0 && (bytes[0] == '\\' || bytes[0] == '\'' || bytes[0] == '"'))
    escaped.setEncoding(EncUnknown);
  return escaped;
}

}  // namespace plugin
