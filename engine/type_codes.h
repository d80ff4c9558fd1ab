// Host field type codes and the mapping from PostgreSQL type OIDs.
#pragma once
#include <cstdint>

namespace plugin {

enum : uint8_t {
  fieldTypeNone = 0,
  fieldTypeSmallint = 2,
  fieldTypeInteger = 3,
  fieldTypeChar = 4,
  fieldTypeText = 5,
  fieldTypeFloat = 6,
  fieldTypeDouble = 7,
  fieldTypeDate = 8,
  fieldTypeTime = 9,
  fieldTypeTimestamp = 10,
  fieldTypeMoney = 11,
  fieldTypeBoolean = 12,
  fieldTypeNumeric = 13,
  fieldTypeBinary = 14,
  fieldTypeOther = 255,
};

uint8_t hostTypeForOID(int32_t oid);

}  // namespace plugin
