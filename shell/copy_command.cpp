// COPY statements and \copy, read through the one lexer.
#include "shell/copy_command.h"

#include <cctype>
#include <vector>

#include "sql/lexer.h"

namespace pgshell {

namespace {

// A token holds positions, not characters, so a Word means something only beside the very text it
// was read from; the functions below take both together.
struct Word {
  pgsql::Token token;
  int depth;  // parentheses open around it
};

// The tokens of `text` that mean something, with their nesting.
std::vector<Word> significantTokens(std::string_view text) {
  std::vector<Word> words;
  pgsql::Lexer lexer(text, pgsql::PlainLiterals::Standard);
  pgsql::Token token;
  int depth = 0;
  while (lexer.next(token)) {
    if (pgsql::isSpaceOrComment(token.kind)) continue;
    const bool other = token.kind == pgsql::TokenKind::Other;
    // A ')' lowers the depth before it is stored and a '(' raises it after, so both carry the
    // depth outside them: in "t (a) from" only a has depth 1. A stray ')' leaves the depth at 0.
    if (other && text[token.begin] == ')' && depth > 0) --depth;
    words.push_back({token, depth});
    if (other && text[token.begin] == '(') ++depth;
  }
  return words;
}

bool isWord(std::string_view text, const Word& w, std::string_view lower) {
  // The lengths are compared first, so the loop stays inside the token. `lower` must be given in
  // lower case, since only the text's side is folded.
  if (w.token.kind != pgsql::TokenKind::Word || w.token.end - w.token.begin != lower.size())
    return false;
  for (size_t i = 0; i < lower.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[w.token.begin + i])) != lower[i]) return false;
  return true;
}

// The index of the first FROM or TO outside parentheses after `from`; npos for none.
size_t directionWord(std::string_view text, const std::vector<Word>& words, size_t from) {
  // The depth test passes over a query's own FROM: in "copy (select a from t) to stdout" the first
  // hit is "to".
  for (size_t i = from; i < words.size(); ++i)
    if (words[i].depth == 0 && (isWord(text, words[i], "from") || isWord(text, words[i], "to")))
      return i;
  return std::string::npos;
}

// The body of a simple '...' literal with its doubled quotes made single.
std::string literalBody(std::string_view quoted) {
  std::string out;
  // Runs between the outer quotes; a doubled quote is written once and its twin skipped, so
  // 'it''s' gives it's and '' gives an empty text.
  for (size_t i = 1; i + 1 < quoted.size(); ++i) {
    out += quoted[i];
    if (quoted[i] == '\'' && quoted[i + 1] == '\'') ++i;
  }
  return out;
}

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

CopyWay copyWayOf(std::string_view sql) {
  std::vector<Word> words = significantTokens(sql);
  if (words.empty() || !isWord(sql, words[0], "copy")) return CopyWay::None;
  size_t at = directionWord(sql, words, 1);
  // The direction word must have a token after it, since words[at + 1] is read below.
  if (at == std::string::npos || at + 1 >= words.size()) return CopyWay::None;
  const bool from = isWord(sql, words[at], "from");
  // Direction and stream must agree: "copy t from stdout" is None here.
  if (from && isWord(sql, words[at + 1], "stdin")) return CopyWay::FromStdin;
  if (!from && isWord(sql, words[at + 1], "stdout")) return CopyWay::ToStdout;
  return CopyWay::None;
}

CopyMeta parseCopyMeta(std::string_view args) {
  CopyMeta meta;
  std::vector<Word> words = significantTokens(args);
  // The search starts at the second token, so the first is taken as the table or the query's '('
  // even if it reads "from".
  size_t at = words.empty() ? std::string::npos : directionWord(args, words, 1);
  if (at == std::string::npos || at + 1 >= words.size()) {
    meta.error =
        "\\copy: arguments required: TABLE [(COLUMNS)] | (QUERY) FROM|TO FILE|STDIN|STDOUT";
    return meta;
  }
  const bool from = isWord(args, words[at], "from");
  meta.way = from ? CopyWay::FromStdin : CopyWay::ToStdout;
  const Word& target = words[at + 1];
  std::string_view targetText =
      args.substr(target.token.begin, target.token.end - target.token.begin);
  size_t tailFrom = target.token.end;
  // Only a plain '...' literal is unwrapped; a literal of another form goes through the unquoted
  // reading below.
  if (target.token.kind == pgsql::TokenKind::String &&
      target.token.form == pgsql::StringForm::Plain) {
    meta.end = CopyEnd::File;
    meta.file = literalBody(targetText);
  } else {
    // Left empty for a token that is no word, so a target starting with '/' matches no keyword and
    // is read as a file name.
    const std::string word = target.token.kind == pgsql::TokenKind::Word ? lowered(targetText) : "";
    if (word == "program") {
      meta.error = "\\copy: PROGRAM is not supported; copy from or to a file or a stream";
      return meta;
    }
    if (word == "stdin" || word == "stdout") {
      meta.end = CopyEnd::CommandStream;
    } else if (word == "pstdin" || word == "pstdout") {
      meta.end = CopyEnd::ProcessStream;
    } else {
      // An unquoted file name runs to the next blank, as psql reads one.
      meta.end = CopyEnd::File;
      // A path may be split into several tokens, so the name is cut from the raw text, and the
      // tail then starts at its end rather than at the first token's.
      size_t end = args.find_first_of(" \t\r\n", target.token.begin);
      if (end == std::string_view::npos) end = args.size();
      meta.file = std::string(args.substr(target.token.begin, end - target.token.begin));
      tailFrom = end;
    }
    // The comparison is true on a mismatch: FROM with stdout or pstdout, TO with stdin or pstdin.
    if (meta.end != CopyEnd::File && (word == "stdin" || word == "pstdin") != from) {
      meta.error = "\\copy: " + word + (from ? " cannot be read from" : " cannot be written to");
      return meta;
    }
  }
  if (meta.end == CopyEnd::File && meta.file.empty()) {
    meta.error = "\\copy: the file name is empty";
    return meta;
  }
  // The head keeps the direction word and the tail its leading blank: "t from 'a b' csv" becomes
  // "COPY t from STDIN csv".
  std::string_view head = args.substr(0, words[at].token.end);
  std::string_view tail = args.substr(tailFrom);
  meta.sql = "COPY " + std::string(head) + (from ? " STDIN" : " STDOUT") + std::string(tail);
  return meta;
}

}  // namespace pgshell
