// Gathers input lines into commands. SQL runs up to a ';' the lexer reads as
// code (not in a literal, quoted name, dollar quote or comment) that stands
// outside parentheses (CREATE RULE ... DO (...; ...)) and outside the BEGIN ...
// END body of a CREATE FUNCTION or PROCEDURE (BEGIN ATOMIC, with CASE ... END
// inside), and may span lines. A backslash the lexer reads as code starts a
// meta-command on any line, also inside a statement being typed: its arguments
// run to the line's end or to the next unquoted backslash ("\\" goes back to
// SQL on the same line), and the SQL typed so far stays the query buffer,
// which \g and its kin take and \r clears.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sql/lexer.h"

namespace pgshell {

// One command the input completed.
struct InputCommand {
  std::string text;   // SQL up to and including its ';', or "\name arguments"
  bool meta = false;  // a meta-command
  // What the query buffer held when a meta-command came: taken from it by
  // \g, \gx, \gset and \r (which leaves it empty), copied for \p and \w.
  std::optional<std::string> query;
};

class StatementBuffer {
 public:
  // Adds one input line (without its line end) and answers the commands it
  // completed, in order.
  std::vector<InputCommand> addLine(std::string_view line);
  // The same, taking the line's bytes over when nothing is pending: a script's
  // line can be a statement of hundreds of megabytes.
  std::vector<InputCommand> takeLine(std::string&& line);
  // Off: a backslash is SQL text like any other byte (a -c SQL text, which
  // goes to the server as written).
  void setMetaCommands(bool on) { metaCommands_ = on; }
  // On (psql's SINGLELINE): a line end ends a statement as ';' does, where it
  // stands outside literals, comments and parentheses.
  void setSingleLine(bool on) { singleLine_ = on; }
  // Where the unfinished input stands, for the prompt: in a literal, a
  // quoted name, a dollar quote, a comment or parentheses.
  enum class Within { Nothing, Literal, QuotedName, DollarQuote, Comment, Parentheses };
  Within within() const;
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
  void scan(std::vector<InputCommand>& complete);
  // addLine and takeLine: `owned`, when given, holds the bytes `line` views.
  std::vector<InputCommand> add(std::string_view line, std::string* owned);
  // Takes the meta-command whose backslash stands at `at` (and any that
  // follow it on the line) out of text_; answers where SQL reading goes on.
  size_t takeMeta(size_t at, size_t statementStart, std::vector<InputCommand>& complete);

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
  bool metaCommands_ = true;
  bool singleLine_ = false;
};

// True for the meta-commands whose argument is the rest of the line as it
// stands (SQL, a shell command, pgshell's \insert with its \N), backslashes
// and all; in a -c text, the whole text.
bool takesWholeLine(std::string_view name);

// The end of a meta-command's arguments in `text` from `from`: the line's end
// or the next backslash outside '...', "..." and `...`. Commands whose
// argument is the rest of the line (\copy, \!, \insert, ...) end at the end.
size_t metaCommandEnd(std::string_view name, std::string_view text, size_t from);

// SQL text as the engine is to get it: without blanks around it, its ';' kept
// as psql sends it, so the server's error positions and LINE read as psql's
// (the engine's table name of a select reads past a final ';').
std::string sqlForEngine(std::string_view text);
// The same in place: a statement of a script can be hundreds of megabytes.
void keepSqlForEngine(std::string& text);
// What sqlForEngine leaves off the end of `text` (" ;", "\n;"): an error's
// LINE shows the statement as typed, its ';' included.
std::string sqlTail(std::string_view text);

}  // namespace pgshell
