// The query after login: standby and read-only facts, and the session
// settings, read and set in one round trip.
#include "backend/session_check.h"

#include <cstdlib>
#include <cstring>

#include "backend/message_text.h"
#include "backend/pg_result.h"
#include "backend/query.h"
#include "protocol/session_settings.h"

namespace plugin {

namespace {

using pgwire::requiredSessionSettings;
using pgwire::SessionSetting;

struct AttrsName {
  const char* name;
  SessionAttrs attrs;
};
constexpr AttrsName attrsNames[] = {
    {"any", SessionAttrs::any},
    {"read-write", SessionAttrs::readWrite},
    {"read-only", SessionAttrs::readOnly},
    {"primary", SessionAttrs::primary},
    {"standby", SessionAttrs::standby},
    {"prefer-standby", SessionAttrs::preferStandby},
};

// Columns of the query: the two facts, then per setting its value as the
// session had it and, with settle, what set_config left (null behind a pooler).
constexpr int factColumns = 2;
constexpr size_t settingCount = sizeof requiredSessionSettings / sizeof requiredSessionSettings[0];

std::string quotedName(const char* user) {
  std::string out = "\"";
  for (const char* p = user; *p != 0; ++p) {
    if (*p == '"') out += '"';
    out += *p;
  }
  return out + "\"";
}

// True when the session's value serves: extra_float_digits by its size (from
// 12 on, any value above 0 already gives exact floats), the others exactly.
bool serves(const SessionSetting& s, const char* had, int32_t serverVersion) {
  if (std::strcmp(s.name, "extra_float_digits") == 0) {
    int want = serverVersion != 0 && serverVersion < 120000 ? std::atoi(s.value) : 1;
    return std::atoi(had) >= want;
  }
  return std::strcmp(had, s.value) == 0;
}

const char* cell(const PGresult* result, int column) {
  const PGvalue& v = result->rows[0][column];
  return v.length < 0 || v.value == nullptr ? nullptr : v.value;
}

}  // namespace

bool parseSessionAttrs(const ConnectionSettings& settings, SessionAttrs* attrs, char* message) {
  const std::string value = settings.value("target_session_attrs", "any");
  for (const AttrsName& a : attrsNames)
    if (value == a.name) {
      *attrs = a.attrs;
      return true;
    }
  std::snprintf(message, messageSize, "invalid target_session_attrs value: \"%s\"", value.c_str());
  return false;
}

std::string sessionQuery(bool settle, int32_t backendPid) {
  std::string sql =
      "select pg_catalog.pg_is_in_recovery(), "
      "pg_catalog.current_setting('transaction_read_only') = 'on'";
  if (!settle) return sql;
  // The list is read left to right: each value is read before it is set.
  const std::string here = "pg_catalog.pg_backend_pid() = " + std::to_string(backendPid);
  for (const SessionSetting& s : requiredSessionSettings) {
    sql += std::string(", pg_catalog.current_setting('") + s.name + "')";
    sql += ", case when " + here + " then pg_catalog.set_config('" + s.name + "', '" + s.value +
           "', false) end";
  }
  return sql;
}

bool checkSession(BackendConn* conn, bool settle, const char* user, SessionFacts* facts,
                  char* message) {
  DBDatabase scratch{};  // PQexec leaves its code here; the texts go to conn->message
  // A server without BackendKeyData is counted as a pooler: nothing says otherwise.
  const bool pooled = conn->backendPid == 0;
  const std::string sql = sessionQuery(settle, pooled ? -1 : conn->backendPid);
  PGresult* result = PQexec(&scratch, conn, sql.c_str());
  const int columns = factColumns + (settle ? 2 * static_cast<int>(settingCount) : 0);
  if (result == nullptr || result->status != statusRowsOk || result->rowCount != 1 ||
      result->fieldCount != columns || scratch.errorCode != 0) {
    std::string why = "could not read the new session's state: ";
    // No result: the connection broke (its text says so) or memory ran out.
    why += conn->message[0] != 0 ? conn->message : "out of memory";
    setMessage(message, why.c_str());
    if (result != nullptr) freePGresult(result);
    return false;
  }
  auto isTrue = [&](int column) {
    const char* v = cell(result, column);
    return v != nullptr && (v[0] == 't' || v[0] == '1');
  };
  facts->inRecovery = isTrue(0);
  facts->readOnly = isTrue(1);

  std::string wrong, fix;
  bool unset = false;
  for (size_t i = 0; settle && i < settingCount; ++i) {
    const SessionSetting& s = requiredSessionSettings[i];
    const char* had = cell(result, factColumns + 2 * static_cast<int>(i));
    const char* left = cell(result, factColumns + 2 * static_cast<int>(i) + 1);
    if (had != nullptr && serves(s, had, conn->serverVersion)) continue;
    if (left != nullptr && serves(s, left, conn->serverVersion)) continue;  // set, and it held
    unset = unset || left == nullptr;
    wrong += std::string(wrong.empty() ? "" : ", ") + s.name + "=" + (had ? had : "(none)");
    fix += std::string(fix.empty() ? "" : "; ") + "ALTER ROLE " + quotedName(user) + " SET " +
           s.name + " = '" + s.value + "'";
  }
  freePGresult(result);
  if (wrong.empty()) return true;
  const std::string why =
      unset ? "the session has " + wrong +
                  ", and a pooler is in front of the server (its backend key is not the "
                  "server's): it may hand each transaction another server session, where a SET "
                  "after login would not hold; set them on the role: " +
                  fix
            : "the session kept " + wrong +
                  " although the plugin set them; set them on the role: " + fix;
  return failWith(message, why.c_str());
}

bool sessionMatches(SessionAttrs attrs, const SessionFacts& facts, char* message) {
  const char* why = nullptr;
  switch (attrs) {
    case SessionAttrs::any:
      break;
    case SessionAttrs::readWrite:
      if (facts.readOnly || facts.inRecovery) why = "session is read-only";
      break;
    case SessionAttrs::readOnly:
      if (!facts.readOnly && !facts.inRecovery) why = "session is not read-only";
      break;
    case SessionAttrs::primary:
      if (facts.inRecovery) why = "server is in hot standby mode";
      break;
    case SessionAttrs::standby:
    case SessionAttrs::preferStandby:
      if (!facts.inRecovery) why = "server is not in hot standby mode";
      break;
  }
  if (why == nullptr) return true;
  setMessage(message, why);
  return false;
}

}  // namespace plugin
