// Reference-counted host strings: any bytes, zero bytes included, always
// followed by a NUL, laid out as the plugin reads them.
#pragma once
#include <cstdint>
#include <string>
#include "host/plugin_abi.h"

namespace pghost {

using abi::HostString;

// A new string holding a copy of `length` bytes at `bytes` (null bytes with a
// length of 0 give the empty string), with one reference. Null for a negative
// length or when memory runs out.
HostString* buildString(const char* bytes, int32_t length);
HostString* buildString(const std::string& text);
// Adds one reference; null is ignored.
void retainString(HostString* s);
// Gives back one reference and frees the string with the last; null is ignored.
void releaseString(HostString* s);
// Address of the text (NUL-terminated); an empty text for null.
const char* stringText(const HostString* s);
int32_t stringLength(const HostString* s);
// A copy of the bytes, zero bytes included; empty for null.
std::string stringBytes(const HostString* s);

// Owns one reference of a host string.
class StringRef {
 public:
  StringRef() = default;
  explicit StringRef(HostString* adopted) : s_(adopted) {}
  explicit StringRef(const std::string& text) : s_(buildString(text)) {}
  StringRef(const StringRef&) = delete;
  StringRef& operator=(const StringRef&) = delete;
  StringRef(StringRef&& o) noexcept : s_(o.s_) { o.s_ = nullptr; }
  StringRef& operator=(StringRef&& o) noexcept {
    if (this != &o) {
      releaseString(s_);
      s_ = o.s_;
      o.s_ = nullptr;
    }
    return *this;
  }
  ~StringRef() { releaseString(s_); }
  HostString* get() const { return s_; }
  HostString* release() {
    HostString* s = s_;
    s_ = nullptr;
    return s;
  }

 private:
  HostString* s_ = nullptr;
};

}  // namespace pghost
