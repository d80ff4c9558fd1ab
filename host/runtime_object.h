// Reference-counted host objects (sockets, databases, cursors, dialogs) and
// the table of live objects through which every address the plugin hands
// back is checked before use.
#pragma once
#include <cstddef>
#include <cstdint>

namespace pghost {

class RuntimeObject {
 public:
  enum class Kind { Socket, Database, Cursor, Dialog };

  RuntimeObject(const RuntimeObject&) = delete;
  RuntimeObject& operator=(const RuntimeObject&) = delete;

  Kind kind() const { return kind_; }
  int32_t references() const { return references_; }
  void retain() { ++references_; }
  // Gives back one reference; the last runs finish() and then frees the object.
  void release();

 protected:
  explicit RuntimeObject(Kind kind);  // starts with one reference
  virtual ~RuntimeObject();
  // Runs while the object is still whole, before it is freed (closing work).
  virtual void finish() {}
  // Frees the object; instances with a data block free their own allocation.
  virtual void destroy() { delete this; }

 private:
  Kind kind_;
  int32_t references_ = 1;
};

// The live object of `kind` at `address`, or null when no such object lives
// there (a stale or foreign address is then ignored, not followed).
RuntimeObject* liveObject(const void* address, RuntimeObject::Kind kind);
// The live object of any kind at `address`, or null.
RuntimeObject* liveObjectAnyKind(const void* address);
template <class T>
T* liveAs(const void* address) {
  return static_cast<T*>(liveObject(address, T::objectKind));
}
// Number of live objects, for leak checks in tests.
size_t liveObjectCount();

}  // namespace pghost
