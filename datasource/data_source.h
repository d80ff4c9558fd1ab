// The design-time data source: connection dialog and opener.
#pragma once
#include <cstdint>
#include "plugin/host_types.h"

namespace plugin {

void ZOLT_CALL showConnectionDialog();
HostObject ZOLT_CALL openDataSource(const char* description);
void nextField(const char* bytes, int32_t* position, const char** field);

}  // namespace plugin
