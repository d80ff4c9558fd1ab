// Which describe command a meta-command name is (\dt+, \dS, \l, \sf ...) and
// its arguments read as psql reads them.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pgshell {

// One describe command as typed: its letters after the backslash without the
// S and + modifiers ("dt", "d", "l"), the modifiers, and its patterns.
struct DescribeRequest {
  std::string command;  // the whole command, for the outcome
  std::string letters;
  bool system = false;   // S: system objects too
  bool verbose = false;  // +
  std::vector<std::string> patterns;
  std::vector<std::string> warnings;  // for standard error: the arguments left unused
};

// The request for `name` ("\dtS+") with `args`, or none when the name is no
// describe command. Letters keep their order; S and + may come anywhere after
// the command's own letters.
std::optional<DescribeRequest> describeRequestOf(const std::string& command,
                                                 const std::string& name, std::string_view args);

// Splits a describe command's arguments as psql does: at blanks, with double
// quotes kept (they are part of a pattern) and single quotes taken away.
std::vector<std::string> patternArguments(std::string_view args);

}  // namespace pgshell
