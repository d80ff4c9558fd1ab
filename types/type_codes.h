// Host field type codes and the mapping from PostgreSQL type OIDs.
#pragma once
#include <cstdint>

#include "types/field_type_table.h"

namespace plugin {

#define PG_FIELD_TYPE_ENUMERATOR(Name, code, ...) fieldType##Name = code,
enum : uint8_t {
  PG_OFFERED_FIELD_TYPES(PG_FIELD_TYPE_ENUMERATOR) PG_OTHER_FIELD_TYPES(PG_FIELD_TYPE_ENUMERATOR)
};
#undef PG_FIELD_TYPE_ENUMERATOR

uint8_t hostTypeForOID(int32_t oid);

}  // namespace plugin
