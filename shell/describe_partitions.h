// \dP (partitioned tables and indexes, t and i for one kind, n for the
// partitions that are themselves partitioned) and \dX (extended statistics),
// as psql 15 lists them.
#pragma once
#include "shell/describe_catalog.h"

namespace pgshell {

Outcome listPartitioned(Catalog& catalog, const DescribeRequest& request);
Outcome listExtendedStatistics(Catalog& catalog, const DescribeRequest& request);

}  // namespace pgshell
