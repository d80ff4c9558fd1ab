// Terminal queries, line and password reading, and the pager.
#include "shell/terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "shell/utf8.h"

namespace pgshell {

// Asks the terminal for its size, reads a password with echo off, and sends output either straight
// to standard output or through a pager. PagedOutput begins by holding text while deciding_ is
// set; write measures each line against the terminal, and the first one too many or too wide makes
// startPager hand over everything held. From then on write passes text directly on, and finish,
// also run by the destructor, releases what is still held and waits for the pager.
bool isTerminal(int fd) { return ::isatty(fd) == 1; }

int terminalColumns(int fd) {
  struct winsize size {};
  if (!isTerminal(fd) || ::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

std::optional<std::string> readPassword(const std::string& prompt) {
  if (!isTerminal(0)) return std::nullopt;
  struct termios saved {};
  if (::tcgetattr(0, &saved) != 0) return std::nullopt;
  struct termios quiet = saved;
  quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
  // ECHONL still echoes the line end, so later output starts on a fresh line.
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
int terminalRows(int fd) {
  struct winsize size {};
  if (!isTerminal(fd) || ::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_row;
}

std::string pagerCommand() {
  const char* pager = std::getenv("PAGER");
  // A PAGER that is set but empty gives an empty command, which the constructor takes as no pager;
  // only an unset one falls back to less.
  if (pager) return pager;
  return ::access("/usr/bin/less", X_OK) == 0 ? "less -S" : "";
}
}  // namespace

PagedOutput::PagedOutput(bool usePager, int minLines, bool always)
    : minLines_(minLines > 0 ? static_cast<size_t>(minLines) : 0), always_(always) {
  columns_ = terminalColumns(1);
  rows_ = terminalRows(1);
  deciding_ = usePager && columns_ > 0 && rows_ > 0 && !pagerCommand().empty();
}

PagedOutput::~PagedOutput() { finish(); }

void PagedOutput::startPager() {
  deciding_ = false;
  // Text buffered earlier has to reach the terminal before the pager starts drawing on it.
  std::fflush(stdout);
  pager_ = ::popen(pagerCommand().c_str(), "w");
  // If popen fails, the held text and all later writes go to standard output instead.
  FILE* to = pager_ ? pager_ : stdout;
  std::fwrite(held_.data(), 1, held_.size(), to);
  std::string().swap(held_);
}

void PagedOutput::write(std::string_view text) {
  if (pagerFailed_) return;
  if (!deciding_) {
    FILE* to = pager_ ? pager_ : stdout;
    if (std::fwrite(text.data(), 1, text.size(), to) != text.size() && pager_) pagerFailed_ = true;
    return;
  }
  size_t scanFrom = held_.size();
  held_ += text;
  if (always_ && !text.empty()) {
    startPager();
    return;
  }
  // Taller: as many lines as the terminal has rows; wider: a line past its columns.
  for (size_t i = scanFrom; i <= held_.size(); ++i) {
    bool lineEnd = i < held_.size() && held_[i] == '\n';
    if (!lineEnd && i < held_.size()) continue;
    std::string_view line = std::string_view(held_).substr(lineStart_, i - lineStart_);
    if (displayWidth(line) > static_cast<size_t>(columns_)) {
      startPager();
      return;
    }
    if (!lineEnd) break;
    lineStart_ = i + 1;
    if (++lines_ >= static_cast<size_t>(rows_) && lines_ >= minLines_) {
      startPager();
      return;
    }
  }
}

void PagedOutput::finish() {
  if (deciding_) {
    // Cleared so that a second call, such as the destructor's after an explicit finish, writes
    // nothing twice.
    deciding_ = false;
    std::fwrite(held_.data(), 1, held_.size(), stdout);
    std::string().swap(held_);
  }
  if (pager_) {
    ::pclose(pager_);
    pager_ = nullptr;
  }
  std::fflush(stdout);
}

void writeOutput(const std::string& text) {
  PagedOutput out;
  out.write(text);
  out.finish();
}

}  // namespace pgshell
