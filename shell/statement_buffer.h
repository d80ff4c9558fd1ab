// Gathers input lines into commands: a line opening with a backslash is a
// meta-command of its own; SQL runs up to a ';' the lexer reads as code (not
// in a literal, quoted name, dollar quote or comment) that stands outside
// parentheses (CREATE RULE ... DO (...; ...)) and outside the BEGIN ... END
// body of a CREATE FUNCTION or PROCEDURE (BEGIN ATOMIC, with CASE ... END
// inside), and may span lines.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "sql/lexer.h"

namespace pgshell {

class StatementBuffer {
 public:
  // Adds one input line (without its line end) and answers the commands it
  // completed, in order. SQL keeps its text up to and including the ';'.
  std::vector<std::string> addLine(std::string_view line);
  // The same, taking the line's bytes over when nothing is pending: a script's
  // line can be a statement of hundreds of megabytes.
  std::vector<std::string> takeLine(std::string&& line);
  // True when SQL has been started and not yet ended by ';'.
  bool pending() const;
  // The unfinished SQL as gathered so far, lines joined by '\n'.
  const std::string& pendingText() const { return text_; }
  // The unfinished SQL (for running what is left at the end of a file).
  std::string takePending();
  void clear();
  // How plain '...' literals of the lines to come end: as the connection
  // reads them now (a SET of standard_conforming_strings moves it).
  void setPlainLiterals(pgsql::PlainLiterals plain) { plain_ = plain; }

 private:
  void scan(std::vector<std::string>& complete);
  // addLine and takeLine: `owned`, when given, holds the bytes `line` views.
  std::vector<std::string> add(std::string_view line, std::string* owned);

  std::string text_;  // the unfinished statement, lines joined by '\n'
  // Where a ';' of the statement stands: inside parentheses or a routine's
  // BEGIN ... END body it ends nothing.
  struct Nesting {
    int parens = 0;
    int blocks = 0;        // BEGIN and, inside one, CASE: each closed by END
    int words = 0;         // words of the statement so far, outside parentheses
    bool routine = false;  // it opens CREATE [OR REPLACE] FUNCTION or PROCEDURE
    bool orReplace = false;
    void word(std::string_view w);
  };
  void endStatement();

  pgsql::LexerState lexed_;  // where reading text_ goes on with its next line
  pgsql::PlainLiterals plain_ = pgsql::PlainLiterals::Backslash;  // until the session says
  Nesting nesting_;
  bool contentSeen_ = false;  // the statement has more than blanks and comments
};

// SQL text as the engine is to get it: without blanks around it, its ';' kept
// as psql sends it, so the server's error positions and LINE read as psql's
// (the engine's table name of a select reads past a final ';').
std::string sqlForEngine(std::string_view text);
// The same in place: a statement of a script can be hundreds of megabytes.
void keepSqlForEngine(std::string& text);

}  // namespace pgshell
