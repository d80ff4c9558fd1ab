// Connection settings from the environment and from a connection string, the
// two sources a program's own setter calls come after.
#include <cctype>
#include <cstdlib>

#include "host/connection_keys.h"
#include "host/database_object.h"
#include "host/service_file.h"
#include "host/pghost.h"

namespace pghost {

namespace {

constexpr int32_t maxPort = 65535;

const char* environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != 0 ? value : nullptr;
}

// The first of the variables that is set and not empty.
const char* firstSet(std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (const char* value = environmentValue(name)) return value;
  return nullptr;
}

bool parsePort(const std::string& text, int32_t& port) {
  if (text.empty() || text.size() > 5) return false;
  int32_t value = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > maxPort) return false;
  port = value;
  return true;
}

// A port or a comma list of ports (an empty entry takes the default); the
// first one in *first (0 when it is empty). False for anything else.
bool parsePortList(const std::string& text, int32_t& first) {
  size_t start = 0;
  first = 0;
  bool isFirst = true;
  while (true) {
    size_t comma = text.find(',', start);
    std::string one =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    int32_t port = 0;
    if (!one.empty() && !parsePort(one, port)) return false;
    if (isFirst) first = port;
    isFirst = false;
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

}  // namespace

void Database::useEnvironment() {
  if (object_ == nullptr) return;
  // The plugin speaks protocol 1.0: where a gateway is announced, it is the
  // address to use (pgshell reads the same variables).
  if (const char* host = firstSet({"PGGATE_HOST", "PGHOST"})) object_->host = host;
  if (const char* text = firstSet({"PGGATE_PORT", "PGPORT"}))
    static_cast<void>(setSetting("port", text));
  if (const char* name = environmentValue("PGDATABASE")) object_->databaseName = name;
  if (const char* user = environmentValue("PGUSER")) object_->userName = user;
  if (const char* password = environmentValue("PGPASSWORD")) object_->password = password;
  for (const auto& [key, value] : environmentKeys()) setKey(object_->settings, key, value);
  // PGSERVICE's keys come over the other variables'; a service that cannot be
  // read fails the next connect with libpq's words.
  object_->settingsError.clear();
  if (const std::string* service = findKey(object_->settings, "service")) {
    KeyList keys;
    if (!serviceKeys(*service, &keys, &object_->settingsError)) return;
    for (const auto& [key, value] : keys) static_cast<void>(setSetting(key, value));
  }
}

bool Database::configure(const std::string& connectionString) {
  if (object_ == nullptr) return false;
  ConnectionKeys parsed = parseConnectionString(connectionString);
  std::string why = parsed.error;
  for (const auto& [key, value] : parsed.keys) {
    int32_t port = 0;
    if (why.empty() && key == "port" && !parsePortList(value, port))
      why = "invalid port number: \"" + value + "\"";
    if (why.empty() && key == "string_literals" && value != "standard" && value != "backslash")
      why = "invalid string_literals value: \"" + value + "\" (standard or backslash)";
  }
  // A service's keys fill what the string leaves out, over the environment's.
  KeyList service;
  for (const auto& [key, value] : parsed.keys)
    if (why.empty() && key == "service" && !value.empty())
      static_cast<void>(serviceKeys(value, &service, &why));
  if (!why.empty()) {
    object_->hostError = why;
    raiseIfFailed();
    return false;
  }
  object_->hostError.clear();
  for (const auto& [key, value] : service) {
    bool written = false;
    for (const auto& pair : parsed.keys) written = written || pair.first == key;
    if (!written) static_cast<void>(setSetting(key, value));
  }
  for (const auto& [key, value] : parsed.keys) static_cast<void>(setSetting(key, value));
  if (!service.empty()) object_->settingsError.clear();
  return true;
}

bool Database::setSetting(const std::string& key, const std::string& value) {
  if (object_ == nullptr || findConnectionKeyword(key) == nullptr) return false;
  if (key == "host") object_->host = value;
  else if (key == "dbname") object_->databaseName = value;
  else if (key == "user") object_->userName = value;
  else if (key == "password") object_->password = value;
  else if (key == "port") {
    int32_t first = 0;
    if (!parsePortList(value, first)) return false;
    if (first != 0) static_cast<void>(setPort(first));
    // A list rides beside the Port property, which holds its first entry.
    setKey(object_->settings, "port", value.find(',') != std::string::npos ? value : "");
  } else {
    setKey(object_->settings, key, value);
  }
  return true;
}

std::optional<StringLiterals> Database::stringLiterals() const {
  if (object_ == nullptr) return std::nullopt;
  switch (object_->stringLiterals) {
    case static_cast<int32_t>(StringLiterals::backslash):
      return StringLiterals::backslash;
    case static_cast<int32_t>(StringLiterals::standard):
      return StringLiterals::standard;
    default:
      return std::nullopt;
  }
}

std::optional<std::string> Database::setting(const std::string& key) const {
  if (object_ == nullptr) return std::nullopt;
  const std::string* value = findKey(object_->settings, key);
  return value != nullptr ? std::optional<std::string>(*value) : std::nullopt;
}

}  // namespace pghost
