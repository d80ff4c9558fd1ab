// Direct reads of host string fields and of a class instance's data block.
#include "binding/host_string.h"

#include "binding/host_records.h"

namespace plugin {

int32_t stringLength(const HostString* s) { return s == nullptr ? 0 : s->length; }

const char* stringText(const HostString* s) {
  static const char empty[1] = {0};
  return s == nullptr ? empty : s->storage + 1;
}

void* instanceData(HostObject instance, const ClassDefinition* cls) {
  return static_cast<char*>(instance) + cls->instanceDataOffset;
}

}  // namespace plugin
