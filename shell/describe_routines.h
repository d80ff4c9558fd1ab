// \df, \da and \do: functions, aggregates and operators, chosen by name
// and by the types of their arguments (each further argument of the command
// a type pattern, `-` for an argument that is not there), \df also by kind
// (a n p t w).
#pragma once
#include "shell/describe_catalog.h"

namespace pgshell {

Outcome listFunctions(Catalog& catalog, const DescribeRequest& request);
Outcome listOperators(Catalog& catalog, const DescribeRequest& request);
// \da: aggregates, `*` for those of no argument.
Outcome listAggregates(Catalog& catalog, const DescribeRequest& request);

}  // namespace pgshell
