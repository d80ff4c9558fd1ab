// The upstream server: parsing --upstream once, then one libpq connection per client.
#include "gateway/upstream_config.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "sql/client_encoding.h"

namespace pggate {

// Literals need no setting: the query text is rewritten so each means the same
// under any standard_conforming_strings. Servers before 12 print 15 digits of a
// float unless asked for more; from 12 on any positive value means shortest exact.
const char* const kSessionSettings =
    "-c bytea_output=escape -c DateStyle=ISO -c IntervalStyle=postgres -c extra_float_digits=3";

// Used when --upstream names no client_encoding or an empty one.
const char* const kDefaultClientEncoding = "UTF8";

namespace {

// A path that can never be a file: libpq then reads no password file at all.
const char* const kNoPasswordFile = "/dev/null/pggate-reads-no-password-file";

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

// Turns the string into the list that connect hands to libpq for each client. Entries libpq knows
// but the string leaves out arrive with a null value and are skipped. The defaults and session
// settings are added last, so connect needs a parse that answered true.
bool UpstreamConfig::parse(const std::string& conninfo, std::string& error) {
  char* message = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &message);
  if (options == nullptr) {
    // libpq leaves message null when it had no memory even for the error text.
    error = message ? message : "out of memory";
    if (message) PQfreemem(message);
    while (!error.empty() && error.back() == '\n') error.pop_back();
    return false;
  }
  params_.clear();
  options_.clear();
  droppedPassword_ = false;
  bool haveTimeout = false;
  bool haveEncoding = false;
  for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    // An empty value counts as not given, so "connect_timeout=" still gets the default of 10
    // below.
    if (o->val == nullptr || *o->val == '\0') continue;
    const std::string key = o->keyword;
    if (key == "dbname" || key == "user") continue;
    if (key == "password" || key == "passfile") {
      droppedPassword_ = droppedPassword_ || key == "password";
      continue;
    }
    // Kept apart from params_ because the session settings are appended to it. The server applies
    // -c switches in order and the last one wins, so an upstream "-c DateStyle=German" gives way
    // to the ISO that follows. The space separates the two parts.
    if (key == "options") {
      options_ = std::string(o->val) + " ";
      continue;
    }
    if (key == "connect_timeout") haveTimeout = true;
    if (key == "client_encoding") {
      const std::string refusal = clientOnlyEncodingRefusal(o->val);
      if (!refusal.empty()) {
        // The text copies o->val, which belongs to options, so it has to be built before the free.
        error = "--upstream names client_encoding=" + std::string(o->val) + ": " + refusal;
        PQconninfoFree(options);
        return false;
      }
      haveEncoding = true;
    }
    params_.emplace_back(key, o->val);
  }
  PQconninfoFree(options);
  // In seconds. Without a limit a client could wait on an unreachable server for as long as the
  // system's own TCP timeout.
  if (!haveTimeout) params_.emplace_back("connect_timeout", "10");
  // Without it libpq would take the gateway's environment, and the session the database's.
  if (!haveEncoding) params_.emplace_back("client_encoding", kDefaultClientEncoding);
  // Only a fallback: an application_name in the upstream string takes precedence over it.
  params_.emplace_back("fallback_application_name", "pggate");
  // Must be given explicitly, as libpq otherwise falls back on PGPASSFILE or the .pgpass file of
  // the account the gateway runs under.
  params_.emplace_back("passfile", kNoPasswordFile);
  options_ += kSessionSettings;
  return true;
}

// The two arrays run in parallel and end with a null, as libpq requires. They borrow their
// pointers from params_, options_ and the arguments, which all outlive this blocking call. parse
// has left out dbname and user, so the client's values are the only ones in the list.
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

// Asked twice: by parse for the encoding named in the upstream string, and by checkSessionSettings
// for the one the session really has.
std::string clientOnlyEncodingRefusal(const char* encoding) {
  if (!pgsql::isClientOnlyEncoding(encoding)) return {};
  return std::string("client encoding ") + encoding +
         " is not served: in it a quote or backslash byte can be the second half of a "
         "character, so no escaping is safe; use UTF8 or the database's encoding";
}

// Compares what the session reports with what connect asked for, since a pooler or a role setting
// can replace the startup options. All mismatches are gathered before answering, so one message
// holds every ALTER ROLE needed.
std::string checkSessionSettings(PGconn* conn) {
  const char* version = PQparameterStatus(conn, "server_version");
  const std::string server = std::string("PostgreSQL ") + (version ? version : "(unknown version)");
  // Checked first because libpq already holds this value from startup, so a refused session costs
  // no query.
  const std::string encodingRefusal =
      clientOnlyEncodingRefusal(PQparameterStatus(conn, "client_encoding"));
  if (!encodingRefusal.empty()) return encodingRefusal + " (the session of " + server + ")";

  // bytea_output and extra_float_digits are not in the parameter report.
  PqResult shown(PQexec(conn,
                        "select current_setting('bytea_output'), "
                        "current_setting('extra_float_digits')"));
  if (!shown || PQresultStatus(shown.get()) != PGRES_TUPLES_OK || PQntuples(shown.get()) != 1) {
    return "could not read the session settings of " + server + ": " +
           (shown ? PQresultErrorMessage(shown.get()) : "out of memory");
  }
  const char* dateStyle = PQparameterStatus(conn, "DateStyle");
  const char* intervalStyle = PQparameterStatus(conn, "IntervalStyle");
  const std::string byteaOutput = PQgetvalue(shown.get(), 0, 0);
  const int floatDigits = std::atoi(PQgetvalue(shown.get(), 0, 1));
  // A version number such as 110005 (11.5) needs 3, while 120000 (12.0) and later need only 1.
  const int wantDigits = PQserverVersion(conn) < 120000 ? 3 : 1;

  std::string wrong;
  std::string fix;
  const std::string role = quotedRole(PQuser(conn));
  // Adds one setting to both lists. With DateStyle and bytea_output wrong, wrong reads
  // "DateStyle=German, bytea_output=hex" and fix holds two ALTER ROLE statements separated by ";
  // ".
  auto mismatch = [&](const std::string& name, const std::string& had, const std::string& want) {
    wrong += (wrong.empty() ? "" : ", ") + name + "=" + had;
    fix += (fix.empty() ? "" : "; ") + ("ALTER ROLE " + role + " SET " + name + " = '" + want + "'");
  };
  // The server reports the output style together with the field order, as in "ISO, MDY", so only
  // the first three letters are compared.
  if (dateStyle == nullptr || strncasecmp(dateStyle, "ISO", 3) != 0) {
    mismatch("DateStyle", dateStyle ? dateStyle : "(none)", "ISO");
  }
  if (intervalStyle == nullptr || std::strcmp(intervalStyle, "postgres") != 0) {
    mismatch("IntervalStyle", intervalStyle ? intervalStyle : "(none)", "postgres");
  }
  if (byteaOutput != "escape") mismatch("bytea_output", byteaOutput, "escape");
  // A larger value is accepted. The advice names 3 even where 1 would do, as 3 suits servers on
  // both sides of version 12.
  if (floatDigits < wantDigits) {
    mismatch("extra_float_digits", PQgetvalue(shown.get(), 0, 1), "3");
  }
  if (wrong.empty()) return {};
  return "the session on " + server + " has " + wrong +
         " although pggate asked for DateStyle=ISO, IntervalStyle=postgres, "
         "bytea_output=escape and extra_float_digits=3 in its startup options (a pooler or a "
         "setting of the role or database overrides them); set them on the role: " + fix;
}

}  // namespace pggate
