// TextEncodingUtil joins and comparison: concat, appendString, compare and unifyEncodings.
#include "text/text_encoding.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "text/string_record.h"

namespace plugin {

namespace {

// The runtime's assertion report: the condition, module and line, then abort.
[[noreturn]] void assertionFailed(const char* condition, const char* module, int line) {
  std::fprintf(stderr, "Assertion failed: %s, file %s, line %d\n", condition, module, line);
  std::abort();
}

// a's text followed by b's, tagged tag; empty when storage cannot be had.
EncodedString joined(const EncodedString& a, const EncodedString& b, TextEncoding tag) {
  EncodedString result;
  if (a.length() > MaxTextLength - b.length()) return result;
  result.allocateText(a.length() + b.length());
  if (result.length() == 0) return result;
  char* out = result.writableByte(0);
  std::memcpy(out, a.text(), static_cast<size_t>(a.length()));
  std::memcpy(out + a.length(), b.text(), static_cast<size_t>(b.length()));
  result.setEncoding(tag);
  return result;
}

}  // namespace

EncodedString concat(const EncodedString& a, const EncodedString& b) {
  if (b.length() == 0) return a;
  if (a.length() == 0) return b;
  if (a.encoding() == b.encoding()) return joined(a, b, commonEncoding(a.encoding(), b.encoding()));
  EncodedString ca(a);
  EncodedString cb(b);
  TextEncoding tag = unifyEncodings(&ca, &cb);
  return joined(ca, cb, tag);  // EncUnknown: the bytes are joined as they are
}

EncodedString& EncodedString::appendString(const EncodedString& other) {
  if (other.length() == 0) return *this;
  if (length() != 0 && encoding() != other.encoding()) {
    assign(concat(*this, other));
    return *this;
  }
  // An empty string gets a private copy of other, not a share.
  TextEncoding tag = length() != 0 ? encoding() : other.encoding();
  assign(joined(*this, other, tag));
  return *this;
}

int compare(const EncodedString& a, const EncodedString& b) {
  if (a.record() == b.record()) return 0;
  TextEncoding ta = a.encoding();
  TextEncoding tb = b.encoding();
  if (ta == tb || ta == EncUnknown || tb == EncUnknown) {
    return compareBytesNoCase(a.text(), a.length(), b.text(), b.length());
  }
  EncodedString ca(a);
  EncodedString cb(b);
  unifyEncodings(&ca, &cb);
  return compareBytesNoCase(ca.text(), ca.length(), cb.text(), cb.length());
}

TextEncoding unifyEncodings(EncodedString* s1, EncodedString* s2) {
  if (s1 == nullptr || s2 == nullptr) assertionFailed("s1 and s2", "TextEncodingUtil", 1256);
  if (s1->length() == 0) return s2->length() == 0 ? EncAscii : s2->encoding();
  if (s2->length() == 0) return s1->encoding();
  TextEncoding t1 = s1->encoding();
  TextEncoding t2 = s2->encoding();
  if (t1 == t2) return t1;
  if (t1 == EncUnknown || t2 == EncUnknown) return EncUnknown;
  TextEncoding common = commonEncoding(t1, t2);
  if (common != EncUnknown) return common;

  bool wantUtf16 = (t1 == EncUtf16 || t2 == EncUtf16) && t1 != EncUtf8 && t2 != EncUtf8;
  TextEncoding target = wantUtf16 ? EncUtf16 : EncUtf8;
  for (EncodedString* s : {s1, s2}) {
    if (s->encoding() == target) continue;
    EncodedString converted = convertEncoding(*s, target);
    if (converted.length() == 0) return EncUnknown;  // this one keeps its text
    s->assign(converted);
  }
  return target;
}

}  // namespace plugin
