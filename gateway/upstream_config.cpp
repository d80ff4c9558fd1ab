// The upstream server: parsing --upstream once, then one libpq connection per client.
#include "gateway/upstream_config.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

#include "gateway/newer_upstream_keys.h"
#include "protocol/session_settings.h"
#include "sql/client_encoding.h"
#include "sql/date_style.h"

namespace pggate {

std::string sessionSettingsOptions() {
  std::string options;
  for (const pgwire::SessionSetting& s : pgwire::requiredSessionSettings) {
    options += std::string(options.empty() ? "" : " ") + "-c " + s.name + "=" + s.value;
  }
  return options;
}

namespace {

// The value requiredSessionSettings gives name.
std::string required(const char* name) {
  for (const pgwire::SessionSetting& s : pgwire::requiredSessionSettings) {
    if (std::strcmp(s.name, name) == 0) return s.value;
  }
  return {};
}

// A path that can never be a file: libpq then reads no password file, and
// sends no client certificate, at all.
const char* const noCredentialFile = "/dev/null/pggate-lends-no-credentials";

// Keys that would let a client log in with what pggate holds rather than
// with what the client gave.
bool isCredentialKey(const std::string& key) {
  return key == "password" || key == "passfile" || key == "service" || key == "sslcert" ||
         key == "sslkey" || key == "sslpassword";
}

// Writes a role name as a quoted SQL identifier, doubling each quote inside it: a"b becomes
// "a""b". A null user gives an empty pair of quotes.
std::string quotedRole(const char* user) {
  std::string out = "\"";
  for (const char* p = user ? user : ""; *p != '\0'; ++p) {
    if (*p == '"') out += '"';
    out += *p;
  }
  return out + "\"";
}

}  // namespace

bool UpstreamConfig::parse(const std::string& conninfo, bool lendCredentials, std::string& error) {
  NewerKeys newer;
  if (!takeNewerKeys(conninfo, PQlibVersion(), &newer, &error)) return false;
  shuffleHosts_ = newer.shuffleHosts;
  char* message = nullptr;
  PQconninfoOption* options = PQconninfoParse(newer.conninfo.c_str(), &message);
  if (options == nullptr) {
    error = message ? message : "out of memory";
    if (message) PQfreemem(message);
    while (!error.empty() && error.back() == '\n') error.pop_back();
    return false;
  }
  params_.clear();
  options_.clear();
  droppedCredentials_.clear();
  bool haveTimeout = false;
  bool haveEncoding = false;
  for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    if (o->val == nullptr || *o->val == '\0') continue;
    const std::string key = o->keyword;
    if (key == "dbname" || key == "user") continue;
    if (!lendCredentials && isCredentialKey(key)) {
      droppedCredentials_ += (droppedCredentials_.empty() ? "" : ", ") + key;
      continue;
    }
    if (key == "options") {
      options_ = std::string(o->val) + " ";
      continue;
    }
    if (key == "connect_timeout") haveTimeout = true;
    if (key == "client_encoding") {
      const std::string refusal = clientOnlyEncodingRefusal(o->val);
      if (!refusal.empty()) {
        error = "--upstream names client_encoding=" + std::string(o->val) + ": " + refusal;
        PQconninfoFree(options);
        return false;
      }
      haveEncoding = true;
    }
    params_.emplace_back(key, o->val);
  }
  PQconninfoFree(options);
  if (!haveTimeout) params_.emplace_back("connect_timeout", "10");
  // Without it libpq would take the gateway's environment, and the session the database's.
  if (!haveEncoding) params_.emplace_back("client_encoding", pgwire::defaultClientEncoding);
  params_.emplace_back("fallback_application_name", "pggate");
  if (!lendCredentials) {
    // Where libpq would look by itself: a password file, and a client
    // certificate in the home folder of the user pggate runs as.
    params_.emplace_back("passfile", noCredentialFile);
  }
  if (!lendCredentials || newer.withoutCertificate) {
    params_.emplace_back("sslcert", noCredentialFile);
    params_.emplace_back("sslkey", noCredentialFile);
  }
  options_ += sessionSettingsOptions();
  return true;
}

