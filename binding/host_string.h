// The plugin's view of a host string: the only fields it reads directly.
// The host's own record must start with fields of these widths in this order.
#pragma once
#include <cstdint>
#include "binding/host_types.h"

namespace plugin {

struct HostString {
  int32_t hostWord0;  // host's own (offset 0 on the 32-bit target)
  char* storage;      // offset 4: the text begins one byte after this address
  int32_t hostWord2;  // host's own (offset 8)
  int32_t length;     // offset 12: text length in bytes, NUL bytes included
};

// Length in bytes of a host string; 0 for none.
int32_t stringLength(const HostString* s);
// Address of the first text byte; an empty text for none. Always NUL-terminated.
const char* stringText(const HostString* s);

struct ClassDefinition;
// The plugin data block inside an instance of the class `cls` describes.
void* instanceData(HostObject instance, const ClassDefinition* cls);

}  // namespace plugin
