// Full text search's objects as psql 15 lists them: configurations (\dF),
// dictionaries (\dFd), parsers (\dFp) and templates (\dFt).
#pragma once
#include <vector>

#include "shell/describe_catalog.h"

namespace pgshell {

Outcome listTextSearchConfigurations(Catalog& catalog, const DescribeRequest& request);
Outcome listTextSearchDictionaries(Catalog& catalog, const DescribeRequest& request);
Outcome listTextSearchParsers(Catalog& catalog, const DescribeRequest& request);
Outcome listTextSearchTemplates(Catalog& catalog, const DescribeRequest& request);
// \dF+: each configuration's parser and token mappings. All but the last go to `before`.
Outcome describeTextSearchConfigurations(Catalog& catalog, const DescribeRequest& request,
                                         std::vector<Outcome>& before);
// \dFp+: each parser's functions, then its token types.
Outcome describeTextSearchParsers(Catalog& catalog, const DescribeRequest& request,
                                  std::vector<Outcome>& before);

}  // namespace pgshell
