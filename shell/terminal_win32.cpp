// Terminal queries, line and password reading on the Windows console. There
// is no pager: wide output goes to the console, which scrolls sideways.
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "shell/terminal.h"

namespace pgshell {

namespace {
HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }
}  // namespace

bool isTerminal(int fd) {
  DWORD mode = 0;
  return ::_isatty(fd) != 0 && ::GetConsoleMode(handleOf(fd), &mode) != 0;
}

int terminalColumns(int fd) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!isTerminal(fd) || !::GetConsoleScreenBufferInfo(handleOf(fd), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

std::optional<std::string> readPassword(const std::string& prompt) {
  if (!isTerminal(0)) return std::nullopt;
  HANDLE console = handleOf(0);
  DWORD saved = 0;
  if (!::GetConsoleMode(console, &saved)) return std::nullopt;
  // Echo goes off before the prompt shows, so nothing typed after it is seen.
  if (!::SetConsoleMode(console, saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)))
    return std::nullopt;
  std::fputs(prompt.c_str(), stderr);
  std::fflush(stderr);
  std::optional<std::string> password = readLine(0);
  ::SetConsoleMode(console, saved);
  std::fputs("\n", stderr);  // the line end the user typed was not echoed
  return password;
}

// The Windows console has no pager here: everything goes straight out.
PagedOutput::PagedOutput(bool, int, bool) {}
PagedOutput::~PagedOutput() { finish(); }
void PagedOutput::startPager() {}
void PagedOutput::write(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }
void PagedOutput::finish() { std::fflush(stdout); }

void writeOutput(const std::string& text) {
  PagedOutput out;
  out.write(text);
  out.finish();
}

}  // namespace pgshell
