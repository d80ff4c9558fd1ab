// COPY's data between the plugin and the program: the routines the plugin
// calls while a COPY runs, and Database::copyIn and copyOut around them.
#include <cstring>

#include "host/database_object.h"
#include "host/pghost.h"
#include "host/routines.h"
#include "host/runtime_state.h"

namespace pghost {
namespace {

// Writes `reason` into the plugin's buffer as its zero-terminated text.
int32_t giveUp(char* buffer, int32_t capacity, const char* reason) {
  if (buffer != nullptr && capacity > 0) {
    std::strncpy(buffer, reason, static_cast<size_t>(capacity) - 1);
    buffer[capacity - 1] = 0;
  }
  return -1;
}

}  // namespace

namespace routines {

using detail::DatabaseObject;

// The data of the running copyIn; a COPY FROM STDIN sent any other way has
// none and is given up with a reason that says how to send it.
int32_t PGHOST_CALL socketCopyInData(Object /*socket*/, char* buffer, int32_t capacity) {
  DatabaseObject* db = runtimeState().callingDatabase;
  if (db == nullptr || !db->copySource)
    return giveUp(buffer, capacity, "COPY FROM STDIN needs its data: run it with Database::copyIn");
  if (buffer == nullptr || capacity <= 0) return giveUp(buffer, capacity, "no room for COPY data");
  const int64_t n = db->copySource(buffer, static_cast<size_t>(capacity));
  if (n < 0) return giveUp(buffer, capacity, "the program's COPY data source failed");
  return static_cast<int32_t>(n > capacity ? capacity : n);
}

int32_t PGHOST_CALL socketCopyOutData(Object /*socket*/, const char* bytes, int32_t length) {
  DatabaseObject* db = runtimeState().callingDatabase;
  if (db == nullptr || !db->copySink || bytes == nullptr || length < 0) return -1;
  return db->copySink(bytes, static_cast<size_t>(length)) ? 0 : -1;
}

}  // namespace routines

namespace {

// Sets a COPY's source or sink for the length of one request.
template <typename F>
class CopyScope {
 public:
  CopyScope(F& slot, F value) : slot_(slot) { slot_ = std::move(value); }
  ~CopyScope() { slot_ = nullptr; }
  CopyScope(const CopyScope&) = delete;
  CopyScope& operator=(const CopyScope&) = delete;

 private:
  F& slot_;
};

}  // namespace

std::optional<int64_t> Database::copyIn(const std::string& sql, CopySource source) {
  if (object_ == nullptr) return execute(sql) ? affectedRows() : std::nullopt;
  CopyScope<decltype(object_->copySource)> scope(object_->copySource, std::move(source));
  if (!execute(sql)) return std::nullopt;
  return affectedRows().value_or(0);
}

namespace {

// The settings the plugin keeps on its sessions so that it reads values one
// way (dates, intervals, bytea, floats) also shape what COPY TO writes. For
// the COPY they go back to what the session has without them (the
// database's and role's, as at login), so its bytes are the ones any other
// client of the server gets, and the plugin's are put back after it. The
// three go as one text: a COPY that fails ends the text, and the implicit
// transaction's rollback (or the user's, in a transaction block) undoes the
// first step too.
constexpr char outputSettings[] =
    "'DateStyle', 'IntervalStyle', 'bytea_output', 'extra_float_digits'";
// What a setting is without the plugin's: on the direct path its value at
// login (the plugin sets its own after). Through pggate the login itself
// carries the plugin's (in the startup options), so there it is the role's
// and database's own (the most specific first), else the built-in one.
constexpr char directValue[] = "s.reset_val";
constexpr char gatewayValue[] =
    "coalesce((select pg_catalog.substr(c, pg_catalog.length(s.name) + 2) "
    "from pg_catalog.pg_db_role_setting d, pg_catalog.unnest(d.setconfig) c "
    "where d.setdatabase in (0, (select oid from pg_catalog.pg_database "
    "where datname = pg_catalog.current_database())) "
    "and d.setrole in (0, (select oid from pg_catalog.pg_roles where rolname = current_user)) "
    "and pg_catalog.lower(c) like pg_catalog.lower(s.name) || '=%' "
    "order by d.setrole <> 0 desc, d.setdatabase <> 0 desc limit 1), s.boot_val)";

// The row count of the COPY's tag among the text's tags.
std::optional<int64_t> copyRows(const std::vector<std::string>& tags) {
  for (const std::string& tag : tags)
    if (tag.rfind("COPY ", 0) == 0) return affectedRowsOf(tag);
  return std::nullopt;
}

}  // namespace

std::optional<int64_t> Database::copyOut(const std::string& sql, CopySink sink) {
  if (object_ == nullptr) return execute(sql) ? affectedRows() : std::nullopt;
  std::string restore;
  if (auto kept = select(std::string("select name, setting from pg_catalog.pg_settings "
                                     "where name in (") +
                         outputSettings + ")")) {
    while (kept->next()) {
      auto name = kept->rawValue(0);
      auto value = kept->rawValue(1);
      if (!name || !value) continue;
      restore += restore.empty() ? "select " : ", ";
      restore += "pg_catalog.set_config(" + quote(std::string(*name)) + ", " +
                 quote(std::string(*value)) + ", false)";
    }
  }
  if (restore.empty()) return std::nullopt;  // error() says why the settings were not read
  const std::string text = std::string("select pg_catalog.set_config(s.name, ") +
                           (object_->valuesOutOfLine ? directValue : gatewayValue) +
                           ", false) from pg_catalog.pg_settings s where s.name in (" +
                           outputSettings + ");\n" + sql + "\n;" + restore;
  CopyScope<decltype(object_->copySink)> scope(
      object_->copySink,
      [&sink](const char* bytes, size_t size) { return sink(std::string_view(bytes, size)); });
  if (!execute(text)) return std::nullopt;
  return copyRows(commandTags()).value_or(0);
}

}  // namespace pghost
