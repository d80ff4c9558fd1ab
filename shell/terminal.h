// The terminal around pgshell: whether a stream is one, its width, reading
// a line from a descriptor, a password without echo, and the pager.
#pragma once
#include <optional>
#include <string>

namespace pgshell {

bool isTerminal(int fd);
// Columns of the terminal at `fd`, or 0 when it is none.
int terminalColumns(int fd);

// One line from `fd` without its line end, read byte by byte so that nothing
// after it is taken from the stream (the connection dialog reads the same
// descriptor). None at the end of input with nothing read.
std::optional<std::string> readLine(int fd);

// Asks on standard error and reads a line from the terminal at standard input
// with echo off. None when standard input is no terminal or at its end.
std::optional<std::string> readPassword(const std::string& prompt);

// Writes `text` to standard output, through $PAGER (else "less -S") when
// standard output is a terminal and the text is wider than it. An empty
// $PAGER turns the pager off.
void writeOutput(const std::string& text);

}  // namespace pgshell