PqConn UpstreamConfig::connect(const std::string& database, const std::string& user,
                               const char* password) const {
  std::vector<std::pair<std::string, std::string>> params = params_;
  if (shuffleHosts_) {
    // Each client's connection tries the hosts in an order of its own.
    thread_local std::mt19937 random{std::random_device{}()};
    shuffleHostLists(&params, &random);
  }
  std::vector<const char*> keys;
  std::vector<const char*> values;
  for (const auto& p : params) {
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

// Asked twice: by parse for the encoding named in the upstream string, and by checkSessionSettings
// for the one the session really has.
std::string clientOnlyEncodingRefusal(const char* encoding) {
  if (!pgsql::isClientOnlyEncoding(encoding)) return {};
  return std::string("client encoding ") + encoding +
         " is not served: in it a quote or backslash byte can be the second half of a "
         "character, so no escaping is safe; use UTF8 or the database's encoding";
}

std::string checkSessionSettings(PGconn* conn) {
  const char* version = PQparameterStatus(conn, "server_version");
  const std::string server = std::string("PostgreSQL ") + (version ? version : "(unknown version)");
  const std::string encodingRefusal =
      clientOnlyEncodingRefusal(PQparameterStatus(conn, "client_encoding"));
  if (!encodingRefusal.empty()) return encodingRefusal + " (the session of " + server + ")";

  // ISO output in the database's or role's own day-month order, set in the
  // same round trip; bytea_output and extra_float_digits are not in the
  // parameter report.
  const char* reportedDateStyle = PQparameterStatus(conn, "DateStyle");
  std::string read = pgsql::dateStyleStatement(reportedDateStyle ? reportedDateStyle : "");
  if (!read.empty()) read += "; ";
  read += "select current_setting('bytea_output'), current_setting('extra_float_digits')";
  PqResult shown(PQexec(conn, read.c_str()));
  if (!shown || PQresultStatus(shown.get()) != PGRES_TUPLES_OK || PQntuples(shown.get()) != 1) {
    return "could not read the session settings of " + server + ": " +
           (shown ? PQresultErrorMessage(shown.get()) : "out of memory");
  }
  const char* dateStyle = PQparameterStatus(conn, "DateStyle");
  const char* intervalStyle = PQparameterStatus(conn, "IntervalStyle");
  const std::string byteaOutput = PQgetvalue(shown.get(), 0, 0);
  const int floatDigits = std::atoi(PQgetvalue(shown.get(), 0, 1));
  const int wantDigits = PQserverVersion(conn) < 120000 ? 3 : 1;

  std::string wrong;
  std::string fix;
  const std::string role = quotedRole(PQuser(conn));
  auto mismatch = [&](const std::string& name, const std::string& had, const std::string& want) {
    wrong += (wrong.empty() ? "" : ", ") + name + "=" + had;
    fix +=
        (fix.empty() ? "" : "; ") + ("ALTER ROLE " + role + " SET " + name + " = '" + want + "'");
  };
  // DateStyle reports its order too ("ISO, DMY"): only its output must be ISO.
  // extra_float_digits of 1 is already exact from 12 on.
  if (dateStyle == nullptr || !pgsql::dateStyleStatement(dateStyle).empty()) {
    mismatch("DateStyle", dateStyle ? dateStyle : "(none)", "ISO");
  }
  if (intervalStyle == nullptr || intervalStyle != required("IntervalStyle")) {
    mismatch("IntervalStyle", intervalStyle ? intervalStyle : "(none)", required("IntervalStyle"));
  }
  if (byteaOutput != required("bytea_output")) {
    mismatch("bytea_output", byteaOutput, required("bytea_output"));
  }
  if (floatDigits < wantDigits) {
    mismatch("extra_float_digits", PQgetvalue(shown.get(), 0, 1), required("extra_float_digits"));
  }
  if (wrong.empty()) return {};
  std::string asked;
  const size_t count = std::size(pgwire::requiredSessionSettings);
  for (size_t i = 0; i < count; ++i) {
    const pgwire::SessionSetting& s = pgwire::requiredSessionSettings[i];
    asked += std::string(i == 0 ? "" : i + 1 == count ? " and " : ", ") + s.name + "=" + s.value;
  }
  return "the session on " + server + " has " + wrong + " although pggate asked for " + asked +
         " in its startup options and DateStyle ISO after login (a pooler or a setting of the "
         "role or database overrides them); set them on the role: " +
         fix;
}

}  // namespace pggate
