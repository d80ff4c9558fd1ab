// Small text helpers the runtime's files share.
#pragma once
#include <cctype>
#include <cstddef>
#include <string>

namespace pghost {
namespace detail {

// `text` in ASCII lower case (declarations and keywords compare case-blind).
inline std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Overwrites bytes that may hold a password before their memory is given
// back; the volatile writes are not optimised away.
inline void wipe(std::string& bytes) {
  volatile char* p = bytes.empty() ? nullptr : &bytes[0];
  for (size_t i = 0; i < bytes.size(); ++i) p[i] = 0;
}

}  // namespace detail
}  // namespace pghost
