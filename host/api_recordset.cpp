// Record set handles over cursor objects.
#include "host/database_object.h"
#include "host/abi_string.h"
#include "host/pghost.h"
#include "host/runtime_state.h"

namespace pghost {

// Reads and changes rows by calling the plugin's callbacks on the cursor object it holds. The
// calls that need the plugin first ask cursorCall for the callback and give an empty result when
// there is none, so a null, closed or less capable cursor needs no test of its own. A handle takes
// over one reference to the cursor and its destructor releases it. Closing ends the cursor earlier
// but keeps that reference, so later calls find it closed.
RecordSet::RecordSet(detail::CursorObject* cursor) : cursor_(cursor) {}

RecordSet::~RecordSet() {
  if (cursor_ != nullptr) cursor_->release();
}

namespace {
// The cursor callback in `slot` while the cursor is open, else null.
template <class F>
F cursorCall(CursorObject* cursor, F abi::CursorDefinition::*slot) {
  // A callback the plugin left null comes out as null too. A non-null result therefore also proves
  // that cursor_ may be dereferenced.
  if (cursor == nullptr || !cursor->isOpen()) return nullptr;
  return cursor->definition()->*slot;
}
}  // namespace

int32_t RecordSet::columnCount() const {
  auto f = cursorCall(cursor_, &abi::CursorDefinition::columnCount);
  return f == nullptr ? 0 : f(cursor_->record());
}

std::string RecordSet::columnName(int32_t column) const {
  auto f = cursorCall(cursor_, &abi::CursorDefinition::columnName);
  if (f == nullptr) return std::string();
  StringRef name(f(cursor_->record(), column));  // the callback's reference passes to us
  return stringBytes(name.get());
}

std::optional<int32_t> RecordSet::columnType(int32_t column) const {
  auto f = cursorCall(cursor_, &abi::CursorDefinition::columnType);
  if (f == nullptr) return std::nullopt;
  return f(cursor_->record(), column);
}

std::optional<int32_t> RecordSet::rowCount() const {
  auto f = cursorCall(cursor_, &abi::CursorDefinition::rowCount);
  // No answer stays distinct from a count of 0, which columnCount does not offer.
  if (f == nullptr) return std::nullopt;
  return f(cursor_->record());
}

bool RecordSet::next() {
  auto f = cursorCall(cursor_, &abi::CursorDefinition::nextRow);
  if (f == nullptr) return false;
  // A walking cursor reads on from the server here: what the server says goes to its database.
  CallingDatabase calling(cursor_->database());
  return f(cursor_->record());
}

bool RecordSet::moveTo(int32_t row) {
  if (cursor_ == nullptr || !cursor_->isOpen()) return false;
  for (const auto& [kind, seek] : runtimeState().registry.seeks)
    if (kind == cursor_->definition()) return seek(cursor_->record(), row);
  return false;
}

Value RecordSet::value(int32_t column) const {
  auto f = cursorCall(cursor_, &abi::CursorDefinition::columnValue);
  if (f == nullptr) return Value();
  void* data = nullptr;
  uint8_t type = 0;
  int32_t length = 0;
  f(cursor_->record(), column, &data, &type, &length);
  return Value::decode(data, type, length);
}

// The view points at the memory the cursor delivered and copies nothing, so it must not be used
// once that memory changes or goes.
std::optional<std::string_view> RecordSet::rawValue(int32_t column) const {
  auto f = cursorCall(cursor_, &abi::CursorDefinition::columnValue);
  if (f == nullptr) return std::nullopt;
  void* data = nullptr;
  int32_t length = 0;
  // Without a place for the type code the cursor converts nothing.
  f(cursor_->record(), column, &data, nullptr, &length);
  // Non-null data of length 0 is an empty view, not a missing value.
  if (data == nullptr || length < 0) return std::nullopt;
  return std::string_view(static_cast<const char*>(data), static_cast<size_t>(length));
}

bool RecordSet::updateRow(const std::vector<Change>& changes) {
  auto f = cursorCall(cursor_, &abi::CursorDefinition::updateRow);
  if (f == nullptr) return false;
  DatabaseObject* db = cursor_->database();
  if (db != nullptr && db->isClosed()) return false;
  std::vector<StringRef> strings;
  strings.reserve(changes.size());
  std::vector<abi::ChangeNode> nodes(changes.size());
  for (size_t i = 0; i < changes.size(); ++i) {
    nodes[i].column = changes[i].column;
    nodes[i].value = nullptr;
    if (changes[i].value) {
      strings.emplace_back(*changes[i].value);
      nodes[i].value = strings.back().get();
    }
    nodes[i].next = i + 1 < changes.size() ? &nodes[i + 1] : nullptr;
  }
  if (db != nullptr) {
    db->hostError.clear();
    db->diagnostics.clear();
  }
  CallingDatabase calling(db);
  f(cursor_->record(), nodes.empty() ? nullptr : &nodes[0]);
  return true;
}

Database RecordSet::database() const {
  if (cursor_ == nullptr || cursor_->database() == nullptr) return Database();
  // The new handle takes over a reference, so one is added and the cursor keeps its own.
  cursor_->database()->retain();
  return Database(cursor_->database());
}

void RecordSet::close() {
  if (cursor_ != nullptr) cursor_->close();
}

bool RecordSet::isClosed() const { return cursor_ == nullptr || !cursor_->isOpen(); }

}  // namespace pghost
