// Logical replication's objects as psql 15 shows them: publications (\dRp,
// \dRp+ with their tables and schemas), subscriptions (\dRs, \dRs+), and the
// publications a table belongs to under \d NAME.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "shell/describe_catalog.h"

namespace pgshell {

Outcome listPublications(Catalog& catalog, const DescribeRequest& request);
// \dRp+: one table per publication. All but the last go to `before`.
Outcome describePublications(Catalog& catalog, const DescribeRequest& request,
                             std::vector<Outcome>& before);
Outcome listSubscriptions(Catalog& catalog, const DescribeRequest& request);

// The "Publications:" footer lines of the table `oid` (none when it is in
// none), or none when the catalog query failed.
std::optional<std::vector<std::string>> publicationFooters(Catalog& catalog,
                                                           const std::string& oid);

}  // namespace pgshell
