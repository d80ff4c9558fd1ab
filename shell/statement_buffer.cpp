// Splitting of input into meta-commands and SQL statements.
#include "shell/statement_buffer.h"

#include "shell/text_util.h"

namespace pgshell {

namespace {
// Input lines pile up in text_, and a character scanner that keeps its state between lines cuts
// out each statement at a ';' met in the Plain state. addLine and takeLine both go through add,
// which answers a backslash line at once when nothing is pending and otherwise joins the line on
// and lets scanFrom read just the new bytes. text_, state_, commentDepth_, dollarTag_ and
// contentSeen_ describe one unfinished statement together, so they have to change together. The
// engine helpers at the end work on finished text and touch none of that state.
bool isTagChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}
// A '$' may continue a name, so the second '$' in a$b$ follows an identifier character and opens
// no dollar quote.
bool isIdentifierChar(char c) { return isTagChar(c) || c == '$'; }
constexpr size_t keptCapacity = 1 << 16;
}  // namespace

std::vector<std::string> StatementBuffer::addLine(std::string_view line) { return add(line, nullptr); }

std::vector<std::string> StatementBuffer::takeLine(std::string&& line) { return add(line, &line); }

std::vector<std::string> StatementBuffer::add(std::string_view line, std::string* owned) {
  std::vector<std::string> complete;
  // Only with nothing pending is a backslash line a command; in the middle of a statement it is
  // SQL text like any other line.
  if (!pending()) {
    std::string_view bare = trim(line);
    if (!bare.empty() && bare[0] == '\\') {
      complete.emplace_back(bare);
      return complete;
    }
    if (bare.empty()) return complete;
  }
  size_t start = text_.size();
  if (!text_.empty()) {
    text_ += '\n';
    // A line comment ends with its line.
    if (state_ == State::LineComment) state_ = State::Plain;
    // Scanning resumes after the joining '\n', so bytes already judged are not read twice under a
    // later state.
    start = text_.size();
  }
  if (owned != nullptr && text_.empty()) {
    text_ = std::move(*owned);   // `line` is not read after this
  } else {
    text_.append(line);
  }
  scanFrom(start, complete);
  // Ending the comment here lets the check below drop a line that held only a comment, so
  // pending() turns false again.
  if (state_ == State::LineComment) state_ = State::Plain;
  // Blanks and finished comments alone leave nothing to run.
  if (!contentSeen_ && state_ == State::Plain) text_.clear();
  return complete;
}

void StatementBuffer::scanFrom(size_t start, std::vector<std::string>& complete) {
  size_t i = start;
  // text_ starts with the unfinished statement, so the first one completed in this call begins at
  // 0 even if earlier lines hold part of it.
  size_t statementStart = 0;
  while (i < text_.size()) {
    char c = text_[i];
    char next = i + 1 < text_.size() ? text_[i + 1] : '\0';
    switch (state_) {
      case State::Plain:
        if (c != ';' && c != ' ' && c != '\t' && c != '\n' && c != '\r' &&
            !(c == '-' && next == '-') && !(c == '/' && next == '*')) {
          contentSeen_ = true;
        }
        if (c == '\'') {
          state_ = State::Quote;
        } else if (c == '"') {
          state_ = State::Identifier;
        } else if (c == '-' && next == '-') {
          state_ = State::LineComment;
          ++i;
        } else if (c == '/' && next == '*') {
          state_ = State::BlockComment;
          commentDepth_ = 1;
          ++i;
        } else if (c == '$' && (i == 0 || !isIdentifierChar(text_[i - 1]))) {
          // $tag$ or $$ opens a dollar quote; $1 and the like do not.
          size_t end = i + 1;
          while (end < text_.size() && isTagChar(text_[end])) ++end;
          // For $fn$ at i = 0, end stops at 3 and the tag is the four bytes "$fn$"; for $1$ the
          // digit rules a tag out.
          bool digitStart = end > i + 1 && text_[i + 1] >= '0' && text_[i + 1] <= '9';
          if (end < text_.size() && text_[end] == '$' && !digitStart) {
            dollarTag_ = text_.substr(i, end - i + 1);
            state_ = State::Dollar;
            i = end;
          }
        } else if (c == ';') {
          std::string statement = std::string(trim(std::string_view(text_).substr(
              statementStart, i + 1 - statementStart)));
          // A lone ';' or one after comments only is dropped, but statementStart still moves past
          // it.
          if (contentSeen_) complete.push_back(std::move(statement));
          contentSeen_ = false;
          statementStart = i + 1;
        }
        break;
      case State::Quote:
        // The gateway's sessions read backslash escapes inside literals.
        if (c == '\\') {
          // Skips the escaped byte, so \' does not end the literal.
          ++i;
        } else if (c == '\'') {
          if (next == '\'') {
            ++i;
          } else {
            state_ = State::Plain;
          }
        }
        break;
      case State::Identifier:
        // A doubled "" closes the name and reopens it on the next byte, which comes to the same as
        // staying inside.
        if (c == '"') state_ = State::Plain;
        break;
      case State::LineComment:
        if (c == '\n') state_ = State::Plain;
        break;
      case State::BlockComment:
        if (c == '*' && next == '/') {
          if (--commentDepth_ == 0) state_ = State::Plain;
          ++i;
        } else if (c == '/' && next == '*') {
          ++commentDepth_;
          ++i;
        }
        break;
      case State::Dollar:
        if (c == '$' && text_.compare(i, dollarTag_.size(), dollarTag_) == 0) {
          // One less than the tag's length, as the ++i after the switch takes the last byte.
          i += dollarTag_.size() - 1;
          state_ = State::Plain;
        }
        break;
    }
    ++i;
  }
  // Finished statements are erased in one go after the loop, which keeps i and statementStart
  // valid while scanning.
  if (statementStart > 0) text_.erase(0, statementStart);
  // A large statement's buffer goes once the statement is out of it.
  if (text_.empty() && text_.capacity() > keptCapacity) std::string().swap(text_);
}

bool StatementBuffer::pending() const { return !text_.empty(); }

std::string StatementBuffer::takePending() {
  std::string rest(trim(text_));
  clear();
  return rest;
}

// Resets the scanner with the text; a leftover Quote state would make the next statement's ';'
// part of a literal.
void StatementBuffer::clear() {
  text_.clear();
  state_ = State::Plain;
  commentDepth_ = 0;
  dollarTag_.clear();
  contentSeen_ = false;
}

namespace {
// Answers a view into the caller's text, valid only while that text is unchanged; "select 1 ; ;"
// gives "select 1".
std::string_view engineText(std::string_view text) {
  text = trim(text);
  while (!text.empty() && text.back() == ';') text = trim(text.substr(0, text.size() - 1));
  return text;
}
}  // namespace

std::string sqlForEngine(std::string_view text) { return std::string(engineText(text)); }

void keepSqlForEngine(std::string& text) {
  const std::string_view kept = engineText(text);
  if (kept.empty()) {
    text.clear();
    return;
  }
  // The offset is taken before any erase, and the tail goes first so that it still holds: "
  // select 1; " has start 2 and 8 bytes kept, so it is cut at 10, then 2 bytes leave the front.
  const size_t start = static_cast<size_t>(kept.data() - text.data());
  text.erase(start + kept.size());
  text.erase(0, start);
}

}  // namespace pgshell
