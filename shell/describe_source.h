// \sf and \sv: a function's or a view's definition as the server writes it,
// with line numbers under +.
#pragma once
#include "shell/describe_catalog.h"

namespace pgshell {

Outcome showSource(Catalog& catalog, const DescribeRequest& request);

}  // namespace pgshell
