// The describe commands for the catalog's other objects, each one list as
// psql 15 prints it: an extension's members (\dx+), conversions (\dc), casts
// (\dC), event triggers (\dy), large objects (\dl), languages (\dL), access
// methods (\dA), default privileges (\ddp), the descriptions of objects that
// have no list of their own (\dd), the server's settings (\dconfig),
// collations (\dO) and the settings of roles and databases (\drds).
#pragma once
#include "shell/describe_catalog.h"

namespace pgshell {

// \dx+: one table per extension the pattern names. All but the last go to `before`.
Outcome listExtensionObjects(Catalog& catalog, const DescribeRequest& request,
                             std::vector<Outcome>& before);
Outcome listConversions(Catalog& catalog, const DescribeRequest& request);
Outcome listCasts(Catalog& catalog, const DescribeRequest& request);
Outcome listEventTriggers(Catalog& catalog, const DescribeRequest& request);
Outcome listLargeObjects(Catalog& catalog, const DescribeRequest& request);
Outcome listLanguages(Catalog& catalog, const DescribeRequest& request);
Outcome listAccessMethods(Catalog& catalog, const DescribeRequest& request);
Outcome listDefaultPrivileges(Catalog& catalog, const DescribeRequest& request);
Outcome listDescriptions(Catalog& catalog, const DescribeRequest& request);
Outcome listSettings(Catalog& catalog, const DescribeRequest& request);
Outcome listCollations(Catalog& catalog, const DescribeRequest& request);
// \dAc [METHOD [TYPE]]: operator classes.
Outcome listOperatorClasses(Catalog& catalog, const DescribeRequest& request);
// \dAf [METHOD [TYPE]]: operator families.
Outcome listOperatorFamilies(Catalog& catalog, const DescribeRequest& request);
// \dAo and \dAp [METHOD [FAMILY]]: the operators and support functions of families.
Outcome listFamilyOperators(Catalog& catalog, const DescribeRequest& request);
Outcome listFamilyFunctions(Catalog& catalog, const DescribeRequest& request);
// \drds [ROLE [DATABASE]]: the settings made for roles and databases.
Outcome listRoleSettings(Catalog& catalog, const DescribeRequest& request);

}  // namespace pgshell
