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

std::vector<InputCommand> StatementBuffer::addLine(std::string_view line) {
  return add(line, nullptr);
}

std::vector<InputCommand> StatementBuffer::takeLine(std::string&& line) { return add(line, &line); }

std::vector<InputCommand> StatementBuffer::add(std::string_view line, std::string* owned) {
  std::vector<InputCommand> complete;
  if (!pending() && trim(line).empty()) return complete;
  if (!text_.empty()) text_ += '\n';
  if (owned != nullptr && text_.empty()) {
    text_ = std::move(*owned);  // `line` is not read after this
  } else {
    text_.append(line);
  }
  scan(complete);
  if (singleLine_ && contentSeen_ && within() == Within::Nothing && nesting_.blocks == 0) {
    InputCommand statement;
    statement.text = std::string(trim(text_));
    complete.push_back(std::move(statement));
    clear();
    return complete;
  }
  // Blanks and finished comments alone leave nothing to run; a line comment
  // ends with its line.
  const bool inComment = lexed_.open == pgsql::TokenKind::BlockComment;
  if (!contentSeen_ && !inComment) clear();
  return complete;
}

bool takesWholeLine(std::string_view name) {
  for (const char* whole : {"\\copy", "\\!", "\\insert", "\\edit", "\\exec", "\\sf", "\\sf+",
                            "\\sv", "\\sv+", "\\ef", "\\ev", "\\h", "\\help"})
    if (name == whole) return true;
  return false;
}

namespace {
enum class BufferUse { None, Takes, Copies };
// What a meta-command does with the query buffer.
BufferUse bufferUse(std::string_view name) {
  for (const char* taking : {"\\g", "\\gx", "\\gset", "\\gexec", "\\gdesc", "\\watch", "\\r",
                             "\\reset", "\\crosstabview"})
    if (name == taking) return BufferUse::Takes;
  for (const char* copying : {"\\p", "\\print", "\\w", "\\write", "\\e"})
    if (name == copying) return BufferUse::Copies;
  return BufferUse::None;
}

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
}  // namespace

size_t metaCommandEnd(std::string_view name, std::string_view text, size_t from) {
  if (takesWholeLine(name)) return text.size();
  size_t i = from;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\\') return i;
    if (c == '\'' || c == '"' || c == '`') {
      // A quoted part holds backslashes; in '...' one escapes the next byte.
      size_t k = i + 1;
      while (k < text.size() && text[k] != c) k += (c == '\'' && text[k] == '\\') ? 2 : 1;
      i = k + 1;
      continue;
    }
    ++i;
  }
  return text.size();
}

size_t StatementBuffer::takeMeta(size_t at, size_t statementStart,
                                 std::vector<InputCommand>& complete) {
  size_t nameEnd = at + 1;
  if (nameEnd < text_.size() && text_[nameEnd] == '\\') {
    ++nameEnd;
  } else {
    while (nameEnd < text_.size() && !isBlank(text_[nameEnd]) && text_[nameEnd] != '\\') ++nameEnd;
  }
  const std::string_view name = std::string_view(text_).substr(at, nameEnd - at);
  const size_t end = metaCommandEnd(name, text_, nameEnd);
  InputCommand command;
  command.meta = true;
  command.text = std::string(trim(std::string_view(text_).substr(at, end - at)));
  const BufferUse use = bufferUse(name);
  if (use != BufferUse::None) {
    std::string_view query = std::string_view(text_).substr(statementStart, at - statementStart);
    while (!query.empty() && isBlank(query.front())) query.remove_prefix(1);
    while (!query.empty() && (query.back() == '\n' || query.back() == '\r')) query.remove_suffix(1);
    command.query = contentSeen_ ? std::string(query) : std::string();
  }
  complete.push_back(std::move(command));
  // "\\" ends the arguments and goes back to SQL; a single backslash starts
  // the next meta-command, which the lexer finds where this one stood.
  size_t skipTo = end;
  if (end + 1 < text_.size() && text_[end] == '\\' && text_[end + 1] == '\\') skipTo = end + 2;
  text_.erase(at, skipTo - at);
  if (use == BufferUse::Takes) {
    text_.erase(statementStart, at - statementStart);
    endStatement();
    return statementStart;
  }
  // A command that ended the line leaves no blank line in the statement.
  if (at == text_.size()) {
    while (at > statementStart && isBlank(text_[at - 1])) --at;
    text_.erase(at);
  }
  return at;
}

// Reads text_ on from where the last line left it: a long statement's lines
// are read once each, never again from its start.
void StatementBuffer::scan(std::vector<InputCommand>& complete) {
  size_t statementStart = 0;
  pgsql::Lexer lexer(text_, plain_, lexed_, true);
  pgsql::Token token;
  while (lexer.next(token)) {
    const char first = text_[token.begin];
    const bool other = token.kind == pgsql::TokenKind::Other;
    if (other && first == '\\' && metaCommands_) {
      pgsql::LexerState resume;
      resume.resume = takeMeta(token.begin, statementStart, complete);
      lexer = pgsql::Lexer(text_, plain_, resume, true);
      continue;
    }
    if (other && first == ';' && nesting_.parens == 0 && nesting_.blocks == 0) {
      InputCommand statement;
      statement.text = std::string(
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

StatementBuffer::Within StatementBuffer::within() const {
  switch (lexed_.open) {
    case pgsql::TokenKind::String:
      return lexed_.closed ? Within::Nothing : Within::Literal;
    case pgsql::TokenKind::QuotedName:
      return Within::QuotedName;
    case pgsql::TokenKind::DollarString:
      return Within::DollarQuote;
    case pgsql::TokenKind::BlockComment:
      return Within::Comment;
    default:
      break;
  }
  return nesting_.parens > 0 ? Within::Parentheses : Within::Nothing;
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

std::string sqlTail(std::string_view text) {
  const std::string_view kept = engineText(text);
  if (kept.empty()) return std::string();
  const std::string_view whole = trim(text);
  const size_t from = static_cast<size_t>(kept.data() + kept.size() - whole.data());
  return std::string(whole.substr(from));
}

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
