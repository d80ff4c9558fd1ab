// The upstream server: parsing --upstream once, then one libpq connection per client.
#include "gateway/upstream_config.h"

#include <cstring>

namespace pggate {

const char* const kSessionSettings =
    "-c standard_conforming_strings=off -c escape_string_warning=off -c bytea_output=escape "
    "-c DateStyle=ISO -c IntervalStyle=postgres";

namespace {

// A path that can never be a file: libpq then reads no password file at all.
const char* const kNoPasswordFile = "/dev/null/pggate-reads-no-password-file";

}  // namespace

bool UpstreamConfig::parse(const std::string& conninfo, std::string& error) {
  char* message = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &message);
  if (options == nullptr) {
    error = message ? message : "out of memory";
    if (message) PQfreemem(message);
    while (!error.empty() && error.back() == '\n') error.pop_back();
    return false;
  }
  params_.clear();
  options_.clear();
  droppedPassword_ = false;
  bool haveTimeout = false;
  for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    if (o->val == nullptr || *o->val == '\0') continue;
    const std::string key = o->keyword;
    if (key == "dbname" || key == "user") continue;
    if (key == "password" || key == "passfile") {
      droppedPassword_ = droppedPassword_ || key == "password";
      continue;
    }
    if (key == "options") {
      options_ = std::string(o->val) + " ";
      continue;
    }
    if (key == "connect_timeout") haveTimeout = true;
    params_.emplace_back(key, o->val);
  }
  PQconninfoFree(options);
  if (!haveTimeout) params_.emplace_back("connect_timeout", "10");
  params_.emplace_back("fallback_application_name", "pggate");
  params_.emplace_back("passfile", kNoPasswordFile);
  options_ += kSessionSettings;
  return true;
}

PqConn UpstreamConfig::connect(const std::string& database, const std::string& user,
                               const char* password) const {
  std::vector<const char*> keys;
  std::vector<const char*> values;
  for (const auto& p : params_) {
    keys.push_back(p.first.c_str());
    values.push_back(p.second.c_str());
  }
  keys.push_back("dbname");
  values.push_back(database.c_str());
  keys.push_back("user");
  values.push_back(user.c_str());
  keys.push_back("options");
  values.push_back(options_.c_str());
  if (password != nullptr) {
    keys.push_back("password");
    values.push_back(password);
  }
  keys.push_back(nullptr);
  values.push_back(nullptr);
  // expand_dbname 0: the client's database name is only ever a name.
  return PqConn(PQconnectdbParams(keys.data(), values.data(), 0));
}

std::string checkSessionSettings(PGconn* conn) {
  const char* scs = PQparameterStatus(conn, "standard_conforming_strings");
  if (scs == nullptr || std::strcmp(scs, "off") != 0) {
    return std::string("the server kept standard_conforming_strings ") + (scs ? scs : "unknown") +
           "; protocol 1.0 clients need it off, so this connection is refused";
  }
  return {};
}

}  // namespace pggate
