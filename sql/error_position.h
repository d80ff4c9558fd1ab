// Where in a query text an error is: the query's line holding the error's
// character, cut to about 60 screen columns around it, and a caret under it.
#pragma once

#include <string>
#include <string_view>

namespace pgsql {

// "LINE n: " and the line (tabs as blanks, "..." where it was cut), then a
// line with the caret under character `position` (counted from 1, in UTF-8
// characters; East Asian wide ones take two columns), each ending in a line
// feed. Empty for a position outside the text.
std::string errorPositionDisplay(std::string_view query, long position);

}  // namespace pgsql
