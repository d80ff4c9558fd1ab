// A session on one connected database: runs SQL and meta-commands and keeps
// what later commands need (the last result for \edit, the open-transaction
// mark, display settings).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/pghost.h"
#include "shell/completion.h"
#include "shell/copy_command.h"
#include "shell/line_style.h"
#include "shell/outcome.h"
#include "shell/value_cells.h"
#include "shell/variables.h"

namespace pgshell {

enum class OutputFormat {
  Aligned,
  Csv,
  Json,
  Unaligned,
  Wrapped,
  // The document forms (markup_formats.h).
  Html,
  Asciidoc,
  Latex,
  LatexLongtable,
  TroffMs
};

struct DisplaySettings {
  OutputFormat format = OutputFormat::Aligned;
  bool expanded = false;
  bool timing = false;
  bool outputIsTerminal = false;  // standard output is a terminal: CSV shows controls escaped
  bool expandedAuto = false;      // \x auto: expanded where the aligned table is too wide
  bool tuplesOnly = false;        // -t, \t: rows only, no header and no footer
  bool quiet = false;             // -q: no tags and no informational lines
  bool pager = true;              // \pset pager off turns paging off
  bool pagerAlways = false;       // \pset pager always: at a terminal, whatever the size
  int pagerMinLines = 0;          // \pset pager_min_lines
  std::string nullText;           // \pset null TEXT

  // The rest of psql's print settings (print_settings.h).
  int border = 1;                       // 0 none, 1 between columns, 2 a frame too
  std::optional<std::string> title;     // \pset title, \C: a line over the table
  bool footer = true;                   // the row count
  std::string fieldSeparator = "|";     // unaligned; fieldsep_zero: "\0"
  std::string recordSeparator = "\n";   // unaligned; recordsep_zero: "\0"
  std::string csvFieldSeparator = ",";  // csv_fieldsep
  int columns = 0;                      // the width wrapped and \x auto aim at
  bool numericLocale = false;           // numbers grouped as the locale does
  // \pset tableattr, \T: the HTML table's attributes, the longtable's widths
  std::optional<std::string> tableAttr;
  LineStyleSettings lineStyle;  // \pset linestyle, unicode_*_linestyle

  pghost::Verbosity verbosity = pghost::Verbosity::Default;       // \set VERBOSITY
  pghost::ShowContext showContext = pghost::ShowContext::Errors;  // \set SHOW_CONTEXT
  int terminalColumns = 0;  // of standard output, 0 when it is none
  // The command came from a file: psql's own messages then read "error: ..."
  // after the FILE:LINE: the runner writes (set by the runner for each command).
  bool fromFile = false;
};

// How the session's database was reached, for the prompt and \conninfo.
struct ConnectionInfo {
  std::string host;
  int32_t port = 0;
  std::string database;
  std::string user;
  std::string via;  // "object", "function" or "data source NAME"
  // Keys of a connection string beyond the four above (sslmode, a port list, ...).
  std::vector<std::pair<std::string, std::string>> keys;
};

// A new connection for \c: the database, or why there is none.
struct Reconnected {
  pghost::Database database;
  int32_t errorCode = 0;
  std::string errorMessage;
};
using Connector = std::function<Reconnected(const ConnectionInfo& wanted)>;

// Where COPY's data lines come from and its rows go: set by the runner for
// each command, since both follow the input and output the commands have.
struct CopyStreams {
  // The next line of the input the commands come from (its end removed);
  // none at its end.
  std::function<std::optional<std::string>()> commandLine;
  // The next line of pgshell's own standard input (\copy ... from pstdin).
  std::function<std::optional<std::string>()> processLine;
  // Where results go now (standard output, or \o's file).
  std::function<void(std::string_view)> output;
};

class Session {
 public:
  Session(pghost::Runtime& runtime, pghost::Database database, ConnectionInfo info);

  // Runs one command: a meta-command when it opens with a backslash, else SQL
  // through the select callback. Never throws for what the user typed.
  Outcome run(std::string command, bool withVariables = true);
  // SQL of pgshell's own (BEGIN before a statement with AUTOCOMMIT off, a
  // savepoint for ON_ERROR_ROLLBACK): nothing shown, no variable set; false
  // when it failed.
  bool runHidden(const std::string& sql);
  // The first value of a query of pgshell's own (the prompt's facts), or none.
  std::optional<std::string> hiddenValue(const std::string& sql);
  // True from a failed statement inside a transaction until it ends (or a
  // ROLLBACK TO a savepoint): the server refuses everything else meanwhile.
  bool transactionFailed() const { return transactionFailed_; }
  bool connected() const { return static_cast<bool>(database_); }
  // Drops the connection (a script's \c that failed, as psql drops it).
  void disconnect();
  // What the prompt shows of the connection (%# and %p): asked once per
  // connection, never while a result held for \edit still reads its rows.
  struct ServerFacts {
    bool superuser = false;
    std::string backendPid;
  };
  ServerFacts serverFacts();

