// The \if, \elif, \else and \endif blocks of one input (a file, -c text or
// standard input): which branch is taken, and the errors a misplaced one
// gives. Pure: the runner asks it before each command.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pgshell {

// A boolean as the shell reads one from a variable or an \if: a prefix of
// true, false, yes or no, on or off (two letters at least), 1 or 0, in any
// letter case; none for anything else.
std::optional<bool> readBoolean(std::string_view text);

class Conditionals {
 public:
  // True when the commands met now run: outside every block, or in the
  // branch taken of each.
  bool active() const;
  // True when a block is open (at the end of an input that is an error).
  bool open() const { return !blocks_.empty(); }
  // True when an \if or \elif met now has its expression read: \elif only
  // where no branch of its block was taken yet.
  bool readsIf() const { return active(); }
  bool readsElif() const;

  // Each answers the error text ("" when it was in place). `value` is the
  // expression read, none when it was not a boolean (the branch is then not
  // taken) or not read at all.
  std::string onIf(std::optional<bool> value);
  std::string onElif(std::optional<bool> value);
  std::string onElse();
  std::string onEndif();

 private:
  enum class Branch {
    Taken,      // \if or \elif whose expression was true: its commands run
    Waiting,    // no branch taken yet: a later \elif or \else may be
    Done,       // a branch was taken before, or the whole block is skipped
    ElseTaken,  // \else after no branch was taken
    ElseSkipped,
  };
  std::vector<Branch> blocks_;
};

// The error text for an expression that is no boolean, as for \if.
std::string notBooleanText(std::string_view value, std::string_view what);

}  // namespace pgshell
