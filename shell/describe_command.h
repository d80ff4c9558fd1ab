// The describe family run on the catalogs, by the letters of its request.
#pragma once
#include <vector>

#include "shell/describe_catalog.h"
#include "shell/describe_request.h"

namespace pgshell {

// Runs the request on the catalog. A command that shows several tables (\d
// with a pattern naming several relations) leaves all but the last in `before`.
Outcome runDescribe(Catalog& catalog, const DescribeRequest& request, std::vector<Outcome>& before);

}  // namespace pgshell
