// Host object lifetime and the live-object table.
#include "host/host_object.h"

#include <unordered_map>

namespace pghost {

namespace {
std::unordered_map<const void*, HostObject*>& liveTable() {
  static auto* table = new std::unordered_map<const void*, HostObject*>();
  return *table;
}
}  // namespace

HostObject::HostObject(Kind kind) : kind_(kind) { liveTable()[this] = this; }

HostObject::~HostObject() { liveTable().erase(this); }

void HostObject::release() {
  if (--references_ > 0) return;
  // finish() may drop references to other objects; this one stays live (and
  // so safe to name) until it is freed.
  references_ = 1;
  finish();
  references_ = 0;
  destroy();
}

HostObject* liveObject(const void* address, HostObject::Kind kind) {
  if (address == nullptr) return nullptr;
  auto it = liveTable().find(address);
  if (it == liveTable().end() || it->second->kind() != kind) return nullptr;
  return it->second;
}

HostObject* liveObjectAnyKind(const void* address) {
  auto it = liveTable().find(address);
  return it == liveTable().end() ? nullptr : it->second;
}

size_t liveObjectCount() { return liveTable().size(); }

}  // namespace pghost
