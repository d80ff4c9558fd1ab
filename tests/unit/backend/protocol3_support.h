// Builders of protocol 3.0 server messages for the backend tests.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/fake_host.h"

namespace proto3test {

using fakehost::be16;
using fakehost::be32;
using fakehost::cstr;

// A whole message: type byte, length word counting itself, body.
inline std::string m3(char type, const std::string& body = std::string()) {
  return std::string(1, type) + be32(static_cast<int32_t>(body.size()) + 4) + body;
}
inline std::string auth(int32_t code, const std::string& rest = std::string()) {
  return m3('R', be32(code) + rest);
}
inline std::string ready() { return m3('Z', "I"); }
inline std::string parameter(const std::string& name, const std::string& value) {
  return m3('S', cstr(name) + cstr(value));
}
// An ErrorResponse ('E') or NoticeResponse ('N') of (code, value) fields.
inline std::string fields(char type, const std::vector<std::pair<char, std::string>>& fs) {
  std::string body;
  for (const auto& f : fs) body += std::string(1, f.first) + cstr(f.second);
  return m3(type, body + std::string(1, '\0'));
}
inline std::string error(const std::string& text, const std::string& severity = "ERROR") {
  return fields('E', {{'S', severity}, {'V', severity}, {'C', "42000"}, {'M', text}});
}

struct Column {
  std::string name;
  int32_t oid;
  int16_t size;
  int16_t format = 0;
};
inline std::string rowDescription(const std::vector<Column>& columns) {
  std::string body = be16(static_cast<int16_t>(columns.size()));
  for (const Column& c : columns)
    body += cstr(c.name) + be32(0) + be16(0) + be32(c.oid) + be16(c.size) + be32(-1) + be16(c.format);
  return m3('T', body);
}
// A DataRow; none stands for NULL.
inline std::string dataRow(const std::vector<std::optional<std::string>>& values) {
  std::string body = be16(static_cast<int16_t>(values.size()));
  for (const auto& v : values) body += v ? be32(static_cast<int32_t>(v->size())) + *v : be32(-1);
  return m3('D', body);
}
inline std::string complete(const std::string& tag) { return m3('C', cstr(tag)); }

// The answer to the query a new 3.0 session is asked after login: whether it
// is a standby and read-only, then each session setting as the session had it
// and as set_config left it (none: not set, as behind a pooler).
struct SessionState {
  bool inRecovery = false;
  bool readOnly = false;
  std::vector<std::pair<std::string, std::optional<std::string>>> settings = {
      {"postgres", "postgres"}, {"hex", "escape"}, {"1", "3"}};
};
inline std::string sessionAnswer(const SessionState& state = SessionState()) {
  std::vector<Column> columns = {{"recovery", 16, 1}, {"read_only", 16, 1}};
  std::vector<std::optional<std::string>> values = {state.inRecovery ? "t" : "f",
                                                    state.readOnly ? "t" : "f"};
  for (const auto& [had, left] : state.settings) {
    columns.push_back({"had", 25, -1});
    columns.push_back({"set", 25, -1});
    values.emplace_back(had);
    values.push_back(left);
  }
  return rowDescription(columns) + dataRow(values) + complete("SELECT 1") + ready();
}

// What the client sends: a Query message.
inline std::string queryMessage(const std::string& sql) { return m3('Q', cstr(sql)); }

}  // namespace proto3test