  // True from an \edit (or BEGIN) until COMMIT, ROLLBACK, END or ABORT ran.
  bool transactionOpen() const { return transactionOpen_; }
  const ConnectionInfo& info() const { return info_; }
  // How the connection reads plain '...' literals now (standard without one):
  // the statement splitter and the variables read texts the same way.
  pgsql::PlainLiterals plainLiterals() const;
  DisplaySettings& display() { return display_; }
  const DisplaySettings& display() const { return display_; }
  void setReadHooks(ReadHooks hooks) { hooks_ = std::move(hooks); }
  void setCopyStreams(CopyStreams streams) { copyStreams_ = std::move(streams); }
  // Where the server's notices go as they arrive, laid out as psql does, while
  // a command runs (none: they wait in the outcome and print with it).
  void setNoticeSink(std::function<void(std::string_view text)> sink);
  // How \c connects; without one \c is refused.
  void setConnector(Connector connector) { connector_ = std::move(connector); }
  Variables& variables() { return variables_; }
  // Before `text` is read for variables: when it may name one of the server's
  // (SERVER_VERSION_NUM, VERSION, ENCODING), they are asked for once per connection.
  void knowServerVariablesFor(std::string_view text);
  // Off when no later command of the run can edit a row shown (-c SQL texts
  // alone): a select then keeps no fingerprint of its rows for \edit.
  void setRemembersResults(bool on) { remembersResults_ = on; }
  // True when the variable is set to an on value (ON_ERROR_STOP=1).
  bool variableIsOn(const std::string& name) const;
  // True for commands that ask questions on the terminal (the dialog): no
  // progress line may stand over their prompts.
  static bool asksQuestions(const std::string& command);
  // True for the commands that work with no connection at all (\?,
  // \datasource new and list, the settings); SQL never does.
  static bool worksWithoutConnection(const std::string& command);

  // Names for completion; empty when the engine cannot give them.
  std::vector<std::string> tableNames();
  // Every table, view and sequence outside the system schemas as schema.name,
  // from the catalogs (session_completion.cpp).
  std::vector<std::string> qualifiedTableNames();
  std::vector<std::string> columnNames(const std::string& table);
  std::vector<std::string> lastResultColumns() const;
  std::vector<std::string> dataSourceNames() const;

  // One line per meta-command, for \?.
  static std::vector<std::string> helpLines();
  // The meta-command names ("\dt", "\d", ...), for completion.
  static std::vector<std::string> metaCommandNames();
  // Each meta-command's argument completion, from the command table.
  static std::vector<CommandCompletion> commandCompletions();

 private:
  struct LastResult {
    std::string sql;              // what the engine got
    std::vector<Column> columns;  // what was shown
    // A fingerprint of each row shown, filled as the rows are written: enough
    // to tell that a row is still what it was, without a copy of the rows.
    std::shared_ptr<std::vector<uint64_t>> rowPrints;
    // The record set the rows were shown from, held open so that an edit
    // goes back to the shown row instead of running the query again.
    std::shared_ptr<pghost::RecordSet> records;
    bool textRows = false;  // how its cells were read
  };

  // One row per meta-command: its name, usage, help and handler, which gets
  // the whole command, the name and the text after it.
  struct MetaCommand {
    const char* name;
    const char* usage;
    const char* help;
    bool needsConnection;           // false: works before any connection was made
    ArgumentCompletion completion;  // what tab completion offers for the arguments
    Outcome (*run)(Session& session, const std::string& command, const std::string& name,
                   const std::string& args);
  };
  static const std::vector<MetaCommand>& metaCommands();

  // Sends `text` (the SQL of `command`) through execute or select.
  Outcome runSql(const std::string& command, const std::string& text, bool throughExecute);
  // runSql with the engine's text already made (and owned: it may move into the last result).
  Outcome runSqlText(const std::string& command, std::string sql, bool throughExecute);
  Outcome runMeta(const std::string& command);
  // describe_session.cpp: the \d family, \l, \sf, \sv and \encoding from the catalogs.
  Outcome describeFamily(const std::string& command, const std::string& name,
                         const std::string& args);
  Outcome clientEncoding(const std::string& command, const std::string& args);
  Outcome tableList(const std::string& command);
  Outcome describe(const std::string& command, const std::string& args, bool indexes);
  Outcome typeList(const std::string& command);
  Outcome insert(const std::string& command, const std::string& args);
  Outcome edit(const std::string& command, const std::string& args);
  Outcome dataSource(const std::string& command, const std::string& args);
  Outcome conninfo(const std::string& command);
  Outcome setting(const std::string& command, const std::string& name, const std::string& args);
  // session_commands.cpp: psql's \set, \unset, \c, \i, \o and \pset.
  Outcome setVariable(const std::string& command, const std::string& args);
  Outcome unsetVariable(const std::string& command, const std::string& args);
  Outcome reconnect(const std::string& command, const std::string& args);
  Outcome fileCommand(const std::string& command, const std::string& name, const std::string& args);
  // session_system.cpp: \\!, \\cd, \\setenv and \\getenv.
  Outcome systemCommand(const std::string& command, const std::string& name,
                        const std::string& args);
  // \\pset, \\a and \\C (print_settings.h).
  Outcome printSetting(const std::string& command, const std::string& name,
                       const std::string& args);

