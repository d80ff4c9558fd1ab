// Connection settings from the environment and from a key=value connection
// string, the two sources a program's own setter calls come after.
#include <cctype>
#include <cstdlib>
#include <map>

#include "host/database_object.h"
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

// Splits "key = value key2='quoted \' value'" into pairs, as libpq reads a
// connection string. False with `why` set at the first word it cannot read.
bool parseWords(const std::string& text, std::map<std::string, std::string>& words,
                std::string& why) {
  size_t i = 0, n = text.size();
  auto blank = [&](size_t k) { return std::isspace(static_cast<unsigned char>(text[k])) != 0; };
  while (true) {
    while (i < n && blank(i)) ++i;
    if (i >= n) return true;
    size_t keyStart = i;
    while (i < n && text[i] != '=' && !blank(i)) ++i;
    std::string key = text.substr(keyStart, i - keyStart);
    while (i < n && blank(i)) ++i;
    if (i >= n || text[i] != '=') {
      why = "missing \"=\" after \"" + key + "\" in the connection string";
      return false;
    }
    ++i;
    while (i < n && blank(i)) ++i;
    std::string value;
    if (i < n && text[i] == '\'') {
      ++i;
      bool closed = false;
      while (i < n) {
        if (text[i] == '\\' && i + 1 < n) {
          value += text[i + 1];
          i += 2;
        } else if (text[i] == '\'') {
          ++i;
          closed = true;
          break;
        } else {
          value += text[i++];
        }
      }
      if (!closed) {
        why = "unterminated quoted value of \"" + key + "\" in the connection string";
        return false;
      }
    } else {
      while (i < n && !blank(i)) {
        if (text[i] == '\\' && i + 1 < n) ++i;
        value += text[i++];
      }
    }
    words[key] = value;
  }
}

}  // namespace

void Database::useEnvironment() {
  if (object_ == nullptr) return;
  // The plugin speaks protocol 1.0: where a gateway is announced, it is the
  // address to use (pgshell reads the same variables).
  if (const char* host = firstSet({"PGGATE_HOST", "PGHOST"})) object_->host = host;
  if (const char* text = firstSet({"PGGATE_PORT", "PGPORT"})) {
    int32_t port = 0;
    if (parsePort(text, port)) static_cast<void>(setPort(port));
  }
  if (const char* name = environmentValue("PGDATABASE")) object_->databaseName = name;
  if (const char* user = environmentValue("PGUSER")) object_->userName = user;
  if (const char* password = environmentValue("PGPASSWORD")) object_->password = password;
}

bool Database::configure(const std::string& connectionString) {
  if (object_ == nullptr) return false;
  std::map<std::string, std::string> words;
  std::string why;
  int32_t port = 0;
  if (parseWords(connectionString, words, why)) {
    for (const auto& [key, value] : words) {
      if (key != "host" && key != "port" && key != "dbname" && key != "user" &&
          key != "password") {
        why = "unknown key \"" + key + "\" in the connection string";
        break;
      }
      if (key == "port" && !parsePort(value, port)) {
        why = "port \"" + value + "\" is no number from 1 to 65535";
        break;
      }
    }
  }
  if (!why.empty()) {
    object_->hostError = why;
    raiseIfFailed();
    return false;
  }
  object_->hostError.clear();
  for (const auto& [key, value] : words) {
    if (key == "host") object_->host = value;
    else if (key == "dbname") object_->databaseName = value;
    else if (key == "user") object_->userName = value;
    else if (key == "password") object_->password = value;
    else if (key == "port") static_cast<void>(setPort(port));
  }
  return true;
}

}  // namespace pghost
