// The key list's helpers.
#include "host/connection_keys.h"

#include "host/service_file.h"

#include <algorithm>
#include <cstdlib>

namespace pghost {

const std::string* findKey(const KeyList& list, std::string_view key) {
  for (const auto& pair : list)
    if (pair.first == key) return &pair.second;
  return nullptr;
}

void setKey(KeyList& list, const std::string& key, const std::string& value) {
  auto at = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.first == key; });
  if (value.empty()) {
    if (at != list.end()) list.erase(at);
  } else if (at != list.end()) {
    at->second = value;
  } else {
    list.emplace_back(key, value);
  }
}

bool isOriginalKey(std::string_view key) {
  return key == "host" || key == "port" || key == "dbname" || key == "user" || key == "password";
}

KeyList environmentKeys() {
  KeyList keys;
  for (const pgsql::ConnectionKeyword& key : connectionKeywords()) {
    if (key.environment == nullptr || isOriginalKey(key.name)) continue;
    const char* value = std::getenv(key.environment);
    if (value != nullptr && value[0] != 0) setKey(keys, key.name, value);
  }
  // PGSERVICE's keys come over the other variables' (a connect with its own
  // host, port, database, user and password takes only the others).
  if (const std::string* service = findKey(keys, "service")) {
    KeyList fromService;
    std::string ignored;
    if (serviceKeys(*service, &fromService, &ignored))
      for (const auto& [key, value] : fromService)
        if (!isOriginalKey(key)) setKey(keys, key, value);
  }
  // The password file is read where no password is given, as libpq reads it.
  if (findKey(keys, "passfile") == nullptr) setKey(keys, "passfile", defaultPasswordFile());
  return keys;
}

KeyList withApiDefaults(KeyList list) {
  // The API's programs write literals as psql and libpq read them.
  if (findKey(list, "string_literals") == nullptr) setKey(list, "string_literals", "standard");
  return list;
}

std::string encodeKeyList(const KeyList& list) {
  std::string out;
  for (const auto& [key, value] : list) {
    out += key;
    out += '\0';
    out += value;
    out += '\0';
  }
  return out;
}

}  // namespace pghost
