// \df and \do: functions and operators, chosen by name and by the types of
// their arguments (each further argument of the command a type pattern, `-`
// for an argument that is not there), \df also by kind (a n p t w).
#pragma once
#include "shell/describe_catalog.h"

namespace pgshell {

Outcome listFunctions(Catalog& catalog, const DescribeRequest& request);
Outcome listOperators(Catalog& catalog, const DescribeRequest& request);

}  // namespace pgshell
