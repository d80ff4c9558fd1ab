// charColumns from the C library's wcwidth, by the locale pgshell set.
#include "shell/char_width.h"

#include <cwchar>

namespace pgshell {

int charColumns(unsigned int codePoint) { return ::wcwidth(static_cast<wchar_t>(codePoint)); }

}  // namespace pgshell
