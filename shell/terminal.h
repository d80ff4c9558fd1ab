// The terminal around pgshell: whether a stream is one, its width, reading
// a line from a descriptor, a password without echo, and the pager.
#pragma once
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "console/line_input.h"

namespace pgshell {

bool isTerminal(int fd);
// Columns of the terminal at `fd`, or 0 when it is none.
int terminalColumns(int fd);

// One line from `fd` without its line end, read byte by byte so that nothing
// after it is taken from the stream (the connection dialog reads the same
// descriptor); pgshell keeps every byte of it. None at the end of input with
// nothing read.
using console::readLine;

// Asks on standard error and reads a line from the terminal at standard input
// with echo off. None when standard input is no terminal or at its end.
std::optional<std::string> readPassword(const std::string& prompt);

// Standard output, through $PAGER (else "less -S") when it is a terminal and
// what is written turns out taller or wider than it, as it is written: text
// is held only until it fills the terminal; then the pager starts with it and
// gets the rest as it comes. Text that fits goes out at finish(). An empty
// $PAGER, or `usePager` false, writes straight through.
class PagedOutput {
 public:
  // `minLines` (\pset pager_min_lines): output shorter than that is never
  // paged for its height, though the terminal is shorter still; `always`
  // (\pset pager always) pages any output to a terminal.
  explicit PagedOutput(bool usePager = true, int minLines = 0, bool always = false);
  ~PagedOutput();
  PagedOutput(const PagedOutput&) = delete;
  PagedOutput& operator=(const PagedOutput&) = delete;
  void write(std::string_view text);
  // Sends what is held and waits for a pager to end.
  void finish();

 private:
  void startPager();

  bool deciding_ = false;  // holding text until it fills the terminal
  int rows_ = 0;
  int columns_ = 0;
  std::string held_;
  size_t lines_ = 0;
  size_t minLines_ = 0;
  bool always_ = false;
  size_t lineStart_ = 0;  // where the unfinished line of held_ starts
  FILE* pager_ = nullptr;
  bool pagerFailed_ = false;  // the pager quit: the rest is dropped
};

// Writes `text` to standard output as PagedOutput does.
void writeOutput(const std::string& text);

}  // namespace pgshell
