// Reading and writing the keys after a description's dialog fields.
#include "host/datasource_settings.h"

namespace pghost {

namespace {

constexpr int dialogFields = 5;

// The offset just past the fifth field's zero byte; npos when there is none.
size_t fieldsEnd(const std::string& description) {
  size_t at = 0;
  for (int i = 0; i < dialogFields; ++i) {
    size_t zero = description.find('\0', at);
    if (zero == std::string::npos) return std::string::npos;
    at = zero + 1;
  }
  return at;
}

}  // namespace

KeyList descriptionKeys(const std::string& description) {
  KeyList keys;
  size_t at = fieldsEnd(description);
  while (at != std::string::npos && at < description.size()) {
    size_t zero = description.find('\0', at);
    std::string item =
        description.substr(at, zero == std::string::npos ? std::string::npos : zero - at);
    at = zero == std::string::npos ? std::string::npos : zero + 1;
    size_t equals = item.find('=');
    // Anything else there (the opener's padding, a damaged tail) is no key.
    if (equals == std::string::npos || equals == 0) continue;
    const std::string key = item.substr(0, equals);
    if (findConnectionKeyword(key) != nullptr && !isOriginalKey(key))
      setKey(keys, key, item.substr(equals + 1));
  }
  return keys;
}

std::string withDescriptionKeys(const std::string& description, const KeyList& keys) {
  size_t end = fieldsEnd(description);
  std::string out;
  if (end != std::string::npos) {
    out = description.substr(0, end);
  } else {
    out = description;
    int fields = 0;
    for (char c : out) fields += c == '\0';
    if (!out.empty() && out.back() != '\0') {
      out += '\0';
      ++fields;
    }
    for (; fields < dialogFields; ++fields) out += '\0';
  }
  for (const auto& [key, value] : keys) {
    out += key + "=" + value;
    out += '\0';
  }
  return out;
}

}  // namespace pghost
