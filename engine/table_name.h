// extractTableName: the table a select text names, for the record editor.
#pragma once

#include "binding/host_string.h"

namespace plugin {

// The one table of a plain `select ... from <name>` (pgsql::selectTable): the
// name as written, schema and quotes kept, found outside comments, literals
// and quoted names. None for any other text (a join, a second table, a
// subquery, no FROM), which makes an edit of its rows refused. Answers a new
// malloc'ed zero-terminated text that the caller frees.
char* extractTableName(const HostString* select);

}  // namespace plugin
