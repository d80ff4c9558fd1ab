// hostTypeForOID: the host field type code of a PostgreSQL type OID.
#include "types/type_codes.h"

namespace plugin {

uint8_t hostTypeForOID(int32_t oid) {
  switch (oid) {
    case 21:
      return fieldTypeSmallint;  // int2
    case 20:
    case 23:
    case 26:
    case 28:
    case 29:
    case 703:  // int8 int4 oid xid cid reltime
      return fieldTypeInteger;
    case 18:
    case 19:
    case 1042:
      return fieldTypeChar;  // char name bpchar
    case 25:
    case 1043:
      return fieldTypeText;  // text varchar
    case 700:
      return fieldTypeFloat;  // float4
    case 701:
      return fieldTypeDouble;  // float8
    case 1082:
    case 1182:
      return fieldTypeDate;  // date
    case 1083:
    case 1183:
    case 1266:
      return fieldTypeTime;  // time timetz
    case 702:
    case 1084:
    case 1085:
    case 1184:
    case 1185:  // abstime and kin
      return fieldTypeTimestamp;
    case 790:
    case 791:
      return fieldTypeMoney;  // money
    case 16:
      return fieldTypeBoolean;  // bool
    case 1700:
      return fieldTypeNumeric;  // numeric
    case 17:
      return fieldTypeBinary;  // bytea
    default:
      return fieldTypeOther;
  }
}

}  // namespace plugin
