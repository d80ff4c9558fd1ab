// pgshell's arguments and console on Windows, where main is handed its
// arguments in the ANSI code page, which cannot hold every character.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

namespace pgshell {

// The arguments after the program name, each in UTF-8, from the UTF-16 command line.
std::vector<std::string> utf8Arguments() {
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  for (int i = 1; i < count; ++i) {
    int n = ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
    std::string argument(n > 0 ? static_cast<size_t>(n) : 1, '\0');
    if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, &argument[0], n, nullptr, nullptr);
    argument.resize(argument.size() - 1);  // the NUL
    arguments.push_back(argument);
  }
  ::LocalFree(wide);
  return arguments;
}

// Rows and messages are UTF-8: a console shows them as such.
void useUtf8Console() { ::SetConsoleOutputCP(CP_UTF8); }

}  // namespace pgshell