  // An outcome carrying the database's error code and text as they are now;
  // ok when the code is 0 or a notice.
  Outcome engineOutcome(const std::string& command) const;
  // Reads a record set, or reports what the engine said when there is none.
  // The rows are not read here: the table's source reads them as they are
  // written. With `rememberSql`, they become the last result for \edit.
  // rememberSql, when given, moves into the last result for \edit; textRows:
  // the rows can only be in the text forms (see mayGiveBinaryRows).
  Outcome cursorOutcome(const std::string& command, std::unique_ptr<pghost::RecordSet> records,
                        std::string* rememberSql = nullptr, bool textRows = false);
  void noteTransactionWords(const std::string& sql);
  // Hands the database's notices to the sink as they arrive (again after a reconnect).
  void installNoticeSink();
  // Copies what the server said about `sql` into the outcome and sets the
  // variables psql sets after a query (ERROR, SQLSTATE, ROW_COUNT, ...).
  void noteServerWords(Outcome& outcome, const std::string& sql);
  // \errverbose: the last error again, with every field.
  Outcome errorVerbose(const std::string& command);
  // The outcome of a statement that ran without a cursor: the engine's code
  // and words, the variables psql sets, the tags as status lines.
  Outcome executedOutcome(const std::string& command, const std::string& sql);
  // A select run by a cursor, FETCH_COUNT rows at a time (session_fetch.cpp);
  // none when FETCH_COUNT is not set or the text is no select.
  std::optional<Outcome> runByCursor(const std::string& command, const std::string& sql);
  // COPY FROM STDIN / TO STDOUT with its data from or to `end` (session_copy.cpp).
  Outcome runCopy(const std::string& command, const std::string& sql, CopyWay way, CopyEnd end,
                  const std::string& file);
  Outcome copyMeta(const std::string& command, const std::string& args);
  // \restrict KEY: no meta-command but \unrestrict KEY runs until then.
  Outcome restrictCommands(const std::string& command, const std::string& name,
                           const std::string& args);

  pghost::Runtime& runtime_;
  pghost::Database database_;
  ConnectionInfo info_;
  DisplaySettings display_;
  ReadHooks hooks_;
  CopyStreams copyStreams_;
  std::optional<std::string> restrictKey_;  // \restrict's key while it holds
  std::function<void(std::string_view)> noticeSink_;
  std::optional<LastResult> last_;
  // The statement the engine last sent for the command running: its first
  // word and whether a transaction was open before it, to tell a lost answer
  // that may have committed from one the server rolled back. An edit runs in
  // a transaction of its own and is never such a statement.
  struct SentText {
    std::string word;
    bool inTransaction = false;
    bool storesRows = false;  // its SELECT tag counts rows put in a table (sql_words.h)
  };
  SentText sent_;
  // The last server error and the text its position counts in, for \errverbose.
  std::optional<std::pair<pghost::Diagnostic, std::string>> lastError_;
  bool remembersResults_ = true;
  bool transactionOpen_ = false;
  bool transactionFailed_ = false;
  std::optional<ServerFacts> serverFacts_;  // dropped with each new connection
  bool serverVariablesKnown_ = false;       // likewise
  // DBNAME, HOST, PORT and USER from info_ (psql_variables.h).
  void setConnectionNames();
  // What the statement running had after its text for the engine (its ';'),
  // for an error's LINE as psql shows it.
  std::string sqlTail_;
  // After a statement ran: whether the transaction it was in failed.
  void noteTransactionOutcome(const std::string& sql, bool ok);
  Connector connector_;
  Variables variables_;
  // Names for completion, dropped after every command that may change them.
  std::optional<std::vector<std::string>> tableNameCache_;
};

// A refused command: not ok, pgshell's own code, the text given.
Outcome refused(const std::string& command, const std::string& message);
// A meta-command pgshell does not know, in psql's words ("invalid command \\x").
Outcome invalidCommand(const std::string& command, const std::string& name);

}  // namespace pgshell
