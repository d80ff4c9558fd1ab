// EncodedString: record lifetime, the byte-level operations and the tag rule.
#include "text/encoded_string.h"

#include <cstring>

#include "text/string_pool.h"
#include "text/string_record.h"

namespace plugin {

namespace {

const char emptyText[1] = {0};
char scratchByte;  // writableByte's target for an empty string; what lands here is lost

constexpr int32_t PrefixCap = 255;  // the length prefix byte holds at most this

bool insideRecord(const StringRecord* record, const void* bytes) {
  if (record == nullptr || bytes == nullptr) return false;
  const char* p = static_cast<const char*>(bytes);
  return p >= record->buffer && p < record->buffer + record->capacity;
}

}  // namespace

StringRecord* makeRecord(char* buffer, int32_t n) {
  StringRecord* record = static_cast<StringRecord*>(poolAlloc(sizeof(StringRecord)));
  if (record == nullptr) return nullptr;
  record->refCount = 1;
  record->buffer = buffer;
  record->capacity = n + 2;
  record->length = n;
  record->encoding = EncUnknown;
  buffer[0] = static_cast<char>(n > PrefixCap ? PrefixCap : n);
  return record;
}

TextEncoding commonEncoding(TextEncoding a, TextEncoding b) {
  if (a == b) return a;
  bool aSevenBitOrUtf8 = a == EncAscii || a == EncUtf8;
  bool bSevenBitOrUtf8 = b == EncAscii || b == EncUtf8;
  if (aSevenBitOrUtf8 && bSevenBitOrUtf8) return EncUtf8;
  if (a == EncAscii && !isUtf16Range(b)) return b;
  if (b == EncAscii && !isUtf16Range(a)) return a;
  return EncUnknown;
}

EncodedString::EncodedString(const EncodedString& other) : record_(other.record_) {
  if (record_ != nullptr) ++record_->refCount;
}

EncodedString::EncodedString(EncodedString&& other) noexcept : record_(other.record_) {
  other.record_ = nullptr;
}

EncodedString& EncodedString::operator=(const EncodedString& other) {
  assign(other);
  return *this;
}

EncodedString& EncodedString::operator=(EncodedString&& other) noexcept {
  if (this != &other) {
    release();
    record_ = other.record_;
    other.record_ = nullptr;
  }
  return *this;
}

void EncodedString::release() {
  StringRecord* record = record_;
  if (record == nullptr) return;
  record_ = nullptr;
  if (--record->refCount == 0) {
    poolFree(record->buffer, record->capacity);
    poolFree(record, sizeof(StringRecord));
  }
}

void EncodedString::allocateText(int32_t n) {
  release();
  if (n <= 0 || n > MaxTextLength) return;
  char* buffer = static_cast<char*>(poolAlloc(n + 2));
  if (buffer == nullptr) return;
  // Zeroed before any text lands, so text written in place and then
  // shortened by one stays followed by two zero bytes.
  buffer[n] = 0;
  buffer[n + 1] = 0;
  record_ = makeRecord(buffer, n);
  if (record_ == nullptr) poolFree(buffer, n + 2);
}

void EncodedString::setBytes(const void* bytes, int32_t n) {
  // Copying from this string's own text: keep that record until the copy is made.
  EncodedString source;
  if (insideRecord(record_, bytes)) source = std::move(*this);
  allocateText(n);
  if (record_ == nullptr) return;
  if (bytes != nullptr) std::memcpy(record_->buffer + 1, bytes, static_cast<size_t>(n));
  record_->buffer[n + 1] = 0;
}

void EncodedString::setEncoding(TextEncoding tag) {
  if (record_ == nullptr || record_->encoding == tag) return;
  // A record other handles hold (copies, the conversion cache) keeps its tag:
  // this handle gets a record of its own first. Without storage for it the
  // string becomes empty, the subsystem's one sign of failure.
  if (record_->refCount > 1) setBytes(text(), length());
  if (record_ != nullptr) record_->encoding = tag;
}

TextEncoding EncodedString::encoding() const {
  return record_ != nullptr ? record_->encoding : EncAscii;
}

int32_t EncodedString::length() const { return record_ != nullptr ? record_->length : 0; }

const char* EncodedString::text() const {
  return record_ != nullptr ? record_->buffer + 1 : emptyText;
}

void EncodedString::assign(const EncodedString& other) {
  if (other.record_ == record_) return;
  StringRecord* shared = other.record_;
  if (shared != nullptr) ++shared->refCount;
  release();
  record_ = shared;
}

StringRecord* EncodedString::retain() const {
  if (record_ != nullptr) ++record_->refCount;
  return record_;
}

EncodedString& EncodedString::appendCText(const char* s) {
  int32_t m = 0;
  if (s != nullptr) {
    size_t count = std::strlen(s);
    m = count > static_cast<size_t>(MaxTextLength) ? MaxTextLength : static_cast<int32_t>(count);
  }
  if (record_ == nullptr) {
    setBytes(s, m);
    return *this;
  }
  if (m == 0) return *this;
  EncodedString joined;
  if (length() <= MaxTextLength - m) joined.allocateText(length() + m);
  if (joined.record_ == nullptr) {
    release();  // no storage: the string ends up empty
    return *this;
  }
  std::memcpy(joined.record_->buffer + 1, text(), static_cast<size_t>(length()));
  std::memcpy(joined.record_->buffer + 1 + length(), s, static_cast<size_t>(m));
  joined.setEncoding(encoding());
  assign(joined);
  return *this;
}

EncodedString EncodedString::concatByte(unsigned char x) const {
  EncodedString result;
  int32_t n = length();
  if (n >= MaxTextLength) return result;
  result.allocateText(n + 1);
  if (result.record_ == nullptr) return result;
  std::memcpy(result.record_->buffer + 1, text(), static_cast<size_t>(n));
  *result.writableByte(n) = static_cast<char>(x);
  result.setEncoding(x < 0x80 ? commonEncoding(encoding(), EncAscii) : EncUnknown);
  return result;
}

char* EncodedString::writableByte(int32_t i) {
  if (record_ == nullptr) return &scratchByte;
  if (record_->refCount > 1) {
    // The private copy keeps the original tag: a write of one byte does not
    // say the text changed encoding, and callers only write what they just made.
    TextEncoding tag = encoding();
    setBytes(text(), length());
    if (record_ == nullptr) return &scratchByte;
    setEncoding(tag);
  }
  return record_->buffer + 1 + i;
}

void EncodedString::truncate(int32_t n) {
  if (record_ == nullptr || n <= 0 || n > record_->length) return;
  record_->length = n;
  record_->buffer[n + 1] = 0;
}

}  // namespace plugin
