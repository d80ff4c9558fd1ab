// Host routines for strings and object references.
#include "host/runtime_object.h"
#include "host/abi_string.h"
#include "host/routines.h"

namespace pghost {
namespace routines {

// Forwards the plugin's string and reference calls to shared helpers. ZOLTUnlockObject accepts an
// object of any kind but looks it up first, so null or an address no longer live is ignored.
HostString* PGHOST_CALL ZOLTBuildString(const char* bytes, int32_t length) {
  return buildString(bytes, length);
}

const char* PGHOST_CALL StringGetCString(HostString* s) { return stringText(s); }

void PGHOST_CALL ZOLTUnlockString(HostString* s) { releaseString(s); }

void PGHOST_CALL ZOLTUnlockObject(Object object) {
  if (RuntimeObject* live = liveObjectAnyKind(object)) live->release();
}

}  // namespace routines
}  // namespace pghost
