// Terminal columns of one character.
#pragma once

namespace pgshell {

// Columns the character takes on a terminal: 0 for combining marks, 2 for
// wide East Asian characters, 1 for most others, -1 for those the locale
// does not know or that have no width (controls).
int charColumns(unsigned int codePoint);

}  // namespace pgshell
