// Host string records: one allocation holds the record and its storage.
#include "host/abi_string.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace pghost {

namespace {
// Storage layout: one reserved byte, the text, then the terminating NUL; the
// plugin finds the text one byte after `storage`.
constexpr size_t storageOverhead = 2;
const char emptyText[1] = {0};
}  // namespace

HostString* buildString(const char* bytes, int32_t length) {
  if (length < 0 || (length > 0 && bytes == nullptr)) return nullptr;
  size_t total = sizeof(HostString) + static_cast<size_t>(length) + storageOverhead;
  void* block = std::malloc(total);
  if (block == nullptr) return nullptr;
  HostString* s = new (block) HostString;
  s->refCount = 1;
  s->storage = reinterpret_cast<char*>(s + 1);
  s->capacity = length;
  s->length = length;
  s->storage[0] = 0;
  if (length > 0) std::memcpy(s->storage + 1, bytes, static_cast<size_t>(length));
  s->storage[1 + length] = 0;
  return s;
}

HostString* buildString(const std::string& text) {
  if (text.size() > static_cast<size_t>(INT32_MAX)) return nullptr;
  return buildString(text.data(), static_cast<int32_t>(text.size()));
}

void retainString(HostString* s) {
  if (s != nullptr) ++s->refCount;
}

void releaseString(HostString* s) {
  if (s == nullptr) return;
  if (--s->refCount > 0) return;
  s->~HostString();
  std::free(s);
}

const char* stringText(const HostString* s) { return s == nullptr ? emptyText : s->storage + 1; }

int32_t stringLength(const HostString* s) { return s == nullptr ? 0 : s->length; }

std::string stringBytes(const HostString* s) {
  if (s == nullptr) return std::string();
  return std::string(s->storage + 1, static_cast<size_t>(s->length));
}

}  // namespace pghost
