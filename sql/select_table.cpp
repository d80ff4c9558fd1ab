// Reading a select's one table out of its tokens.
#include "sql/select_table.h"

#include <vector>

namespace pgsql {

namespace {

struct Piece {
  TokenKind kind;
  std::string_view text;
  int depth;  // parentheses around it
};

bool is(const Piece& p, std::string_view lower) {
  if (p.kind != TokenKind::Word || p.text.size() != lower.size()) return false;
  for (size_t i = 0; i < lower.size(); ++i) {
    if ((static_cast<unsigned char>(p.text[i]) | 0x20) != static_cast<unsigned char>(lower[i])) {
      return false;
    }
  }
  return true;
}

bool isOther(const Piece& p, char c) { return p.kind == TokenKind::Other && p.text[0] == c; }

bool isNamePart(const Piece& p) {
  return p.kind == TokenKind::Word || p.kind == TokenKind::QuotedName;
}

// Words after the table that bring other rows in.
bool bringsOtherRows(const Piece& p) {
  static const char* const words[] = {"join",      "natural", "cross",   "inner",
                                      "left",      "right",   "full",    "union",
                                      "intersect", "except",  "lateral", "tablesample"};
  for (const char* w : words) {
    if (is(p, w)) return true;
  }
  return false;
}

// Words that may follow the table (or its alias) and start a clause.
bool startsClause(const Piece& p) {
  static const char* const words[] = {"where", "group",  "having", "window", "order",
                                      "limit", "offset", "fetch",  "for"};
  for (const char* w : words) {
    if (is(p, w)) return true;
  }
  return false;
}

SelectTable refusal(std::string why) {
  SelectTable t;
  t.why = std::move(why);
  return t;
}

}  // namespace

SelectTable selectTable(std::string_view sql, PlainLiterals plain) {
  std::vector<Piece> code;
  Lexer lexer(sql, plain);
  Token token;
  int depth = 0;
  while (lexer.next(token)) {
    if (isSpaceOrComment(token.kind)) continue;
    if (!token.terminated) return refusal("the text ends inside a literal, name or comment");
    const Piece p{token.kind, sql.substr(token.begin, token.end - token.begin), depth};
    if (isOther(p, '(')) ++depth;
    if (isOther(p, ')')) --depth;
    code.push_back(p);
  }
  while (!code.empty() && isOther(code.back(), ';')) code.pop_back();
  if (code.empty() || !is(code[0], "select")) return refusal("it is not a SELECT");
  size_t from = 0;
  for (size_t i = 1; i < code.size(); ++i) {
    if (is(code[i], "select")) return refusal("it holds a subquery");
    if (isOther(code[i], ';')) return refusal("it holds more than one statement");
    if (from == 0 && code[i].depth == 0 && is(code[i], "from")) from = i;
  }
  if (from == 0) return refusal("it has no FROM");
  size_t i = from + 1;
  if (i < code.size() && is(code[i], "only")) return refusal("it names a table with ONLY");
  std::string name;
  for (;;) {
    if (i >= code.size() || !isNamePart(code[i]) ||
        (code[i].kind == TokenKind::Word && (startsClause(code[i]) || bringsOtherRows(code[i])))) {
      return refusal("FROM is not followed by a table name");
    }
    name.append(code[i].text);
    ++i;
    if (i < code.size() && isOther(code[i], '.')) {
      name += '.';
      ++i;
      continue;
    }
    break;
  }
  // An alias, with or without AS.
  if (i < code.size() && is(code[i], "as")) ++i;
  if (i < code.size() && isNamePart(code[i]) && !startsClause(code[i]) && !bringsOtherRows(code[i]))
    ++i;
  if (i < code.size() && !startsClause(code[i])) {
    return refusal(isOther(code[i], ',') || bringsOtherRows(code[i])
                       ? "it reads more than one table"
                       : "it is not a plain select of one table");
  }
  for (; i < code.size(); ++i) {
    if (code[i].depth == 0 && bringsOtherRows(code[i]))
      return refusal("it reads more than one table");
  }
  SelectTable t;
  t.found = true;
  t.name = std::move(name);
  return t;
}

}  // namespace pgsql
