// Database handles: connection values, the Port property, Connect, and the
// engine's requests.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "host/connection_keys.h"
#include "host/database_object.h"
#include "host/abi_string.h"
#include "host/pghost.h"
#include "host/plain_text.h"
#include "host/runtime_state.h"

namespace pghost {

namespace {
using detail::lowered;
// Reported by errorCode when the failure lies on the host's side, so that it differs from the 0 of
// success.
constexpr int32_t hostErrorCode = -1;
constexpr size_t typeCodeBytes = sizeof(int32_t);
// More types than any engine offers: a larger size is not believed.
constexpr int32_t maxTypeListBytes = 4096;

// Null for a null object as well as for one that is not a ClassInstance, so callers need a single
// test.
ClassInstance* instanceOf(DatabaseObject* object) { return dynamic_cast<ClassInstance*>(object); }

// Calls the engine's cursor callback `f` with the database's record and `args`
// while the database is the calling one; the live cursor it made, or null.
template <class F, class... Args>
CursorObject* cursorFrom(DatabaseObject* db, F f, Args... args) {
  // Stays in force through both the callback and the liveAs lookup of its result, and ends on
  // return.
  CallingDatabase calling(db);
  return liveAs<CursorObject>(f(db->record(), args...));
}

// The engine callback in `slot`, or null with the object's host error set.
template <class F>
F engineCall(DatabaseObject* db, F abi::EngineDefinition::*slot) {
  if (db == nullptr) return nullptr;
  db->hostError.clear();
  db->diagnostics.clear();
  db->held.reset();
  ++db->requests;
  if (db->isClosed()) {
    db->hostError = "the database is closed";
    return nullptr;
  }
  if (db->engine() == nullptr) {
    db->hostError = "the object is not tied to a database engine";
    return nullptr;
  }
  F f = db->engine()->*slot;
  if (f == nullptr) db->hostError = "the database engine does not offer this request";
  return f;
}
}  // namespace

// Takes over the caller's reference: nothing is retained here, yet the destructor releases one.
Database::Database(detail::DatabaseObject* object) : object_(object) {}

// Both handles then share one object, so a setting, an error or a close made through one shows in
// the other.
Database::Database(const Database& other) : object_(other.object_) {
  if (object_ != nullptr) object_->retain();
}

Database& Database::operator=(const Database& other) {
  if (this != &other) {
    // The copy retains the new object before the swap, and its destructor releases the old one.
    Database copy(other);
    std::swap(object_, copy.object_);
  }
  return *this;
}

Database::Database(Database&& other) noexcept
    : object_(other.object_), partial_(std::move(other.partial_)) {
  other.object_ = nullptr;
}

Database& Database::operator=(Database&& other) noexcept {
  std::swap(object_, other.object_);
  std::swap(partial_, other.partial_);
  return *this;
}

Database::~Database() {
  partial_.reset();  // its cursor before the database it belongs to
  if (object_ != nullptr) object_->release();
}

void Database::setHost(const std::string& host) {
  if (object_ != nullptr) object_->host = host;
}
void Database::setDatabaseName(const std::string& name) {
  if (object_ != nullptr) object_->databaseName = name;
}
void Database::setUserName(const std::string& name) {
  if (object_ != nullptr) object_->userName = name;
}
void Database::setPassword(const std::string& password) {
  if (object_ != nullptr) object_->password = password;
}
std::string Database::host() const { return object_ != nullptr ? object_->host : std::string(); }
std::string Database::databaseName() const {
  return object_ != nullptr ? object_->databaseName : std::string();
}
std::string Database::userName() const {
  return object_ != nullptr ? object_->userName : std::string();
}

std::optional<int32_t> Database::port() const { return integerProperty("Port"); }

bool Database::setPort(int32_t port) {
  // A port given alone replaces a port list from a connection string.
  if (object_ != nullptr) setKey(object_->settings, "port", "");
  return setIntegerProperty("Port", port);
}

// Looks the property up by name in the object's class and calls its getter. Empty when the object
// is no class instance, the property is unknown or it has no getter, so a missing value cannot be
// mistaken for 0.
std::optional<int32_t> Database::integerProperty(const std::string& name) const {
  ClassInstance* instance = instanceOf(object_);
  if (instance == nullptr) return std::nullopt;
  abi::PropertyDefinition* p = instance->property(name);
  if (p == nullptr || p->getter == nullptr) return std::nullopt;
  return p->getter(instance);
}

bool Database::setIntegerProperty(const std::string& name, int32_t value) {
  ClassInstance* instance = instanceOf(object_);
  if (instance == nullptr) return false;
  abi::PropertyDefinition* p = instance->property(name);
  if (p == nullptr || p->setter == nullptr) return false;
  p->setter(instance, 0, value);
  return true;
}

bool Database::connect() {
  ClassInstance* instance = instanceOf(object_);
  if (instance == nullptr) return false;
  instance->hostError.clear();
  instance->diagnostics.clear();
  instance->held.reset();
  abi::MethodDefinition* m = instance->method("Connect");
  // Only the shape this runtime knows how to call: no arguments, a boolean back.
  if (m == nullptr || m->function == nullptr ||
      lowered(m->declaration).find("() as boolean") == std::string::npos) {
    instance->hostError = "the class has no Connect() as boolean method";
    return false;
  }
  if (instance->isClosed()) {
    instance->hostError = "the database is closed";
    return false;
  }
  if (!instance->settingsError.empty()) {
    instance->hostError = instance->settingsError;
    raiseIfFailed();
    return false;
  }
  bool connected;
  {
    CallingDatabase calling(instance);
    LoginWindow login;
    connected = reinterpret_cast<abi::ConnectMethod>(m->function)(instance);
  }
  if (!connected) raiseIfFailed();
  return connected;
}

std::unique_ptr<RecordSet> Database::select(const std::string& sql) {
  partial_.reset();
  auto f = engineCall(object_, &abi::EngineDefinition::select);
  if (f == nullptr) {
    raiseIfFailed();
    return nullptr;
  }
  CursorObject* cursor = cursorFrom(object_, f, StringRef(sql).get());
  if (cursor == nullptr) raiseIfFailed();
  std::unique_ptr<RecordSet> records = recordSetOf(cursor);
  // A select the server, a cancel or a timeout stopped part-way hands the
  // engine a cursor of the rows so far: that is a failure, not a result.
  const int32_t code = errorCode();
  if (records != nullptr && code != 0 && code != errorCodeNotice) {
    partial_ = std::move(records);
    raiseIfFailed();
    return nullptr;
  }
  return records;
}

std::unique_ptr<RecordSet> Database::takePartialResult() { return std::move(partial_); }

std::unique_ptr<RecordSet> Database::recordSetOf(detail::CursorObject* cursor) {
  if (cursor == nullptr) return nullptr;
  std::unique_ptr<RecordSet> records(new RecordSet(cursor));
  const DatabaseObject* db = cursor->database();
  if (db != nullptr && !db->diagnostics.tags.empty())
    records->commandTag_ = db->diagnostics.tags.back();
  return records;
}

std::unique_ptr<RecordSet> Database::tableList() {
  auto f = engineCall(object_, &abi::EngineDefinition::tableList);
  return f == nullptr ? nullptr : recordSetOf(cursorFrom(object_, f));
}

std::unique_ptr<RecordSet> Database::fieldSchema(const std::string& table) {
  auto f = engineCall(object_, &abi::EngineDefinition::fieldSchema);
  return f == nullptr ? nullptr : recordSetOf(cursorFrom(object_, f, StringRef(table).get()));
}

std::unique_ptr<RecordSet> Database::indexList(const std::string& table) {
  auto f = engineCall(object_, &abi::EngineDefinition::indexList);
  return f == nullptr ? nullptr : recordSetOf(cursorFrom(object_, f, StringRef(table).get()));
}

// The callback returns nothing, so success is read from the engine's error code afterwards.
// object_ needs no further null test, since engineCall gives no callback for a null object.
bool Database::execute(const std::string& sql) {
  auto f = engineCall(object_, &abi::EngineDefinition::execute);
  if (f == nullptr) {
    raiseIfFailed();
    return false;
  }
  StringRef text(sql);
  {
    CallingDatabase calling(object_);
    f(object_->record(), text.get());
  }
  // "create table if not exists" on a table that is there: the server only
  // sent a notice, and the statement did what was asked.
  int32_t code = errorCode();
  if (code == 0 || code == errorCodeNotice) return true;
  raiseIfFailed();
  return false;
}

// Hands the engine a linked list with one node per field. For the fields a='1' and b=null, strings
// holds "a", "1" and "b"; node 0 points to node 1, and node 1 has a null value and a null next.
bool Database::insertRecord(const std::string& table, const std::vector<Field>& fields) {
  auto f = engineCall(object_, &abi::EngineDefinition::addRecord);
  if (f == nullptr) return false;
  StringRef tableName(table);
  // The list and its strings live until the callback returns; the engine keeps neither.
  std::vector<StringRef> strings;
  // At most a name and a value per field. The nodes store the HostString pointers, not the
  // addresses of the StringRefs, so moving elements of this vector would not disturb them.
  strings.reserve(fields.size() * 2);
  // Sized once and not resized later, because each next points into this vector's own storage.
  std::vector<abi::FieldNode> nodes(fields.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    strings.emplace_back(fields[i].name);
    nodes[i].name = strings.back().get();
    // A null value stands for a field without one; an empty string still gets a HostString of
    // length 0.
    nodes[i].value = nullptr;
    if (fields[i].value) {
      strings.emplace_back(*fields[i].value);
      nodes[i].value = strings.back().get();
    }
    nodes[i].typeCode = fields[i].typeCode;
    nodes[i].next = i + 1 < fields.size() ? &nodes[i + 1] : nullptr;
  }
  {
    CallingDatabase calling(object_);
    f(object_->record(), tableName.get(), nodes.empty() ? nullptr : &nodes[0]);
  }
  if (errorCode() == 0) return true;
  raiseIfFailed();
  return false;
}

// The engine fills in an array of codes, its size in bytes and one comma-separated text of names
// in the same order. Both are only read here and copied into the result. A size of 12 gives three
// types; with the names "a,b" the third keeps its code and has an empty name.
std::vector<TypeInfo> Database::typeList() const {
  std::vector<TypeInfo> types;
  auto f = engineCall(object_, &abi::EngineDefinition::typeList);
  if (f == nullptr) return types;
  const int32_t* codes = nullptr;
  const char* names = nullptr;
  int32_t size = 0;
  f(&codes, &names, &size);
  // Tested before any code is read, as the size bounds the loop below. The limit of 4096 bytes
  // allows 1024 types.
  if (codes == nullptr || size <= 0 || size > maxTypeListBytes) return types;
  size_t count = static_cast<size_t>(size) / typeCodeBytes;
  const char* name = names;
  for (size_t i = 0; i < count; ++i) {
    TypeInfo info;
    info.code = codes[i];
    if (name != nullptr && *name != 0) {
      const char* end = std::strchr(name, ',');
      size_t length = end != nullptr ? static_cast<size_t>(end - name) : std::strlen(name);
      info.name.assign(name, length);
      // Steps past the comma, or onto the terminating NUL after the last name, where the test
      // above stops reading. An empty entry, as in "a,,b", uses up its own turn, so later names
      // stay level with their codes.
      name = end != nullptr ? end + 1 : name + length;
    }
    types.push_back(info);
  }
  return types;
}

int32_t Database::errorCode() const {
  if (object_ == nullptr || !object_->hostError.empty()) return hostErrorCode;
  if (object_->held) return object_->held->code;
  if (object_->isClosed() || object_->engine() == nullptr) return hostErrorCode;
  auto f = object_->engine()->errorCode;
  return f == nullptr ? 0 : f(object_->record());
}

std::string Database::errorMessage() const {
  if (object_ == nullptr) return "no database object";
  if (!object_->hostError.empty()) return object_->hostError;
  if (object_->held) return object_->held->text;
  if (object_->isClosed()) return "the database is closed";
  if (object_->engine() == nullptr) return "the object is not tied to a database engine";
  auto f = object_->engine()->errorText;
  if (f == nullptr) return std::string();
  StringRef text(f(object_->record()));  // the callback's reference passes to us
  return stringBytes(text.get());
}

namespace {
const detail::DiagnosticLog emptyLog;
}

const std::vector<Diagnostic>& Database::notices() const {
  return (object_ != nullptr ? object_->diagnostics : emptyLog).notices;
}

const std::vector<std::string>& Database::commandTags() const {
  return (object_ != nullptr ? object_->diagnostics : emptyLog).tags;
}

std::string Database::commandTag() const {
  const std::vector<std::string>& tags = commandTags();
  return tags.empty() ? std::string() : tags.back();
}

std::optional<int64_t> Database::affectedRows() const { return affectedRowsOf(commandTag()); }

void Database::setNoticeCallback(std::function<void(const Diagnostic&)> callback) {
  if (object_ != nullptr) object_->diagnostics.noticeCallback = std::move(callback);
}

void Database::close() {
  // Closes the shared object but keeps this handle's reference, which the destructor gives back.
  if (object_ != nullptr) object_->close();
}

bool Database::isClosed() const { return object_ == nullptr || object_->isClosed(); }

}  // namespace pghost
