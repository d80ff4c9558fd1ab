// Host object lifetime and the live-object table.
#include "host/runtime_object.h"

#include <unordered_map>

namespace pghost {

namespace {
std::unordered_map<const void*, RuntimeObject*>& liveTable() {
  static auto* table = new std::unordered_map<const void*, RuntimeObject*>();
  return *table;
}
}  // namespace

RuntimeObject::RuntimeObject(Kind kind) : kind_(kind) { liveTable()[this] = this; }

RuntimeObject::~RuntimeObject() { liveTable().erase(this); }

void RuntimeObject::release() {
  if (--references_ > 0) return;
  // finish() may drop references to other objects; this one stays live (and
  // so safe to name) until it is freed.
  references_ = 1;
  finish();
  references_ = 0;
  destroy();
}

RuntimeObject* liveObject(const void* address, RuntimeObject::Kind kind) {
  if (address == nullptr) return nullptr;
  auto it = liveTable().find(address);
  if (it == liveTable().end() || it->second->kind() != kind) return nullptr;
  return it->second;
}

RuntimeObject* liveObjectAnyKind(const void* address) {
  auto it = liveTable().find(address);
  return it == liveTable().end() ? nullptr : it->second;
}

size_t liveObjectCount() { return liveTable().size(); }

}  // namespace pghost
