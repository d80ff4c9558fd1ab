// The host field type code of every PostgreSQL type OID the table names.
#include <gtest/gtest.h>

#include "types/type_codes.h"

namespace {

struct OidCase {
  int32_t oid;
  uint8_t code;
};

const OidCase oidCases[] = {
    {21, 2},   {20, 3},   {23, 3},   {26, 3},   {28, 3},   {29, 3},   {703, 3},  {18, 4},
    {19, 4},   {1042, 4}, {25, 5},   {1043, 5}, {700, 6},  {701, 7},  {1082, 8}, {1182, 8},
    {1083, 9}, {1183, 9}, {1266, 9}, {702, 10}, {1084, 10}, {1085, 10}, {1184, 10}, {1185, 10},
    {790, 11}, {791, 11}, {16, 12},  {1700, 13}, {17, 14},
    // Everything else, timestamp without time zone and interval among them.
    {1114, 255}, {1186, 255}, {0, 255}, {-1, 255}, {22, 255}, {1000, 255}, {2950, 255},
};

TEST(HostTypeForOID, MapsEveryListedOidAndNothingElse) {
  for (const OidCase& c : oidCases)
    EXPECT_EQ(plugin::hostTypeForOID(c.oid), c.code) << "OID " << c.oid;
}

TEST(HostTypeForOID, NeverAnswersCodeOne) {
  for (int32_t oid = -10; oid < 5000; ++oid) EXPECT_NE(plugin::hostTypeForOID(oid), 1) << oid;
}

}  // namespace
