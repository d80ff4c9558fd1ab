// Reading the host's list of connection keys.
#include "backend/connection_settings.h"

#include <cstring>
#include <new>

#include "binding/host_routines.h"
#include "binding/host_string.h"

namespace plugin {

// Turns the host's flat list of key and value strings into pairs and looks keys up by a linear
// scan. readConnectionSettings empties the output, takes the list, lets parseSettingsList fill the
// pairs and gives the list back. find and value then serve the lookups.
const std::string* ConnectionSettings::find(const char* key) const {
  for (const auto& [name, value] : keys)
    if (name == key) return &value;
  return nullptr;
}

// Returns a copy, so the result outlives the settings, unlike find's pointer into keys.
std::string ConnectionSettings::value(const char* key, const char* fallback) const {
  const std::string* found = find(key);
  return found != nullptr ? *found : std::string(fallback);
}

void parseSettingsList(const char* bytes, int32_t length, ConnectionSettings* out) {
  const char* at = bytes;
  const char* end = bytes + (length > 0 ? length : 0);
  auto next = [&](std::string* text) {
    const void* zero = std::memchr(at, 0, static_cast<size_t>(end - at));
    if (zero == nullptr) return false;
    const char* stop = static_cast<const char*>(zero);
    text->assign(at, static_cast<size_t>(stop - at));
    at = stop + 1;
    return true;
  };
  std::string key, value;
  // A key whose value has no closing zero byte ends the loop before it is stored.
  while (at < end && next(&key) && next(&value)) {
    if (key.empty()) continue;
    // A later value of a key replaces the earlier one, as in a connection string.
    bool replaced = false;
    for (auto& pair : out->keys)
      if (pair.first == key) {
        pair.second = value;
        replaced = true;
      }
    if (!replaced) out->keys.emplace_back(key, value);
  }
}

bool readConnectionSettings(HostObject database, ConnectionSettings* out) noexcept {
  out->keys.clear();
  out->offered = false;
  HostString* list = ZOLTGetDBSettings(database);
  if (list == nullptr) return true;
  out->offered = true;
  bool ok = true;
  try {
    parseSettingsList(hostCString(list), stringLength(list), out);
  } catch (const std::bad_alloc&) {
    // Drops the pairs stored before memory ran out, so no partial list is left.
    out->keys.clear();
    ok = false;
  }
  ZOLTUnlockString(list);
  return ok;
}

}  // namespace plugin
