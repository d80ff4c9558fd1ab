// Comparison of cells.
#include "shell/outcome.h"

namespace pgshell {

bool operator==(const Cell& a, const Cell& b) { return a.kind == b.kind && a.text == b.text; }

}  // namespace pgshell
