// \d NAME: each relation the pattern names described as psql 15 describes it
// (columns, then the indexes, constraints, triggers and partitions under them).
// One outcome per relation: all but the last go to `before`, in order.
#pragma once
#include "shell/describe_catalog.h"

namespace pgshell {

Outcome describeRelations(Catalog& catalog, const DescribeRequest& request,
                          std::vector<Outcome>& before);

}  // namespace pgshell
