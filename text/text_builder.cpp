// TextBuilder: a geometrically grown buffer that becomes a string record at the end.
#include "text/text_builder.h"

#include <cstring>

#include "text/large_block_hint.h"
#include "text/string_pool.h"
#include "text/seven_bit_checker.h"
#include "text/string_record.h"

namespace plugin {

namespace {

constexpr size_t firstCapacity = 64;
constexpr size_t largestCapacity =
    1 + static_cast<size_t>(MaxTextLength) + 2;  // prefix, text, zero, spare

}  // namespace

TextBuilder::TextBuilder(const EncodedString& start) : encoding_(start.encoding()) {
  if (start.length() == 0 || !reserve(static_cast<size_t>(start.length()))) return;
  std::memcpy(data_ + 1, start.text(), static_cast<size_t>(start.length()));
  length_ = static_cast<size_t>(start.length());
}

TextBuilder::~TextBuilder() { discard(); }

void TextBuilder::discard() {
  standardAllocator().release(data_);
  data_ = nullptr;
  length_ = 0;
  capacity_ = 0;
}

bool TextBuilder::reserve(size_t extra) {
  if (failed_) return false;
  size_t needed = 1 + length_ + extra + 2;  // prefix byte, text, the zero after it, spare
  if (needed <= capacity_) return true;
  if (length_ + extra > static_cast<size_t>(MaxTextLength)) {
    failed_ = true;
    discard();
    return false;
  }
  // Doubling stops at the room the longest text needs, so a byte past
  // MaxTextLength always comes here and is refused, and the record made from
  // the buffer (length + 2 bytes) always has a 32-bit capacity.
  size_t capacity = capacity_ == 0 ? firstCapacity : capacity_;
  while (capacity < needed) capacity *= 2;
  if (capacity > largestCapacity) capacity = largestCapacity;
  char* grown = static_cast<char*>(standardAllocator().resize(data_, capacity));
  if (grown == nullptr) {
    failed_ = true;
    discard();
    return false;
  }
  data_ = grown;
  capacity_ = capacity;
  hintLargeBlock(data_, capacity_);
  return true;
}

void TextBuilder::appendBytes(const char* bytes, size_t n) {
  if (n == 0 || !reserve(n)) return;
  std::memcpy(data_ + 1 + length_, bytes, n);
  length_ += n;
  noteTag(!sevenBitChecker().allSevenBit(bytes, static_cast<int32_t>(n)));
}

char* TextBuilder::appendSpace(size_t n) {
  if (!reserve(n + appendSpareBytes)) return nullptr;
  return data_ + 1 + length_;
}

void TextBuilder::appendCText(const char* s) {
  if (s != nullptr) appendBytes(s, std::strlen(s));
}

EncodedString TextBuilder::finish() {
  EncodedString result;
  int32_t n = static_cast<int32_t>(length_);
  if (failed_ || n == 0) {
    // Nothing appended, or storage failed on the way: the empty string.
  } else if (n + 2 >= poolLargeBlockBytes) {
    // A large record buffer (poolAlloc's large blocks) is a standard-allocator block of exactly
    // capacity bytes, so the builder's block is handed over, trimmed.
    char* buffer =
        static_cast<char*>(standardAllocator().resize(data_, static_cast<size_t>(n) + 2));
    if (buffer == nullptr)
      buffer = data_;  // a failed trim keeps the larger block, which frees alike
    buffer[n + 1] = 0;
    StringRecord* record = makeRecord(buffer, n);
    data_ = record != nullptr ? nullptr : buffer;
    if (record != nullptr) {
      record->encoding = encoding_;
      result = EncodedString(record);
    }
  } else {
    result.setBytes(data_ + 1, n);
    result.setEncoding(encoding_);
  }
  discard();
  failed_ = false;
  encoding_ = EncAscii;
  lowSeen_ = false;
  return result;
}

}  // namespace plugin
