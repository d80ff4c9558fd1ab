// Foreign data as psql 15 lists it: wrappers (\dew), servers (\des), user
// mappings (\deu) and foreign tables (\det), with their options under +.
#pragma once
#include <string>

#include "shell/describe_catalog.h"

namespace pgshell {

Outcome listForeignDataWrappers(Catalog& catalog, const DescribeRequest& request);
Outcome listForeignServers(Catalog& catalog, const DescribeRequest& request);
Outcome listUserMappings(Catalog& catalog, const DescribeRequest& request);
Outcome listForeignTables(Catalog& catalog, const DescribeRequest& request);

// The SQL that writes an options array (`column`) as psql shows it:
// "(name 'value', ...)", "" for none.
std::string fdwOptions(const std::string& column);

}  // namespace pgshell
