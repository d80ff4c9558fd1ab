// Building EncodedStrings from std::string in tests, and reading them back.
#pragma once
#include <string>

#include "text/encoded_string.h"

namespace plugin_test {

inline plugin::EncodedString make(const std::string& bytes, plugin::TextEncoding tag) {
  plugin::EncodedString s;
  s.setBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
  s.setEncoding(tag);
  return s;
}

inline std::string bytesOf(const plugin::EncodedString& s) {
  return std::string(s.text(), static_cast<size_t>(s.length()));
}

}  // namespace plugin_test
