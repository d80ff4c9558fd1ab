// Reading a select's one table out of its tokens.
#include "sql/select_table.h"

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

// One pass that keeps only the name: every select the engine runs comes
// through here, a statement of hundreds of megabytes among them.
SelectTable selectTable(std::string_view sql, PlainLiterals plain) {
  enum class Stage { start, list, name, dot, alias, clause, rest };
  Stage stage = Stage::start;
  Lexer lexer(sql, plain);
  Token token;
  int depth = 0;
  bool ended = false;  // a ';' came: only more of them may follow
  bool asSeen = false;
  std::string name;
  while (lexer.next(token)) {
    if (isSpaceOrComment(token.kind)) continue;
    if (!token.terminated) return refusal("the text ends inside a literal, name or comment");
    const Piece p{token.kind, sql.substr(token.begin, token.end - token.begin), depth};
    if (isOther(p, '(')) ++depth;
    if (isOther(p, ')')) --depth;
    if (stage == Stage::start) {
      if (!is(p, "select")) return refusal("it is not a SELECT");
      stage = Stage::list;
      continue;
    }
    if (is(p, "select")) return refusal("it holds a subquery");
    if (isOther(p, ';')) {
      ended = true;
      continue;
    }
    if (ended) return refusal("it holds more than one statement");
    switch (stage) {
      case Stage::list:
        if (p.depth == 0 && is(p, "from")) stage = Stage::name;
        break;
      case Stage::name:
        if (is(p, "only")) return refusal("it names a table with ONLY");
        if (!isNamePart(p) ||
            (p.kind == TokenKind::Word && (startsClause(p) || bringsOtherRows(p)))) {
          return refusal("FROM is not followed by a table name");
        }
        name.append(p.text);
        stage = Stage::dot;
        break;
      case Stage::dot:
        if (isOther(p, '.')) {
          name += '.';
          stage = Stage::name;
          break;
        }
        stage = Stage::alias;
        [[fallthrough]];
      case Stage::alias:
        // An alias, with or without AS, then nothing or a clause.
        if (!asSeen && is(p, "as")) {
          asSeen = true;
          break;
        }
        if (isNamePart(p) && !startsClause(p) && !bringsOtherRows(p)) {
          stage = Stage::clause;
          break;
        }
        [[fallthrough]];
      case Stage::clause:
        if (!startsClause(p)) {
          return refusal(isOther(p, ',') || bringsOtherRows(p)
                             ? "it reads more than one table"
                             : "it is not a plain select of one table");
        }
        stage = Stage::rest;
        break;
      case Stage::rest:
        if (p.depth == 0 && bringsOtherRows(p)) return refusal("it reads more than one table");
        break;
      case Stage::start:
        break;
    }
  }
  if (stage == Stage::start) return refusal("it is not a SELECT");
  if (stage == Stage::list) return refusal("it has no FROM");
  if (stage == Stage::name) return refusal("FROM is not followed by a table name");
  SelectTable t;
  t.found = true;
  t.name = std::move(name);
  return t;
}

}  // namespace pgsql
