// TextBuilder: grows a string byte by byte in linear time, giving the same
// bytes and tag as the equivalent chain of EncodedString::concatByte calls.
#pragma once
#include <cstddef>
#include <cstdint>
#include "text/encoded_string.h"

namespace plugin {

// Bytes past the room appendSpace answers that a writer may scribble on (the
// converters store whole 8-byte words at the end of their output).
constexpr size_t appendSpareBytes = 8;

class TextBuilder {
 public:
  TextBuilder() = default;
  // Starts from start's bytes and tag, as a concatByte chain on start would.
  explicit TextBuilder(const EncodedString& start);
  TextBuilder(const TextBuilder&) = delete;
  TextBuilder& operator=(const TextBuilder&) = delete;
  ~TextBuilder();

  // Appends byte x; the tag follows concatByte's rule.
  void appendByte(unsigned char x) {
    // The same test as reserve(1): prefix, text, the new byte, zero and spare.
    if (length_ + 4 > capacity_ && !reserve(1)) return;
    data_[1 + length_++] = static_cast<char>(x);
    noteTag(x >= 0x80);
  }
  // Appends n bytes, each as appendByte would.
  void appendBytes(const char* bytes, size_t n);
  // Room for n more bytes that the caller writes itself and then appends with
  // commitSpace(n, high), high telling whether any of them is 0x80 or above;
  // together they append as appendBytes of the same bytes would. The room has
  // appendSpareBytes past n that may be scribbled on. None when storage fails.
  char* appendSpace(size_t n);
  void commitSpace(size_t n, bool high) {
    if (n == 0) return;
    length_ += n;
    noteTag(high);
  }
  // Appends a zero-terminated text as appendBytes would (null appends nothing).
  void appendCText(const char* s);
  size_t length() const { return length_; }
  // The finished string; empty when nothing was appended or storage failed
  // on the way (a concatByte chain would restart after a failure; a builder
  // gives up instead). The builder is empty again afterwards.
  EncodedString finish();

 private:
  // Room for extra more bytes plus the prefix and trailing zero; false (and
  // the builder failed and empty) when storage cannot be had.
  bool reserve(size_t extra);
  void discard();
  // The tag after appending bytes, any of them 0x80 or above or none.
  // commonEncoding(t, EncAscii) is settled after one application and keeps
  // EncUnknown, so only the first low byte and any high byte change the tag.
  void noteTag(bool high) {
    if (high) {
      encoding_ = EncUnknown;
    } else if (!lowSeen_) {
      encoding_ = commonEncoding(encoding_, EncAscii);
      lowSeen_ = true;
    }
  }
  char* data_ = nullptr;              // byte 0 kept for the record's length prefix
  size_t length_ = 0;                 // text bytes appended
  size_t capacity_ = 0;               // bytes allocated at data_
  TextEncoding encoding_ = EncAscii;  // what the empty string reads as
  bool lowSeen_ = false;              // the tag has taken in a byte below 0x80
  bool failed_ = false;
};

}  // namespace plugin
