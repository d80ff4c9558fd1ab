// Splitting of input into meta-commands and SQL statements.
#include "shell/statement_buffer.h"

#include "shell/text_util.h"

namespace pgshell {

namespace {
constexpr size_t keptCapacity = 1 << 16;

bool sameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char c = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + ('a' - 'A')) : a[i];
    if (c != b[i]) return false;
  }
  return true;
}
}  // namespace

void StatementBuffer::Nesting::word(std::string_view w) {
  if (parens > 0) return;
  const int at = words++;
  if (at == 0 && !sameWord(w, "create")) words = 99;  // no routine: nothing more to learn
  if (at == 1 && sameWord(w, "or")) orReplace = true;
  const int kind = orReplace ? 3 : 1;  // where FUNCTION or PROCEDURE stands
  if (at == kind && (sameWord(w, "function") || sameWord(w, "procedure"))) routine = true;
  if (!routine || at <= kind) return;
  if (sameWord(w, "begin")) {
    ++blocks;
  } else if (sameWord(w, "case")) {
    if (blocks > 0) ++blocks;  // a CASE ends with END too, inside a body
  } else if (sameWord(w, "end")) {
    if (blocks > 0) --blocks;
  }
}

void StatementBuffer::endStatement() {
  contentSeen_ = false;
  nesting_ = Nesting();
}

std::vector<std::string> StatementBuffer::addLine(std::string_view line) {
  return add(line, nullptr);
}

std::vector<std::string> StatementBuffer::takeLine(std::string&& line) { return add(line, &line); }

std::vector<std::string> StatementBuffer::add(std::string_view line, std::string* owned) {
  std::vector<std::string> complete;
  if (!pending()) {
    std::string_view bare = trim(line);
    if (!bare.empty() && bare[0] == '\\') {
      complete.emplace_back(bare);
      return complete;
    }
    if (bare.empty()) return complete;
  }
  if (!text_.empty()) text_ += '\n';
  if (owned != nullptr && text_.empty()) {
    text_ = std::move(*owned);  // `line` is not read after this
  } else {
    text_.append(line);
  }
  scan(complete);
  // Blanks and finished comments alone leave nothing to run; a line comment
  // ends with its line.
  const bool inComment = lexed_.open == pgsql::TokenKind::BlockComment;
  if (!contentSeen_ && !inComment) clear();
  return complete;
}

// Reads text_ on from where the last line left it: a long statement's lines
// are read once each, never again from its start.
void StatementBuffer::scan(std::vector<std::string>& complete) {
  size_t statementStart = 0;
  pgsql::Lexer lexer(text_, plain_, lexed_, true);
  pgsql::Token token;
  while (lexer.next(token)) {
    const char first = text_[token.begin];
    const bool other = token.kind == pgsql::TokenKind::Other;
    if (other && first == ';' && nesting_.parens == 0 && nesting_.blocks == 0) {
      std::string statement(
          trim(std::string_view(text_).substr(statementStart, token.end - statementStart)));
      if (contentSeen_) complete.push_back(std::move(statement));
      endStatement();
      statementStart = token.end;
      continue;
    }
    if (!pgsql::isSpaceOrComment(token.kind)) contentSeen_ = true;
    if (other && first == '(') ++nesting_.parens;
    if (other && first == ')' && nesting_.parens > 0) --nesting_.parens;
    if (token.kind == pgsql::TokenKind::Word)
      nesting_.word(std::string_view(text_).substr(token.begin, token.end - token.begin));
  }
  lexed_ = lexer.state();
  if (statementStart > 0) {
    text_.erase(0, statementStart);
    lexed_.resume -= statementStart;
    if (lexed_.open != pgsql::TokenKind::Space) lexed_.begin -= statementStart;
  }
  // A large statement's buffer goes once the statement is out of it.
  if (text_.empty() && text_.capacity() > keptCapacity) std::string().swap(text_);
}

bool StatementBuffer::pending() const { return !text_.empty(); }

std::string StatementBuffer::takePending() {
  std::string rest(trim(text_));
  clear();
  return rest;
}

void StatementBuffer::clear() {
  text_.clear();
  lexed_ = pgsql::LexerState();
  endStatement();
}

namespace {
std::string_view engineText(std::string_view text) { return trim(text); }
}  // namespace

std::string sqlForEngine(std::string_view text) { return std::string(engineText(text)); }

void keepSqlForEngine(std::string& text) {
  const std::string_view kept = engineText(text);
  if (kept.empty()) {
    text.clear();
    return;
  }
  const size_t start = static_cast<size_t>(kept.data() - text.data());
  text.erase(start + kept.size());
  text.erase(0, start);
}

}  // namespace pgshell
