// Branches of \if blocks.
#include "shell/conditional.h"

#include "shell/text_util.h"

namespace pgshell {

// Keeps a stack with one Branch per open \if, innermost last, and reads the booleans that steer
// it. onIf pushes an entry, onElif and onElse rewrite the top one, and onEndif pops it. A
// misplaced command leaves the stack as it was and gets an error text back. Commands run only
// while every entry is Taken or ElseTaken, so an empty stack runs them.
std::optional<bool> readBoolean(std::string_view text) {
  if (text.empty()) return std::nullopt;
  auto prefixOf = [&](std::string_view word) {
    // The length test comes first because text must be the shorter side: "tr" is accepted for
    // "true", "truest" is not.
    return text.size() <= word.size() && startsWithNoCase(word, text);
  };
  if (prefixOf("true") || prefixOf("yes")) return true;
  if (prefixOf("false") || prefixOf("no")) return false;
  // "o" alone could be either.
  if (text.size() >= 2 && prefixOf("on")) return true;
  if (text.size() >= 2 && prefixOf("off")) return false;
  if (text == "1") return true;
  if (text == "0") return false;
  return std::nullopt;
}

std::string notBooleanText(std::string_view value, std::string_view what) {
  return "unrecognized value \"" + std::string(value) + "\" for \"" + std::string(what) +
         "\": Boolean expected";
}

bool Conditionals::active() const {
  for (Branch branch : blocks_)
    if (branch != Branch::Taken && branch != Branch::ElseTaken) return false;
  return true;
}

bool Conditionals::readsElif() const {
  if (blocks_.empty() || blocks_.back() != Branch::Waiting) return false;
  // The enclosing blocks must run for this one's branches to matter.
  for (size_t i = 0; i + 1 < blocks_.size(); ++i)
    if (blocks_[i] != Branch::Taken && blocks_[i] != Branch::ElseTaken) return false;
  return true;
}

std::string Conditionals::onIf(std::optional<bool> value) {
  if (!active()) {
    // Within a skipped branch the block starts as Done, not Waiting, so no \elif or \else of it
    // can run, whatever its expression.
    blocks_.push_back(Branch::Done);
  } else {
    blocks_.push_back(value.value_or(false) ? Branch::Taken : Branch::Waiting);
  }
  return "";
}

std::string Conditionals::onElif(std::optional<bool> value) {
  if (blocks_.empty()) return "\\elif: no matching \\if";
  Branch& top = blocks_.back();
  switch (top) {
    case Branch::Taken:
      top = Branch::Done;
      break;
    case Branch::Waiting:
      if (readsElif() && value.value_or(false)) top = Branch::Taken;
      break;
    case Branch::Done:
      break;
    case Branch::ElseTaken:
    case Branch::ElseSkipped:
      return "\\elif: cannot occur after \\else";
  }
  return "";
}

std::string Conditionals::onElse() {
  if (blocks_.empty()) return "\\else: no matching \\if";
  Branch& top = blocks_.back();
  switch (top) {
    case Branch::Taken:
    case Branch::Done:
      // Done moves on to ElseSkipped as well, so that a second \else or a later \elif is reported
      // as misplaced.
      top = Branch::ElseSkipped;
      break;
    case Branch::Waiting:
      top = Branch::ElseTaken;
      break;
    case Branch::ElseTaken:
    case Branch::ElseSkipped:
      return "\\else: cannot occur after \\else";
  }
  return "";
}

std::string Conditionals::onEndif() {
  if (blocks_.empty()) return "\\endif: no matching \\if";
  blocks_.pop_back();
  return "";
}

}  // namespace pgshell
