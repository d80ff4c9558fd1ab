// Fuzz target: convertText and the conversions around it (convertEncoding and
// its cache, concat, compare, unifyEncodings) on arbitrary bytes and tags.
#include "fuzz/fuzz_support.h"
#include "fuzz/text_fuzz_support.h"
#include "text/text_encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace plugin;
  size_t pos = 0;
  TextEncoding from = fuzzsupport::takeTag(data, size, pos);
  TextEncoding to = fuzzsupport::takeTag(data, size, pos);
  TextEncoding other = fuzzsupport::takeTag(data, size, pos);
  if (pos > size) return 0;
  // The rest splits in two at its middle: the text and a second string to join.
  size_t rest = size - pos;
  EncodedString s, t;
  s.setBytes(data + pos, static_cast<int32_t>(rest - rest / 2));
  s.setEncoding(from);
  t.setBytes(data + pos + (rest - rest / 2), static_cast<int32_t>(rest / 2));
  t.setEncoding(other);

  EncodedString converted = convertText(s, from, to);
  fuzzsupport::checkString(converted);
  EncodedString again = convertEncoding(s, to);   // twice: the second answer may come from the cache
  fuzzsupport::checkString(again);
  fuzzsupport::checkString(convertEncoding(s, to));
  fuzzsupport::checkString(convertText(converted, to, from));

  fuzzsupport::checkString(concat(s, t));
  compare(s, t);
  EncodedString a(s), b(t);
  unifyEncodings(&a, &b);
  fuzzsupport::checkString(a);
  fuzzsupport::checkString(b);
  EncodedString joined(s);
  joined.appendString(t);
  fuzzsupport::checkString(joined);
  isSevenBit(s);
  return 0;
}
