// Host routines for strings and object references.
#include "host/host_object.h"
#include "host/host_string.h"
#include "host/routines.h"

namespace pghost {
namespace routines {

StringRecord* PGHOST_CALL ZOLTBuildString(const char* bytes, int32_t length) {
  return buildString(bytes, length);
}

const char* PGHOST_CALL StringGetCString(StringRecord* s) { return stringText(s); }

void PGHOST_CALL ZOLTUnlockString(StringRecord* s) { releaseString(s); }

void PGHOST_CALL ZOLTUnlockObject(Object object) {
  if (HostObject* live = liveObjectAnyKind(object)) live->release();
}

}  // namespace routines
}  // namespace pghost
