// Terminal queries, line and password reading, and the pager.
#include "shell/terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "shell/utf8.h"

namespace pgshell {

bool isTerminal(int fd) { return ::isatty(fd) == 1; }

int terminalColumns(int fd) {
  struct winsize size {};
  if (!isTerminal(fd) || ::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

std::optional<std::string> readLine(int fd) {
  std::string line;
  bool any = false;
  while (true) {
    char c;
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    any = true;
    if (c == '\n') break;
    line += c;
  }
  if (!any) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::optional<std::string> readPassword(const std::string& prompt) {
  if (!isTerminal(0)) return std::nullopt;
  struct termios saved {};
  if (::tcgetattr(0, &saved) != 0) return std::nullopt;
  struct termios quiet = saved;
  quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
  quiet.c_lflag |= ECHONL;
  // Echo goes off before the prompt shows, so nothing typed after it is seen.
  if (::tcsetattr(0, TCSAFLUSH, &quiet) != 0) return std::nullopt;
  std::fputs(prompt.c_str(), stderr);
  std::fflush(stderr);
  std::optional<std::string> password = readLine(0);
  ::tcsetattr(0, TCSANOW, &saved);
  return password;
}

namespace {
size_t widestLine(const std::string& text) {
  size_t widest = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    size_t width = displayWidth(std::string_view(text).substr(start, end - start));
    if (width > widest) widest = width;
    start = end + 1;
  }
  return widest;
}

std::string pagerCommand() {
  const char* pager = std::getenv("PAGER");
  if (pager) return pager;
  return ::access("/usr/bin/less", X_OK) == 0 ? "less -S" : "";
}
}  // namespace

void writeOutput(const std::string& text) {
  int columns = terminalColumns(1);
  if (columns > 0 && widestLine(text) > static_cast<size_t>(columns)) {
    std::string pager = pagerCommand();
    if (!pager.empty()) {
      std::fflush(stdout);
      if (FILE* pipe = ::popen(pager.c_str(), "w")) {
        std::fwrite(text.data(), 1, text.size(), pipe);
        ::pclose(pipe);
        return;
      }
    }
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace pgshell
