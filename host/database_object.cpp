// Database objects, class instances and cursor objects.
#include "host/database_object.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "host/plain_text.h"

namespace pghost {
namespace detail {

// Binds plugin records to host objects and decides when the plugin's close callbacks run. A cursor
// takes a reference on its database and enters the database's list of plain pointers; closing the
// cursor takes it off that list, and finishing it also gives the reference back. Both close
// methods set their closed flag before anything else, so a repeated or nested call returns at
// once. A class instance shares one raw block with the plugin's data, so it is built and freed by
// hand.
DatabaseObject* DatabaseObject::make(abi::PluginDatabase* record, abi::EngineDefinition* engine) {
  DatabaseObject* object = new (std::nothrow) DatabaseObject();
  if (object != nullptr) object->attach(record, engine);
  return object;
}

DatabaseObject::~DatabaseObject() {
  // The password does not linger in freed memory.
  wipe(password);
  for (auto& pair : settings) wipe(pair.second);
}

void DatabaseObject::attach(abi::PluginDatabase* record, abi::EngineDefinition* engine) {
  record_ = record;
  engine_ = engine;
}

void DatabaseObject::close() {
  if (closed_) return;
  closed_ = true;
  // Cursors first: the plugin's cursor records point at the database record,
  // which the engine's close may free.
  std::vector<CursorObject*> open;
  // Emptying cursors_ first means the removeCursor call from each closing cursor finds nothing to
  // erase and cannot disturb the loop below.
  open.swap(cursors_);
  for (CursorObject* cursor : open) cursor->close();
  if (engine_ != nullptr && engine_->close != nullptr) engine_->close(record_);
}

void DatabaseObject::removeCursor(CursorObject* cursor) {
  cursors_.erase(std::remove(cursors_.begin(), cursors_.end(), cursor), cursors_.end());
}

int32_t ClassInstance::dataOffset() {
  constexpr size_t align = alignof(std::max_align_t);
  // Rounds the object size up so the plugin's data starts on an address fit for any ordinary type:
  // with alignment 16, a size of 600 gives 615 / 16 * 16 = 608.
  return static_cast<int32_t>((sizeof(ClassInstance) + align - 1) / align * align);
}

ClassInstance* ClassInstance::make(abi::ClassDefinition* cls) {
  if (cls == nullptr || cls->instanceDataSize < 0) return nullptr;
  size_t total = static_cast<size_t>(dataOffset()) + static_cast<size_t>(cls->instanceDataSize);
  void* block = ::operator new(total, std::nothrow);
  if (block == nullptr) return nullptr;
  // Must come before the placement new, or it would wipe the constructed members; the class
  // constructor then finds its data zeroed.
  std::memset(block, 0, total);
  ClassInstance* instance = new (block) ClassInstance(cls);
  if (cls->constructor != nullptr) cls->constructor(instance);
  return instance;
}

void ClassInstance::destroy() {
  // The block came from raw operator new, so running the destructor and freeing the memory are
  // separate steps.
  this->~ClassInstance();
  ::operator delete(static_cast<void*>(this));
}

abi::PropertyDefinition* ClassInstance::property(const std::string& name) const {
  for (int32_t i = 0; class_->properties != nullptr && i < class_->propertyCount; ++i) {
    abi::PropertyDefinition* p = &class_->properties[i];
    if (p->name != nullptr && name == p->name) return p;
  }
  return nullptr;
}

abi::MethodDefinition* ClassInstance::method(const std::string& name) const {
  for (int32_t i = 0; class_->methods != nullptr && i < class_->methodCount; ++i) {
    abi::MethodDefinition* m = &class_->methods[i];
    if (m->declaration != nullptr && methodName(m->declaration) == name) return m;
  }
  return nullptr;
}

CursorObject* CursorObject::make(abi::PluginCursor* record, abi::CursorDefinition* kind,
                                 DatabaseObject* database) {
  CursorObject* cursor = new (std::nothrow) CursorObject();
  if (cursor == nullptr) return nullptr;
  cursor->record_ = record;
  cursor->kind_ = kind;
  cursor->database_ = database;
  if (database != nullptr) {
    database->retain();
    database->addCursor(cursor);
  }
  return cursor;
}

void CursorObject::close() {
  if (closed_) return;
  closed_ = true;
  if (database_ != nullptr) database_->removeCursor(this);
  if (kind_ != nullptr && kind_->close != nullptr) kind_->close(record_);
}

void CursorObject::finish() {
  // Closing comes first because it still needs database_ to leave the cursor list; only then may
  // the reference go.
  close();
  if (database_ != nullptr) {
    DatabaseObject* database = database_;
    database_ = nullptr;
    database->release();
  }
}

}  // namespace detail

std::string methodName(const char* declaration) {
  const char* end = declaration;
  while (*end != 0 && *end != '(' && *end != ' ') ++end;
  return std::string(declaration, static_cast<size_t>(end - declaration));
}

}  // namespace pghost
