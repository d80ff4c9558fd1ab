// Running SQL and meta-commands on a session's database.
#include "shell/session.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "shell/arguments.h"
#include "shell/backquotes.h"
#include "shell/conditional.h"
#include "shell/describe_request.h"
#include "shell/field_types.h"
#include "shell/psql_variables.h"
#include "shell/sql_words.h"
#include "shell/statement_buffer.h"
#include "shell/terminal_text.h"
#include "shell/text_util.h"
#include "sql/select_table.h"

namespace pgshell {

namespace {
// Zero and noticeCode both count as success, so a statement that only drew a notice takes the
// success path in engineOutcome() and runHidden().
bool isOk(int32_t code) { return code == 0 || code == noticeCode; }

// Splits "\name rest" into the name and the rest after the blanks.
std::pair<std::string, std::string> splitMeta(const std::string& command) {
  // The name ends at the first blank, tab or line end, and trim() takes the blanks around the
  // rest: "\dt  pub* " gives {"\dt", "pub*"}. A command of one word gives an empty rest. Both
  // parts are copies, so they stay good whatever becomes of `command`.
  std::string_view text = trim(command);
  size_t end = text.find_first_of(" \t\n");
  std::string name(text.substr(0, end));
  std::string rest = end == std::string_view::npos ? "" : std::string(trim(text.substr(end)));
  return {name, rest};
}

// The meta-command's name ("" for SQL) and a view of what follows it,
// without copying a statement that may be very long.
std::pair<std::string, std::string_view> metaNameOf(const std::string& command) {
  // The second part is a view into `command`: it is good only while that string lives unchanged.
  // run() therefore keeps only the name, because it replaces its text afterwards.
  std::string_view text = trim(command);
  if (text.empty() || text[0] != '\\') return {"", std::string_view()};
  size_t end = text.find_first_of(" \t\n");
  std::string_view rest =
      end == std::string_view::npos ? std::string_view() : trim(text.substr(end));
  return {std::string(text.substr(0, end)), rest};
}

std::optional<int64_t> parseRowNumber(const std::string& text) {
  // At most ten digits and nothing else: a sign, a blank or an empty text gives nullopt, and ten
  // digits cannot overflow the 64-bit result. "007" gives 7. Ten digits can still exceed 32 bits,
  // so edit() compares the number with the count of rows before it narrows it.
  if (text.empty() || text.size() > 10) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return std::strtoll(text.c_str(), nullptr, 10);
}

// What a person sees for a statement without rows: its completion tags, as
// psql prints them, or "OK" where the host got none.
void addCommandStatus(Outcome& outcome) {
  // A text of several statements can leave several tags; they are shown in the order the engine
  // gave them.
  if (outcome.tags.empty()) {
    outcome.status.push_back("OK");
    return;
  }
  for (const std::string& tag : outcome.tags) outcome.status.push_back(tag);
}

// \echo and \warn as psql: the words joined by one blank, a line end unless -n.
Outcome echoed(const std::string& command, const std::string& name, const std::string& args) {
  SplitResult split = splitArguments(args, Quotes::Escapes);
  if (!split.error.empty()) return refused(command, name + ": " + split.error);
  std::string text;
  size_t first = 0;
  // Only the first word is looked at for -n: "\echo -n a b" gives "a b" without a line end, while
  // "\echo a -n" writes both words. Without any words the text is the line end alone.
  const bool noLineEnd = !split.arguments.empty() && split.arguments[0].isBare("-n");
  if (noLineEnd) first = 1;
  for (size_t i = first; i < split.arguments.size(); ++i) {
    if (i > first) text += ' ';
    text += split.arguments[i].text;
  }
  if (!noLineEnd) text += '\n';
  Outcome outcome;
  outcome.command = command;
  (name == "\\warn" ? outcome.shownText : outcome.echoedText) = text;
  // \echo and \qecho both fill echoedText, and this flag alone tells them apart. \warn fills
  // shownText instead, the field errorVerbose() uses for standard error.
  outcome.echoedToResults = name == "\\qecho";
  return outcome;
}

// A result of rows without columns (`select;`): its tag says rows came.
bool tagOfRows(const std::vector<std::string>& tags) {
  // Only the last tag counts. CREATE TABLE AS also answers "SELECT 5" although it returns no rows,
  // so cursorOutcome() asks sent_.storesRows as well before it believes this.
  return !tags.empty() &&
         (tags.back().rfind("SELECT ", 0) == 0 || tags.back().rfind("FETCH ", 0) == 0);
}

// A statement that changes rows and returns them: psql prints its tag after the rows.
bool tagAfterRows(const std::string& tag) {
  // The tag is matched by its beginning, since the counts follow the word, as in "INSERT 0 1".
  for (const char* word : {"INSERT", "UPDATE", "DELETE", "MERGE"})
    if (tag.rfind(word, 0) == 0) return true;
  return false;
}
}  // namespace

// Builds the failure pgshell decides on by itself. No server error is attached and
// noteServerWords() is not called, so ERROR, SQLSTATE and the error \errverbose shows stay as the
// last statement left them.
Outcome refused(const std::string& command, const std::string& message) {
  Outcome outcome;
  outcome.command = command;
  outcome.ok = false;
  outcome.errorCode = shellErrorCode;
  outcome.errorMessage = message;
  return outcome;
}

// A name that runMeta() cannot place. The invalidCommand flag sets it apart from a known command
// that was refused for its arguments.
Outcome invalidCommand(const std::string& command, const std::string& name) {
  Outcome outcome = refused(command, "invalid command " + name);
  outcome.clientError = outcome.errorMessage;
  outcome.invalidCommand = true;
  return outcome;
}

// `database` may hold no connection. The connection variables are then left out, and run() refuses
// SQL and each meta-command marked as needing a connection. The server's version and encoding are
// not asked for here but by knowServerVariablesFor(), when a command first needs them.
Session::Session(pghost::Runtime& runtime, pghost::Database database, ConnectionInfo info)
    : runtime_(runtime), database_(std::move(database)), info_(std::move(info)) {
  setStartValues(variables_);
  if (database_) setConnectionNames();
}

// The last result goes first, because it holds a record set of the connection that is being
// dropped. The cached facts and the transaction flags describe that connection too and would be
// wrong for the next one. info_ and the variables stay, so the old connection values can still be
// read afterwards.
void Session::disconnect() {
  last_.reset();
  database_ = pghost::Database();
  serverFacts_.reset();
  serverVariablesKnown_ = false;
  transactionOpen_ = false;
  transactionFailed_ = false;
}

void Session::setConnectionNames() {
  ConnectionFacts facts;
  facts.database = info_.database;
  facts.host = info_.host;
  // A port of zero or less means none is known; it is passed on as empty text rather than as "0".
  facts.port = info_.port > 0 ? std::to_string(info_.port) : "";
  facts.user = info_.user;
  setConnectionVariables(variables_, facts);
}

// Fills the variables for the server's version and encoding just before a command that may use
// them, so that other commands cost no extra query. run() calls this before it substitutes
// variables.
void Session::knowServerVariablesFor(std::string_view text) {
  // Nothing is asked without a connection, while a last result is held, or in a failed
  // transaction, where the server would refuse the select. These returns leave
  // serverVariablesKnown_ as it is, so a later command can try again.
  if (serverVariablesKnown_ || !database_ || last_ || transactionFailed_) return;
  // A bare \set lists the variables, so it needs them filled. Otherwise a plain, case-sensitive
  // search of the text decides: "select :'SERVER_VERSION_NUM'" asks the server, "select version()"
  // does not. A match that turns out to be no variable costs one query and does no harm.
  const bool alone = trim(text) == "\\set";
  if (!alone && text.find("VERSION") == std::string_view::npos &&
      text.find("ENCODING") == std::string_view::npos)
    return;
  // Set before the query, so that one that fails is not sent again with each later command; the
  // variables then stay as they were.
  serverVariablesKnown_ = true;
  std::unique_ptr<pghost::RecordSet> records = database_.select(
      "select current_setting('server_version'), current_setting('server_version_num'), "
      "pg_catalog.version(), current_setting('client_encoding')");
  if (!records || !records->next()) return;
  ConnectionFacts facts;
  facts.serverVersionName = records->value(0).toString();
  facts.serverVersionNum = records->value(1).toString();
  facts.versionText = records->value(2).toString();
  facts.encoding = records->value(3).toString();
  setConnectionVariables(variables_, facts);
}

// Each row holds the name, the usage and help for \?, whether a connection is needed, how the
// arguments are completed, and the function that runs it. A new row thus reaches the help, the
// completion and the dispatch together. The functions capture nothing and get the session as an
// argument, so the one static table serves all sessions. Its order is the order \? prints.
const std::vector<Session::MetaCommand>& Session::metaCommands() {
  using S = Session;
  using A = const std::string&;
  using K = ArgumentCompletion::Kind;
  // The table \? prints, completion offers (the names, and each one's
  // arguments) and run dispatches by.
  static const std::vector<MetaCommand> table = {
      {"\\d",
       "\\d[S+] [NAME]",
       "list the relations, or describe the table, view, sequence or index NAME",
       true,
       {K::Table},
       [](S& s, A c, A n, A a) { return s.describeFamily(c, n, a); }},
      {"\\dt",
       "\\d{t|i|v|m|s|E}[S+] [PATTERN]",
       "list tables, indexes, views, materialized"
       " views, sequences, foreign tables",
       true,
       {K::Table},
       [](S& s, A c, A n, A a) { return s.describeFamily(c, n, a); }},
      {"\\di",
       "\\di[S+] [PATTERN]",
       "list indexes",
       true,
       {K::Table},
       [](S& s, A c, A n, A a) { return s.describeFamily(c, n, a); }},
      {"\\dn",
       "\\dn[S+] [PATTERN]",
       "list schemas",
       true,
       {},
       [](S& s, A c, A n, A a) { return s.describeFamily(c, n, a); }},
      {"\\df",
       "\\df[anptwS+] [PATTERN [TYPE...]]",
       "list functions (of those kinds, with those argument types)",
       true,
       {},
       [](S& s, A c, A n, A a) { return s.describeFamily(c, n, a); }},
      {"\\do",
       "\\do[S+] [PATTERN [TYPE [TYPE]]]",
       "list operators",
       true,
       {},
       [](S& s, A c, A n, A a) { return s.describeFamily(c, n, a); }},
      {"\\dD",
       "\\dD[S+] [PATTERN]",
       "list domains",
       true,
       {},
       [](S& s, A c, A n, A a) { return s.describeFamily(c, n, a); }},
      {"\\db",
       "\\db[+] [PATTERN]",
       "list tablespaces",
       true,
       {},
       [](S& s, A c, A n, A a) { return s.describeFamily(c, n, a); }},
      {"\\dT",
       "\\dT[S+] [PATTERN]",
       "list data types",
       true,
       {},
       [](S& s, A c, A n, A a) { return s.describeFamily(c, n, a); }},
      {"\\du",
       "\\du[S+] [PATTERN]",
       "list roles (\\dg too)",
       true,
       {},
       [](S& s, A c, A n, A a) { return s.describeFamily(c, n, a); }},
      {"\\dx",
       "\\dx[+] [PATTERN]",
       "list extensions (+: the objects of each)",
       true,
       {},
       [](S& s, A c, A n, A a) { return s.describeFamily(c, n, a); }},
      {"\\da",
       "\\da[S] [PATTERN]",
       "list aggregates",
       true,
       {},
       [](S& s, A c, A n, A a) { return s.describeFamily(c, n, a); }},
      {"\\dO",
       "\\dO[S+] [PATTERN]",
       "list collations",
       true,
       {},
       [](S& s, A c, A n, A a) { return s.describeFamily(c, n, a); }},
      {"\\drds",
       "\\drds [ROLE [DATABASE]]",
       "list the settings of roles and databases",
       true,
       {},
       [](S& s, A c, A n, A a) { return s.describeFamily(c, n, a); }},
      {"\\des",
       "\\d{ew|es|eu|et}[+] [PATTERN]",
       "list foreign-data wrappers, servers, user mappings, foreign tables",
       true,
       {},
       [](S& s, A c, A n, A a) { return s.describeFamily(c, n, a); }},
      {"\\dF",
       "\\dF{|d|p|t}[+] [PATTERN]",
       "list text search configurations, dictionaries, parsers, templates",
       true,
       {},
       [](S& s, A c, A n, A a) { return s.describeFamily(c, n, a); }},
      {"\\dP",
       "\\dP[tin+] [PATTERN]",
       "list partitioned tables and indexes",
       true,
       {},
       [](S& s, A c, A n, A a) { return s.describeFamily(c, n, a); }},
      {"\\dX",
       "\\dX [PATTERN]",
       "list extended statistics",
       true,
       {},
       [](S& s, A c, A n, A a) { return s.describeFamily(c, n, a); }},
      {"\\dAc",
       "\\dA{c|f|o|p}[+] [METHOD [TYPE|FAMILY]]",
       "list operator classes, families, their operators, support functions",
       true,
       {},
       [](S& s, A c, A n, A a) { return s.describeFamily(c, n, a); }},
      {"\\dA",
       "\\dA[+] [PATTERN]",
       "list access methods",
       true,
       {},
       [](S& s, A c, A n, A a) { return s.describeFamily(c, n, a); }},
      {"\\dc",
       "\\dc[S+] [PATTERN]",
       "list conversions",
       true,
       {},
       [](S& s, A c, A n, A a) { return s.describeFamily(c, n, a); }},
      {"\\dC",
       "\\dC[+] [PATTERN]",
       "list casts",
       true,
       {},
       [](S& s, A c, A n, A a) { return s.describeFamily(c, n, a); }},
      {"\\dconfig",
       "\\dconfig[+] [PATTERN]",
       "list configuration parameters (the changed ones without PATTERN)",
       true,
       {},
       [](S& s, A c, A n, A a) { return s.describeFamily(c, n, a); }},
      {"\\dd",
       "\\dd[S] [PATTERN]",
       "show the descriptions of constraints, operator classes and families, rules, triggers",
       true,
       {},
       [](S& s, A c, A n, A a) { return s.describeFamily(c, n, a); }},
      {"\\ddp",
       "\\ddp [PATTERN]",
       "list default privileges",
       true,
       {},
       [](S& s, A c, A n, A a) { return s.describeFamily(c, n, a); }},
      {"\\dl",
       "\\dl[+]",
       "list large objects",
       true,
       {},
       [](S& s, A c, A n, A a) { return s.describeFamily(c, n, a); }},
      {"\\dL",
       "\\dL[S+] [PATTERN]",
       "list procedural languages",
       true,
       {},
       [](S& s, A c, A n, A a) { return s.describeFamily(c, n, a); }},
      {"\\dRp",
       "\\dRp[+] [PATTERN]",
       "list publications (+: each with its tables)",
       true,
       {},
       [](S& s, A c, A n, A a) { return s.describeFamily(c, n, a); }},
      {"\\dRs",
       "\\dRs[+] [PATTERN]",
       "list subscriptions",
       true,
       {},
       [](S& s, A c, A n, A a) { return s.describeFamily(c, n, a); }},
      {"\\dy",
       "\\dy[+] [PATTERN]",
       "list event triggers",
       true,
       {},
       [](S& s, A c, A n, A a) { return s.describeFamily(c, n, a); }},
      {"\\l",
       "\\l[+] [PATTERN]",
       "list databases",
       true,
       {},
       [](S& s, A c, A n, A a) { return s.describeFamily(c, n, a); }},
      {"\\z",
       "\\z [PATTERN]",
       "list table, view and sequence access privileges (\\dp too)",
       true,
       {},
       [](S& s, A c, A n, A a) { return s.describeFamily(c, n, a); }},
      {"\\sf",
       "\\sf[+] FUNCNAME",
       "show a function's definition",
       true,
       {},
       [](S& s, A c, A n, A a) { return s.describeFamily(c, n, a); }},
      {"\\sv",
       "\\sv[+] VIEWNAME",
       "show a view's definition",
       true,
       {K::Table},
       [](S& s, A c, A n, A a) { return s.describeFamily(c, n, a); }},
      {"\\encoding",
       "\\encoding",
       "show the client encoding",
       true,
       {},
       [](S& s, A c, A, A a) { return s.clientEncoding(c, a); }},
      {"\\tables",
       "\\tables",
       "the plugin's table list",
       true,
       {},
       [](S& s, A c, A, A) { return s.tableList(c); }},
      {"\\fields",
       "\\fields TABLE",
       "the plugin's field schema of TABLE (name, type code and name, primary, not null, length)",
       true,
       {K::Table},
       [](S& s, A c, A, A a) { return s.describe(c, a, false); }},
      {"\\indexes",
       "\\indexes TABLE",
       "the plugin's index list: the indexes owned by the owner of TABLE",
       true,
       {K::Table},
       [](S& s, A c, A, A a) { return s.describe(c, a, true); }},
      {"\\types",
       "\\types",
       "the types the engine supports",
       true,
       {},
       [](S& s, A c, A, A) { return s.typeList(c); }},
      {"\\exec",
       "\\exec SQL",
       "run SQL through the execute callback, without a result",
       true,
       {K::Sql},
       [](S& s, A c, A, A a) {
         // Refused here so that no empty text is sent. The `true` below makes runSqlText() use the
         // execute callback, which leaves tags and errors to read but no rows.
         if (a.empty()) return refused(c, "\\exec needs SQL to run");
         return s.runSql(c, a, true);
       }},
      {"\\insert",
       "\\insert TABLE col:type=value ...",
       "insert one record without SQL (\\N: no value)",
       true,
       {K::Insert},
       [](S& s, A c, A, A a) { return s.insert(c, a); }},
      {"\\edit",
       "\\edit ROW col=value ...",
       "change row ROW (from 0) of the last result and write it back",
       true,
       {K::Edit},
       [](S& s, A c, A, A a) { return s.edit(c, a); }},
      {"\\datasource",
       "\\datasource new|list|open NAME",
       "store, list or reopen a data source",
       false,
       {K::Words, "new list open:{datasource}"},
       [](S& s, A c, A, A a) { return s.dataSource(c, a); }},
      {"\\c",
       "\\c [DB [USER [HOST [PORT]]]]",
       "connect anew (\"-\" or nothing keeps a value)",
       false,
       {},
       [](S& s, A c, A, A a) { return s.reconnect(c, a); }},
      {"\\conninfo",
       "\\conninfo",
       "show how this session is connected",
       true,
       {},
       [](S& s, A c, A, A) { return s.conninfo(c); }},
      {"\\i",
       "\\i FILE",
       "run the commands in FILE",
       false,
       {},
       [](S& s, A c, A n, A a) { return s.fileCommand(c, n, a); }},
      {"\\ir",
       "\\ir FILE",
       "run the commands in FILE, found beside the file being run",
       false,
       {},
       [](S& s, A c, A n, A a) { return s.fileCommand(c, n, a); }},
      {"\\include",
       "\\include FILE",
       "as \\i",
       false,
       {},
       [](S& s, A c, A n, A a) { return s.fileCommand(c, n, a); }},
      {"\\include_relative",
       "\\include_relative FILE",
       "as \\ir",
       false,
       {},
       [](S& s, A c, A n, A a) { return s.fileCommand(c, n, a); }},
      {"\\!",
       "\\! [COMMAND]",
       "run COMMAND (or a shell) with the rest of the line as written",
       false,
       {},
       [](S& s, A c, A n, A a) { return s.systemCommand(c, n, a); }},
      {"\\cd",
       "\\cd [FOLDER]",
       "change the working folder (home without one)",
       false,
       {},
       [](S& s, A c, A n, A a) { return s.systemCommand(c, n, a); }},
      {"\\setenv",
       "\\setenv NAME [VALUE]",
       "set or unset an environment variable",
       false,
       {},
       [](S& s, A c, A n, A a) { return s.systemCommand(c, n, a); }},
      {"\\getenv",
       "\\getenv VARIABLE NAME",
       "set VARIABLE to the environment variable NAME",
       false,
       {},
       [](S& s, A c, A n, A a) { return s.systemCommand(c, n, a); }},
      {"\\o",
       "\\o [FILE|\\|COMMAND]",
       "send results to FILE (to standard output without one)",
       false,
       {},
       [](S& s, A c, A n, A a) { return s.fileCommand(c, n, a); }},
      {"\\set",
       "\\set [NAME [VALUE...]]",
       "set a variable, used as :NAME, :'NAME' or :\"NAME\" (list them)",
       false,
       {},
       [](S& s, A c, A, A a) { return s.setVariable(c, a); }},
      {"\\copy",
       "\\copy TABLE [(COLUMNS)]|(QUERY) FROM|TO FILE|STDIN|STDOUT|PSTDIN|PSTDOUT [OPTIONS]",
       "copy rows between a table or query and a file or stream on this side",
       true,
       {K::Table},
       [](S& s, A c, A, A a) { return s.copyMeta(c, a); }},
      {"\\restrict",
       "\\restrict KEY",
       "run no meta-command but \\unrestrict KEY until then",
       false,
       {},
       [](S& s, A c, A n, A a) { return s.restrictCommands(c, n, a); }},
      {"\\unrestrict",
       "\\unrestrict KEY",
       "end \\restrict KEY",
       false,
       {},
       [](S& s, A c, A n, A a) { return s.restrictCommands(c, n, a); }},
      {"\\echo",
       "\\echo [-n] TEXT...",
       "write the words to standard output (-n: no line end)",
       false,
       {},
       [](S&, A c, A n, A a) { return echoed(c, n, a); }},
      {"\\qecho",
       "\\qecho [-n] TEXT...",
       "write the words where query results go (\\o)",
       false,
       {},
       [](S&, A c, A n, A a) { return echoed(c, n, a); }},
      {"\\warn",
       "\\warn [-n] TEXT...",
       "write the words to standard error",
       false,
       {},
       [](S&, A c, A n, A a) { return echoed(c, n, a); }},
      {"\\errverbose",
       "\\errverbose",
       "show the last server error again with every field",
       false,
       {},
       [](S& s, A c, A, A) { return s.errorVerbose(c); }},
      {"\\unset",
       "\\unset NAME",
       "remove a variable",
       false,
       {},
       [](S& s, A c, A, A a) { return s.unsetVariable(c, a); }},
      {"\\timing",
       "\\timing [on|off]",
       "show how long each command took",
       false,
       {K::Words, "on off"},
       [](S& s, A c, A n, A a) { return s.setting(c, n, a); }},
      {"\\x",
       "\\x [on|off|auto]",
       "expanded display: one line per column (auto: where too wide)",
       false,
       {K::Words, "on off auto"},
       [](S& s, A c, A n, A a) { return s.setting(c, n, a); }},
      {"\\t",
       "\\t [on|off]",
       "rows only, without header and footer",
       false,
       {K::Words, "on off"},
       [](S& s, A c, A n, A a) { return s.setting(c, n, a); }},
      {"\\pset",
       "\\pset [NAME [VALUE]]",
       "print settings as psql's (format, border, title, footer, null, fieldsep, ...)",
       false,
       {K::Words,
        "format:aligned|unaligned|csv|wrapped|json|html|asciidoc|latex|latex-longtable|troff-ms "
        "border:0|1|2 title tableattr footer:on|off null "
        "fieldsep fieldsep_zero recordsep recordsep_zero csv_fieldsep columns "
        "expanded:on|off|auto linestyle:ascii|old-ascii|unicode numericlocale:on|off "
        "pager:on|off|always pager_min_lines tuples_only:on|off "
        "unicode_border_linestyle:single|double unicode_column_linestyle:single|double "
        "unicode_header_linestyle:single|double"},
       [](S& s, A c, A n, A a) { return s.printSetting(c, n, a); }},
      {"\\a",
       "\\a",
       "aligned and unaligned output in turn",
       false,
       {},
       [](S& s, A c, A n, A a) { return s.printSetting(c, n, a); }},
      {"\\C",
       "\\C [TITLE]",
       "the title over each table (none: no title)",
       false,
       {},
       [](S& s, A c, A n, A a) { return s.printSetting(c, n, a); }},
      {"\\H",
       "\\H",
       "HTML and aligned output in turn",
       false,
       {},
       [](S& s, A c, A n, A a) { return s.printSetting(c, n, a); }},
      {"\\T",
       "\\T [ATTRIBUTES]",
       "the HTML table tag's attributes (none: unset)",
       false,
       {},
       [](S& s, A c, A n, A a) { return s.printSetting(c, n, a); }},
      {"\\?",
       "\\?",
       "list the meta-commands",
       false,
       {},
       [](S&, A c, A, A) {
         Outcome outcome;
         outcome.command = c;
         // helpLines() reads this same table. That works because the function runs only when \? is
         // typed, after the table has been built.
         outcome.status = helpLines();
         return outcome;
       }},
      {"\\q",
       "\\q",
       "leave pgshell",
       false,
       {},
       [](S&, A c, A, A) {
         Outcome outcome;
         outcome.command = c;
         // \q closes nothing here: it only marks the outcome, and the caller acts on it.
         outcome.quit = true;
         return outcome;
       }},
  };
  return table;
}

std::vector<std::string> Session::helpLines() {
  // Two passes: the first finds the longest usage, the second pads each one to that width plus two
  // blanks, so the help texts line up. With a longest usage of 20 characters, "\a" is filled up to
  // 22. As the width is the maximum, resize() never cuts a usage.
  size_t width = 0;
  for (const MetaCommand& entry : metaCommands())
    width = std::max(width, std::string(entry.usage).size());
  std::vector<std::string> lines;
  for (const MetaCommand& entry : metaCommands()) {
    std::string usage = entry.usage;
    usage.resize(width + 2, ' ');
    lines.push_back(usage + entry.help);
  }
  return lines;
}

std::vector<CommandCompletion> Session::commandCompletions() {
  std::vector<CommandCompletion> commands;
  for (const MetaCommand& entry : metaCommands())
    commands.push_back({entry.name, entry.completion});
  return commands;
}

// Gives the spellings in the table only. Others that runMeta() accepts through
// describeRequestOf(), such as \dt+ or \dtiS+, are not among them.
std::vector<std::string> Session::metaCommandNames() {
  std::vector<std::string> names;
  for (const MetaCommand& entry : metaCommands()) names.emplace_back(entry.name);
  return names;
}

// Only the dialog behind "\datasource new" asks the user something. The test looks at the first
// three characters of the arguments, so nothing has to be split, and empty arguments simply do not
// match.
bool Session::asksQuestions(const std::string& command) {
  auto [name, args] = metaNameOf(command);
  return name == "\\datasource" && args.substr(0, 3) == "new";
}

// A name that is not in the table counts as needing a connection. That covers SQL, whose name is
// empty, and the describe family's other spellings. It also means that an unknown command typed
// without a connection is answered with the "not connected" message, not with "invalid command".
bool Session::worksWithoutConnection(const std::string& command) {
  std::string name = metaNameOf(command).first;
  for (const MetaCommand& entry : metaCommands()) {
    if (name == entry.name) return !entry.needsConnection;
  }
  return false;
}

// A variable that is not set is off, one set to an empty value is on, and a value that
// readBoolean() does not know is off.
bool Session::variableIsOn(const std::string& name) const {
  auto found = variables_.find(name);
  if (found == variables_.end()) return false;
  return found->second.empty() || readBoolean(found->second).value_or(false);
}

// The variable scan must know where a literal ends, and that depends on whether a backslash
// escapes in a plain one. In 'a\' :x the literal ends at the second quote under the standard rule,
// so :x is a variable; under the backslash rule the literal goes on and :x is part of it.
pgsql::PlainLiterals Session::plainLiterals() const {
  return database_.stringLiterals() == pghost::StringLiterals::backslash
             ? pgsql::PlainLiterals::Backslash
             : pgsql::PlainLiterals::Standard;
}

namespace {
// psql's VERBOSITY and SHOW_CONTEXT; an unknown value reads as the default.
template <class T>
T settingOf(const Variables& variables, const char* name, T fallback,
            std::initializer_list<std::pair<const char*, T>> values) {
  // The words are compared without regard to letter case, so "TERSE" works as "terse" does.
  auto found = variables.find(name);
  if (found == variables.end()) return fallback;
  for (const auto& [word, value] : values)
    if (equalsNoCase(found->second, word)) return value;
  return fallback;
}
}  // namespace

// The way of each command: reset what belongs to the previous one, read the display variables, run
// backquotes, fill in variables, check the connection, then go to runMeta() for a backslash
// command or to runSqlText() for SQL. The text comes by value so that a long statement can be
// moved along instead of copied. Without `withVariables` neither backquotes nor variables are
// replaced.
Outcome Session::run(std::string typed, bool withVariables) {
  // These three belong to one command. The cached table names may be outdated by what it creates
  // or drops. A leftover sent_ would make engineOutcome() speak of an earlier statement when the
  // link breaks during a command that sends no SQL text.
  tableNameCache_.reset();
  sqlTail_.clear();
  sent_ = SentText{};
  using V = pghost::Verbosity;
  using C = pghost::ShowContext;
  // Read again for each command, because a \set may have changed them since. The notice callback
  // uses the same two settings while the statement runs.
  display_.verbosity = settingOf(variables_, "VERBOSITY", V::Default,
                                 {{"default", V::Default},
                                  {"terse", V::Terse},
                                  {"verbose", V::Verbose},
                                  {"sqlstate", V::Sqlstate}});
  display_.showContext =
      settingOf(variables_, "SHOW_CONTEXT", C::Errors,
                {{"never", C::Never}, {"errors", C::Errors}, {"always", C::Always}});
  // A copy only where a variable may stand: a statement of a script can be
  // hundreds of megabytes. \insert's col:type would read as variables: it
  // is left as typed.
  std::string interpolated;
  // Taken from the text as typed, before any replacement, since it decides how values are filled
  // in. Whether the command is a meta-command or SQL is decided further down, on the text after
  // the replacement.
  const std::string metaName = metaNameOf(typed).first;
  // A meta-command's words take each value as one word; SQL (\exec, \copy) as text.
  const bool asArguments =
      !metaName.empty() && metaName != "\\exec" && metaName != "\\copy" && metaName != "\\edit";
  // \insert's col:type would read as variables, and \! takes its line as written.
  const bool keptAsTyped = metaName == "\\insert" || metaName == "\\!";
  // `COMMAND` in a meta-command's words runs first, as psql runs it.
  std::string backquoteError;
  if (withVariables && asArguments && !keptAsTyped && hasBackquotes(typed)) {
    // A backquoted command that fails does not stop the meta-command: the expanded text still
    // runs, and the error is put in front of the outcome's log lines at the end.
    BackquoteResult expanded = expandBackquotes(typed, variables_, shellCommandOutput);
    typed = std::move(expanded.text);
    backquoteError = std::move(expanded.error);
  }
  // Has to come before fillsVariables() and interpolate(), or the first command to name one of the
  // server's variables would find it unset.
  if (withVariables && !keptAsTyped) knowServerVariablesFor(typed);
  // The cheap tests stand first. A text without a colon, or one kept as typed, never reaches the
  // full scan of fillsVariables(), which matters for very long statements.
  bool mayHoldVariables = withVariables && typed.find(':') != std::string::npos && !keptAsTyped &&
                          fillsVariables(typed, variables_, plainLiterals(), asArguments);
  if (mayHoldVariables) {
    interpolated = interpolate(typed, variables_, plainLiterals(), asArguments);
    // Gives the memory of the typed text back before the statement runs; clear() could keep the
    // buffer. From here on `command` refers to the interpolated text, so `typed` is not read
    // again.
    std::string().swap(typed);
  }
  std::string& command = mayHoldVariables ? interpolated : typed;
  // Checked on the text after replacement and before anything is sent, so that the code below can
  // count on a connection for whatever needs one.
  if (!database_ && !worksWithoutConnection(command)) {
    Outcome outcome = refused(command, "You are currently not connected to a database.");
    outcome.clientError = outcome.errorMessage;
    return outcome;
  }
  std::string_view text = trim(command);
  if (!text.empty() && text[0] == '\\') {
    Outcome outcome = runMeta(command);
    if (!backquoteError.empty())
      outcome.logLines.insert(outcome.logLines.begin(), {"error", backquoteError});
    return outcome;
  }
  // JSON shows the command as typed; otherwise the text itself becomes the
  // engine's, with no copy of it beside.
  if (display_.format == OutputFormat::Json) {
    // JSON output needs the command beside the engine's text, so this way pays for a copy:
    // runSql() makes the engine's text out of `command` and leaves `command` whole.
    sqlTail_ = sqlTail(command);
    return runSql(command, command, false);
  }
  std::string sql = std::move(command);
  // The tail must be taken before keepSqlForEngine() changes the text in place. noteServerWords()
  // puts it back behind the sent text when a message points to a position.
  sqlTail_ = sqlTail(sql);
  keepSqlForEngine(sql);
  return runSqlText(std::string(), std::move(sql), false);
}

// Turns what the last engine call left behind into an outcome: code, message, notices, tags and
// the server's fields. It reads the state of database_, so it has to run before another call on
// database_ replaces that state.
Outcome Session::engineOutcome(const std::string& command) const {
  Outcome outcome;
  // Only JSON shows the command; a statement of a script can be hundreds of megabytes.
  if (display_.format == OutputFormat::Json) outcome.command = command;
  outcome.errorCode = database_.errorCode();
  std::string message = database_.errorMessage();
  // The engine only sees a link that broke; say why when it was the read timeout.
  if (outcome.errorCode == pghost::errorCodeBackendClosed && runtime_.readTimedOut()) {
    while (!message.empty() && message.back() == '\n') message.pop_back();
    // The cast cuts to whole seconds: a limit of 1500 ms is shown as 1 s.
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(runtime_.readTimeout()).count();
    message += "\nthe server sent nothing for " + std::to_string(seconds) +
               " s (--read-timeout), so the connection was closed; \\c reconnects";
  }
  // The text went out and the link broke before its answer: what it did is
  // known only inside a transaction (the server rolls that back), and an
  // edit always runs inside one.
  if (outcome.errorCode == pghost::errorCodeBackendClosed && database_.error().outcomeUnknown) {
    // A lost COMMIT or END is doubtful even inside a transaction, because the server may have
    // finished it. Another statement is doubtful only outside one: a lost "update" gets the note
    // there, but none inside a block, which the server rolls back. BEGIN and START change no data,
    // and an empty word means that no statement was recorded.
    const std::string& word = sent_.word;
    while (!message.empty() && message.back() == '\n') message.pop_back();
    if (word == "commit" || word == "end") {
      message +=
          "\nthe connection was lost before the server answered COMMIT; it may or may not "
          "have been committed";
    } else if (!sent_.inTransaction && !word.empty() && word != "begin" && word != "start") {
      message +=
          "\nthe connection was lost before the server answered; the statement may or may "
          "not have been committed";
    }
  }
  // With code zero and no text errorMessage stays unset. With noticeCode it can hold a text while
  // the outcome is still ok, so `ok` is the field that tells success from failure, not the
  // presence of a message.
  if (outcome.errorCode != 0 || !message.empty()) outcome.errorMessage = message;
  outcome.ok = isOk(outcome.errorCode);
  outcome.notices = database_.notices();
  // With a sink the notices were passed on as they arrived; this tells whoever prints the outcome
  // that they have already been shown.
  outcome.noticesShown = static_cast<bool>(noticeSink_);
  outcome.tags = database_.commandTags();
  if (!outcome.ok) {
    // An empty severity marks an error that did not come from the server, such as a broken link.
    // Then only the code and the message are given, and serverError stays unset. The cast moves
    // just the Diagnostic part out of the engine's error.
    pghost::Error error = database_.error();
    if (!error.severity.empty())
      outcome.serverError = static_cast<pghost::Diagnostic&&>(std::move(error));
  }
  return outcome;
}

// Makes an outcome of a cursor: an error, a status line, or a table whose rows are read as they
// are shown. With `rememberSql` the psql variables are set too, and a SELECT becomes the last
// result for \edit. Its text is then moved out, so the caller must not read that string
// afterwards.
Outcome Session::cursorOutcome(const std::string& command,
                               std::unique_ptr<pghost::RecordSet> records, std::string* rememberSql,
                               bool textRows) {
  Outcome outcome = engineOutcome(command);
  // Comes before the text can move into last_ below, because a message with a position needs a
  // copy of it.
  if (rememberSql != nullptr) noteServerWords(outcome, *rememberSql);
  // A query the server stopped (a cancel, an error after some rows) shows
  // its error alone, as a failed query does.
  if (!outcome.ok) return outcome;
  if (!records) {
    // A statement without rows that drew a notice comes back without a cursor.
    addCommandStatus(outcome);
    return outcome;
  }
  // One fingerprint for each row. The vector is shared between the row stream and last_, and
  // edit() takes its size as the number of rows shown and its values as proof that a row is still
  // the same.
  std::shared_ptr<std::vector<uint64_t>> prints;
  const bool remember = rememberSql != nullptr && isSelectText(*rememberSql) && remembersResults_;
  if (remember) prints = std::make_shared<std::vector<uint64_t>>();
  // The table to print and last_ share the record set, so its rows outlive the printing and \edit
  // can go back to them.
  std::shared_ptr<pghost::RecordSet> held(std::move(records));
  ResultTable table = streamTable(held, hooks_, textRows, prints);
  // Has to come before `table` is moved into the outcome, since it copies the columns. A statement
  // that is not remembered leaves the previous last result in place. textRows is kept so that
  // edit() reads the cells in the same form.
  if (remember && !table.columns.empty())
    last_ = LastResult{std::move(*rememberSql), table.columns, prints, std::move(held), textRows};
  // A table is shown when there are columns, or when the tag says that rows came without any, as
  // for "select;". CREATE TABLE AS has such a tag too, but storesRows is set for it, so "SELECT 5"
  // is shown there as a plain status line.
  if (!table.columns.empty() || (tagOfRows(outcome.tags) && !sent_.storesRows)) {
    outcome.table = std::move(table);
    if (!outcome.tags.empty() && tagAfterRows(outcome.tags.back()))
      outcome.status.push_back(outcome.tags.back());
  } else {
    addCommandStatus(outcome);
  }
  return outcome;
}

// For callers that need the command kept beside the SQL; sqlForEngine() makes the separate text
// that is sent.
Outcome Session::runSql(const std::string& command, const std::string& text, bool throughExecute) {
  return runSqlText(command, sqlForEngine(text), throughExecute);
}

// Sends one text by the first way that fits: the execute callback when asked for, the COPY
// exchange, a cursor if runByCursor() takes it, else a plain select. `sql` comes by value because
// it may end up in the last result.
Outcome Session::runSqlText(const std::string& command, std::string sql, bool throughExecute) {
  // Read first: the text may move into the last result below.
  sent_ = SentText{firstWordLowered(sql), transactionOpen_, storesRowsInTable(sql)};
  // Must follow the line above: sent_ keeps whether a transaction was open before this statement.
  // For a BEGIN outside a block sent_.inTransaction is false while transactionOpen_ becomes true
  // here; for a COMMIT it is the other way round.
  noteTransactionWords(sql);
  if (throughExecute) {
    static_cast<void>(database_.execute(sql));  // the outcome is read from the engine
    Outcome outcome = executedOutcome(command, sql);
    noteTransactionOutcome(sql, outcome.ok);
    return outcome;
  }
  // COPY is sorted out before the cursor and the select, because its data travels as a stream of
  // its own and not as the rows of a result.
  if (const CopyWay way = copyWayOf(sql); way != CopyWay::None) {
    Outcome outcome = runCopy(command, sql, way, CopyEnd::CommandStream, std::string());
    noteTransactionOutcome(sql, outcome.ok);
    return outcome;
  }
  if (std::optional<Outcome> fetched = runByCursor(command, sql)) return std::move(*fetched);
  // Worked out before the text can be moved away. It tells the row reader in which form the values
  // arrive.
  const bool textRows = !mayGiveBinaryRows(sql);
  std::unique_ptr<pghost::RecordSet> records = database_.select(sql);
  // The words are read before the text may move into the last result.
  const std::string words = sql.substr(0, 64);
  Outcome outcome = cursorOutcome(command, std::move(records), &sql, textRows);
  noteTransactionOutcome(words, outcome.ok);
  return outcome;
}

// The second half of the transaction bookkeeping, done once the result is known. COMMIT and
// ROLLBACK clear the failed state whatever their result. Another statement that fails marks the
// transaction as failed only if one is open. For example, an error after BEGIN sets the flag, and
// a ROLLBACK TO that succeeds clears it while the transaction stays open.
void Session::noteTransactionOutcome(const std::string& sql, bool ok) {
  const TransactionEffect effect = transactionEffect(sql);
  if (effect == TransactionEffect::Ends || effect == TransactionEffect::Chains) {
    transactionFailed_ = false;
    return;
  }
  if (ok && firstWordLowered(sql) == "rollback") transactionFailed_ = false;  // ROLLBACK TO
  if (!ok && transactionOpen_) transactionFailed_ = true;
}

// Runs a statement of pgshell's own. It keeps the transaction flags right but skips
// noteServerWords() and cursorOutcome(), so the user's ERROR, SQLSTATE and ROW_COUNT and the last
// result are not disturbed. Without a connection it answers false.
bool Session::runHidden(const std::string& sql) {
  if (!database_) return false;
  noteTransactionWords(sql);
  static_cast<void>(database_.execute(sql));
  const bool ok = isOk(database_.errorCode());
  noteTransactionOutcome(sql, ok);
  return ok;
}

// The first column of the first row of a query of pgshell's own. It gives nullopt without a
// connection, when the query fails, or when no row comes. In a failed transaction it does not ask,
// because the server would refuse the query.
std::optional<std::string> Session::hiddenValue(const std::string& sql) {
  if (!database_ || transactionFailed_) return std::nullopt;
  std::unique_ptr<pghost::RecordSet> records = database_.select(sql);
  if (!records || !records->next()) return std::nullopt;
  return records->value(0).toString();
}

Outcome Session::executedOutcome(const std::string& command, const std::string& sql) {
  Outcome outcome = engineOutcome(command);
  noteServerWords(outcome, sql);
  if (outcome.ok) addCommandStatus(outcome);
  return outcome;
}

// Records what the server said about one statement: the text its positions refer to, the variables
// psql sets, and the error for \errverbose. Both the cursor way and the execute way come through
// here.
void Session::noteServerWords(Outcome& outcome, const std::string& sql) {
  const pghost::Error error = database_.error();
  bool positioned = outcome.serverError && outcome.serverError->position > 0;
  for (const pghost::Diagnostic& n : outcome.notices) positioned = positioned || n.position > 0;
  // The text is copied only when the error or a notice points into it, since a statement can be
  // very long. The tail cut off before sending is added again, so that the line shown around the
  // position is complete.
  if (positioned) outcome.positionText = sql + sqlTail_;
  // The variables psql sets after every query.
  if (outcome.ok) {
    // A success leaves the two LAST_ERROR variables alone, so they go on naming the most recent
    // failure. A statement without a row count sets ROW_COUNT to 0.
    variables_["ERROR"] = "false";
    variables_["SQLSTATE"] = "00000";
    std::optional<int64_t> rows = database_.affectedRows();
    variables_["ROW_COUNT"] = std::to_string(rows.value_or(0));
  } else {
    // An error without a severity is not the server's, so it has no separate message field and its
    // whole text is used.
    const std::string& message = error.severity.empty() ? error.text : error.message;
    variables_["ERROR"] = "true";
    variables_["SQLSTATE"] = error.sqlstate;
    variables_["ROW_COUNT"] = "0";
    variables_["LAST_ERROR_MESSAGE"] = std::string(withoutLineEnd(message));
    variables_["LAST_ERROR_SQLSTATE"] = error.sqlstate;
    // Only an error from the server is kept, so a broken link does not replace the one \errverbose
    // shows. positionText must have been set above by now, as it is stored along with the error.
    if (outcome.serverError) lastError_.emplace(*outcome.serverError, outcome.positionText);
  }
}

Outcome Session::errorVerbose(const std::string& command) {
  Outcome outcome;
  outcome.command = command;
  if (!lastError_) {
    outcome.status.push_back("There is no previous error.");
    return outcome;
  }
  // Every field, on standard error as psql shows it; not a failure of its own.
  // psql writes it as its own message: "FILE:LINE: error: ERROR:  ..." in a file.
  outcome.shownAsMessage = true;
  // Shown with every field and the context whatever VERBOSITY and SHOW_CONTEXT say; those apply to
  // the errors as they happen.
  outcome.shownText =
      pghost::diagnosticText(lastError_->first, lastError_->second, pghost::Verbosity::Verbose,
                             pghost::ShowContext::Always);
  return outcome;
}

// The sink is kept in the session as well as installed, because the callback belongs to one
// Database object: after a new connection installNoticeSink() has to put it on the new object. An
// empty sink takes the callback away.
void Session::setNoticeSink(std::function<void(std::string_view)> sink) {
  noticeSink_ = std::move(sink);
  installNoticeSink();
}

void Session::installNoticeSink() {
  if (!database_) return;
  if (!noticeSink_) {
    database_.setNoticeCallback(nullptr);
    return;
  }
  // display_ is read when a notice arrives, so the verbosity run() set for the current command
  // applies. The lambda holds `this`, so the session must stay where it is for as long as the
  // callback is installed.
  database_.setNoticeCallback([this](const pghost::Diagnostic& notice) {
    if (noticeSink_) {
      noticeSink_(terminalText(
          pghost::diagnosticText(notice, "", display_.verbosity, display_.showContext, false)));
    }
  });
}

// The first half of the transaction bookkeeping: it goes by the words of the statement alone and
// runs before it is sent. noteTransactionOutcome() follows when the result is known.
void Session::noteTransactionWords(const std::string& sql) {
  switch (transactionEffect(sql)) {
    case TransactionEffect::Opens:
      transactionOpen_ = true;
      break;
    case TransactionEffect::Ends:
      transactionOpen_ = false;
      break;
    case TransactionEffect::Chains:  // COMMIT AND CHAIN: a new one opens at once
      transactionOpen_ = true;
      break;
    case TransactionEffect::None:
      break;
  }
}

Outcome Session::runMeta(const std::string& command) {
  auto [name, args] = splitMeta(command);
  // A dump file's \restrict: nothing it holds may run a meta-command of its own.
  if (restrictKey_ && name != "\\unrestrict")
    return refused(command, "backslash commands are restricted; only \\unrestrict is allowed");
  // Only an exact name matches: \dt is found here, while \dt+ goes on to the describe test below.
  // That test passes empty arguments, as just the spelling of the name is in question. A name that
  // neither knows ends in invalidCommand().
  for (const MetaCommand& entry : metaCommands()) {
    if (name == entry.name) return entry.run(*this, command, name, args);
  }
  // The describe family's other spellings: \dt+, \dS, \dtiS+ ...
  if (describeRequestOf(command, name, "")) return describeFamily(command, name, args);
  return invalidCommand(command, name);
}

Outcome Session::tableList(const std::string& command) {
  return cursorOutcome(command, database_.tableList());
}

// Shows the fields or the indexes of one table through the engine's own lists, without SQL from
// the user. For fields shown as aligned or unaligned text it slips a column with the type's name
// into the cursor's rows.
Outcome Session::describe(const std::string& command, const std::string& args, bool indexes) {
  SplitResult split = splitArguments(args, Quotes::Escapes);
  if (!split.error.empty()) return refused(command, split.error);
  const char* name = indexes ? "\\indexes" : "\\fields";
  if (split.arguments.size() != 1)
    return refused(command, std::string(name) + " needs one table name");
  const std::string& table = split.arguments[0].text;
  if (indexes) return cursorOutcome(command, database_.indexList(table));
  Outcome outcome = cursorOutcome(command, database_.fieldSchema(table));
  bool forPerson =
      display_.format == OutputFormat::Aligned || display_.format == OutputFormat::Unaligned;
  if (forPerson && outcome.table && outcome.table->source && outcome.table->columns.size() >= 2) {
    // The type's name beside its code, as a person reads it; CSV and JSON
    // keep the cursor's columns as they are.
    ResultTable& shown = *outcome.table;
    // The third place, right after the type code. The check above for two columns makes this
    // position valid, and the row source below must insert its cell at the same place, or headers
    // and values would no longer match.
    shown.columns.insert(shown.columns.begin() + 2, Column{"TypeName", std::nullopt});
    // The wrapper shares the original source and so keeps it, and what it reads from, alive for as
    // long as the table is shown.
    std::shared_ptr<RowSource> inner = shown.source;
    auto named = std::make_shared<RowSource>();
    // A plain pointer on purpose: if the function held a shared pointer to the source it is stored
    // in, the two would keep each other alive and never be freed. It is valid whenever the
    // function runs, because the function is a member of that source.
    RowSource* self = named.get();
    named->next = [inner, self](std::vector<Cell>& row) {
      // The end of the rows and an abandoned read both answer false. Copying the flag lets whoever
      // prints the table tell a display that was stopped from one that is complete.
      if (!inner->next(row)) {
        self->abandoned = inner->abandoned;
        return false;
      }
      std::string name;
      // The code is looked up only when the second cell is a number. A code without a known name
      // gives a null cell rather than an empty text.
      if (row.size() >= 2 && row[1].kind == Cell::Kind::Number) {
        name = fieldTypeName(static_cast<int32_t>(std::strtol(row[1].text.c_str(), nullptr, 10)));
      }
      row.insert(row.begin() + 2, name.empty() ? Cell::null() : Cell::textValue(name));
      return true;
    };
    shown.source = std::move(named);
  }
  return outcome;
}

Outcome Session::typeList(const std::string& command) {
  Outcome outcome;
  outcome.command = command;
  ResultTable table;
  // No cursor stands behind this list, so its columns have no type.
  table.columns = {Column{"code", std::nullopt}, Column{"name", std::nullopt}};
  // The rows are put into the table at once instead of behind a row source, as there is no record
  // set to read from while printing.
  for (const pghost::TypeInfo& type : database_.typeList()) {
    table.rows.push_back({Cell::number(std::to_string(type.code)), Cell::textValue(type.name)});
  }
  outcome.table = std::move(table);
  return outcome;
}

// Adds one record through the engine's insert call. Each assignment is parsed before that call, so
// a mistake in the last one leaves the table untouched.
Outcome Session::insert(const std::string& command, const std::string& args) {
  SplitResult split = splitArguments(args);
  if (!split.error.empty()) return refused(command, "\\insert: " + split.error);
  if (split.arguments.size() < 2) {
    return refused(command, "\\insert needs a table and at least one col:type=value");
  }
  // What will be sent: "\insert t a=1 b=\N" leaves one field, a, with the value 1 and the text
  // type; b is skipped.
  std::vector<pghost::Field> fields;
  for (size_t i = 1; i < split.arguments.size(); ++i) {
    AssignmentResult parsed = parseAssignment(split.arguments[i], true);
    if (!parsed.error.empty()) return refused(command, "\\insert: " + parsed.error);
    // The engine writes a field without a value as the empty text, which
    // is not what \N asks for: such a column is left out of the INSERT, so
    // the server gives it no value (or the column's default).
    if (!parsed.assignment.value) continue;
    pghost::Field field;
    field.name = parsed.assignment.name;
    field.value = parsed.assignment.value;
    // A column written without a type goes as text; the server converts it.
    field.typeCode = pghost::fieldTypeText;
    if (!parsed.assignment.type.empty()) {
      // A type that is not known is refused with the list of those that are, rather than sent as
      // text, so a misspelled type does not go unnoticed.
      std::optional<int32_t> code = fieldTypeForName(parsed.assignment.type);
      if (!code) {
        std::string known;
        for (const std::string& typeName : fieldTypeNames())
          known += (known.empty() ? "" : ", ") + typeName;
        return refused(command, "\\insert: unknown type \"" + parsed.assignment.type +
                                    "\"; the types are " + known);
      }
      field.typeCode = *code;
    }
    fields.push_back(std::move(field));
  }
  // Reached when each column was given as \N: all of them were skipped, and there is nothing left
  // to insert.
  if (fields.empty())
    return refused(command, "\\insert needs at least one column with a value (not \\N)");
  const std::string& table = split.arguments[0].text;
  // Set by hand, because this way does not pass through runSqlText(). Without it engineOutcome()
  // could not say that the record may have been committed when the link breaks outside a
  // transaction.
  sent_ = SentText{"insert", transactionOpen_};
  database_.insertRecord(table, fields);
  Outcome outcome = engineOutcome(command);
  if (outcome.ok) outcome.status.push_back("Inserted one record into " + table + ".");
  return outcome;
}

// Writes new values into a row of the last SELECT. The checks run from cheap to costly: the words,
// the last result, the row number, the single table, the column names, then the held row itself.
// Nothing is changed before updateRow(), so each refusal up to there leaves the data and the
// transaction alone.
Outcome Session::edit(const std::string& command, const std::string& args) {
  SplitResult split = splitArguments(args);
  if (!split.error.empty()) return refused(command, "\\edit: " + split.error);
  if (split.arguments.size() < 2)
    return refused(command, "\\edit needs a row number and at least one col=value");
  if (!last_)
    return refused(command, "\\edit changes a row of the last SELECT result; there is none yet");
  // Rows are counted from 0 and only those already shown can be named: after three rows 0, 1 and 2
  // are valid, and "3" is refused with "(0 to 2)".
  std::optional<int64_t> row = parseRowNumber(split.arguments[0].text);
  const LastResult& shown = *last_;
  const int64_t shownRows = static_cast<int64_t>(shown.rowPrints->size());
  if (!row || *row >= shownRows) {
    return refused(command, "\\edit: row \"" + split.arguments[0].text +
                                "\" is not a row of the last result (0 to " +
                                std::to_string(shownRows - 1) + ")");
  }
  // Works from the text of the query: the row can be written back only if its rows are those of
  // one table. `why` explains to the user what stands against it.
  const pgsql::SelectTable found = pgsql::selectTable(last_->sql);
  if (!found.found) {
    return refused(command, "\\edit: the last result is not the rows of one table (" + found.why +
                                "); only a plain \"select ... from TABLE\" can be edited");
  }
  // Used in the messages below only; the update itself goes through the held record set.
  const std::string* table = &found.name;

  std::vector<pghost::Change> changes;
  for (size_t i = 1; i < split.arguments.size(); ++i) {
    AssignmentResult parsed = parseAssignment(split.arguments[i], false);
    if (!parsed.error.empty()) return refused(command, "\\edit: " + parsed.error);
    const std::string& name = parsed.assignment.name;
    // The exact name first; otherwise a single match ignoring letter case.
    std::optional<int32_t> column;
    // With columns "Id" and "ID", the name "ID" matches exactly, which sets the count back to 1
    // and ends the search. The name "id" matches both by letter case only, so the count reaches 2
    // and the edit is refused rather than made on a guess.
    int caseMatches = 0;
    for (size_t c = 0; c < shown.columns.size(); ++c) {
      if (shown.columns[c].name == name) {
        column = static_cast<int32_t>(c);
        caseMatches = 1;
        break;
      }
      if (equalsNoCase(shown.columns[c].name, name)) {
        if (caseMatches++ == 0) column = static_cast<int32_t>(c);
      }
    }
    if (!column || caseMatches != 1) {
      return refused(command, "\\edit: the last result has no column \"" + name + "\"");
    }
    changes.push_back(pghost::Change{*column, parsed.assignment.value});
  }

  // The rows shown are still held by their record set: the edit goes back to
  // the row the user named. Running the query again would repeat what it does
  // besides reading (nextval, functions that write) and could find other rows.
  pghost::RecordSet* fresh = shown.records.get();
  // The order of the tests matters: moveTo() is tried only on a record set that exists and is
  // open. It also moves the set to the row that the cells below are read from and that updateRow()
  // changes.
  if (fresh == nullptr || fresh->isClosed() || !fresh->moveTo(static_cast<int32_t>(*row))) {
    return refused(command,
                   "\\edit: the rows of the last result are no longer held (the connection "
                   "changed since); run the query again");
  }
  // The row read now is the row shown, or the edit would land on another.
  const CellReader cells(*fresh, shown.textRows);
  // The cells are read in the form the result was shown in (textRows). In another form the same
  // value could give another fingerprint, and a row that has not changed would be refused.
  std::vector<Cell> freshRow;
  for (int32_t c = 0; c < fresh->columnCount(); ++c) freshRow.push_back(cells.at(c));
  if (rowFingerprint(freshRow) != (*shown.rowPrints)[static_cast<size_t>(*row)]) {
    return refused(command, "\\edit: row " + split.arguments[0].text +
                                " of the held result is not the row shown; run the query again");
  }
  if (!fresh->updateRow(changes)) {
    Outcome outcome = engineOutcome(command);
    // A record set that cannot be updated may leave no error in the engine. Code zero would then
    // read as success, so the failure is set here and given a message of its own.
    outcome.ok = false;
    if (outcome.errorCode == 0) {
      outcome.errorCode = shellErrorCode;
      outcome.errorMessage = "this record set cannot be updated";
    }
    return outcome;
  }
  // A done edit leaves the transaction its "begin" opened; a failed one leaves
  // the transaction as it was (the engine rolls back what it opened).
  Outcome outcome = engineOutcome(command);
  // The engine sent this "begin" itself, so noteTransactionWords() never saw it; the flag has to
  // be set here.
  if (outcome.ok) transactionOpen_ = true;
  if (outcome.ok) {
    outcome.status.push_back("Row " + split.arguments[0].text + " updated in " + *table +
                             "; a transaction is open until COMMIT (or ROLLBACK).");
  } else if (outcome.errorCode == pghost::errorCodeEditRowCount) {
    // The engine's text ("update - N rows matched ...") holds the count.
    const std::string text = outcome.errorMessage.value_or("");
    const std::string prefix = "update - ";
    // Cuts the number out of the engine's text. In "update - 3 rows matched" the prefix takes 9
    // characters and " rows" starts at 10, so one character is taken: "3". A text with another
    // beginning falls back to general words.
    std::string count = text.rfind(prefix, 0) == 0
                            ? text.substr(prefix.size(), text.find(" rows") - prefix.size())
                            : "not exactly one";
    outcome.status.push_back("Nothing was changed: the values of row " + split.arguments[0].text +
                             " matched " + count + " rows of " + *table +
                             ", not one. The transaction is as it was before the edit.");
  } else if (outcome.errorCode != pghost::errorCodeBackendClosed) {
    // Not said after a lost connection, because then no transaction is left that could be as it
    // was before.
    outcome.status.push_back("Nothing was changed; the transaction is as it was before the edit.");
  }
  return outcome;
}

// Each form needs its exact number of words: new and list stand alone, open takes one name.
// Anything else, also no word at all, ends in the usage text.
Outcome Session::dataSource(const std::string& command, const std::string& args) {
  SplitResult split = splitArguments(args, Quotes::Escapes);
  if (!split.error.empty()) return refused(command, "\\datasource: " + split.error);
  std::string verb = split.arguments.empty() ? "" : split.arguments[0].text;
  if (verb == "new" && split.arguments.size() == 1) {
    // An empty error with nothing added means that the user cancelled, which gets words of its
    // own. asksQuestions() lets a caller know beforehand that this dialog may open.
    pghost::DataSourceResult result = runtime_.newDataSourceDialog();
    if (!result.added) {
      return refused(command, result.error.empty()
                                  ? "no data source was stored (the dialog was cancelled)"
                                  : "no data source was stored: " + result.error);
    }
    Outcome outcome;
    outcome.command = command;
    outcome.status.push_back("Data source " + result.name + " stored in " +
                             runtime_.dataSourceFolder() + ".");
    return outcome;
  }
  if (verb == "list" && split.arguments.size() == 1) {
    std::string error;
    // An empty list is no failure: without an error text it is shown as a table with no rows.
    std::vector<pghost::DataSourceInfo> sources = runtime_.dataSources(&error);
    if (!error.empty()) return refused(command, "\\datasource list: " + error);
    Outcome outcome;
    outcome.command = command;
    ResultTable table;
    table.columns = {Column{"name", std::nullopt}, Column{"kind", std::nullopt}};
    for (const auto& source : sources) {
      table.rows.push_back({Cell::textValue(source.name), Cell::textValue(source.kind)});
    }
    outcome.table = std::move(table);
    return outcome;
  }
  if (verb == "open" && split.arguments.size() == 2) {
    const std::string& name = split.arguments[1].text;
    std::string error;
    // The new connection is made before the old one is given up, so a failure leaves the session
    // on the connection it had.
    pghost::Database opened = runtime_.openDataSource(name, &error);
    if (!opened) {
      Outcome outcome =
          refused(command, error.empty() ? "the data source made no connection" : error);
      // Replaces the code refused() set, so that a connection that could not be made can be told
      // from a command typed wrongly.
      outcome.errorCode = connectFailedCode;
      return outcome;
    }
    database_ = std::move(opened);
    // The callback was set on the Database object just replaced; without this, notices of the new
    // connection would not reach the sink.
    installNoticeSink();
    // The words "data source " at the start of the fifth value are what conninfo() looks for, so
    // the two must stay the same.
    info_ = ConnectionInfo{"", 0, name, "", "data source " + name, {}};
    // The last result holds rows of the former connection; if it were kept, \edit would offer to
    // change those. The facts about the server and the open transaction belong to that connection
    // as well.
    last_.reset();
    serverFacts_.reset();
    transactionOpen_ = false;
    Outcome outcome;
    outcome.command = command;
    outcome.status.push_back("Connected through data source " + name + ".");
    return outcome;
  }
  return refused(command, "usage: \\datasource new | \\datasource list | \\datasource open NAME");
}

Outcome Session::conninfo(const std::string& command) {
  Outcome outcome;
  outcome.command = command;
  std::string line;
  // dataSource() puts this prefix there. Such a connection has no host or port known here, so only
  // the name of the source is given.
  if (info_.via.rfind("data source ", 0) == 0) {
    line = "Connected through " + info_.via + ".";
  } else {
    // psql's words; a host that is a folder is a Unix-domain socket there.
    const std::string where = !info_.host.empty() && info_.host[0] == '/'
                                  ? "via socket in \"" + info_.host + "\""
                                  : "on host \"" + info_.host + "\"";
    line = "You are connected to database \"" + info_.database + "\" as user \"" + info_.user +
           "\" " + where + " at port \"" + std::to_string(info_.port) + "\".";
  }
  outcome.echoedText = line + "\n";
  return outcome;
}

// Serves \timing, \t and \x, which differ only in the flag they change and in their words. Without
// a word the flag is turned over, with one it is set, and a word that is no boolean changes
// nothing.
Outcome Session::setting(const std::string& command, const std::string& name,
                         const std::string& args) {
  SplitResult split = splitArguments(args, Quotes::Escapes);
  if (!split.error.empty()) return refused(command, name + ": " + split.error);
  const auto& words = split.arguments;
  Outcome outcome;
  outcome.command = command;
  // As psql, words after the first are not read.
  if (name == "\\x" && !words.empty() && words[0].text == "auto") {
    // Automatic display keeps `expanded` off and uses a flag of its own. Naming any other state of
    // \x clears that flag again below, so the two are never left on together by this method.
    display_.expanded = false;
    display_.expandedAuto = true;
    outcome.status.push_back("Expanded display is used automatically.");
    return outcome;
  }
  // A reference into display_, so the assignments below take effect at once.
  bool& flag = name == "\\timing" ? display_.timing
               : name == "\\t"    ? display_.tuplesOnly
                                  : display_.expanded;
  // From auto, a bare \x turns the display off, and the next one turns it on.
  if (words.empty()) {
    // From auto, \\x turns it off, as psql's.
    flag = name == "\\x" && display_.expandedAuto ? false : !flag;
  } else if (std::optional<bool> on = readBoolean(words[0].text)) {
    flag = *on;
  } else {
    // psql's words, by the setting's name there.
    Outcome failed = refused(command, "");
    // The whole text goes into clientError, as the message given to refused() above is empty. The
    // return below comes before expandedAuto is cleared, so a wrong word leaves an automatic
    // display automatic.
    failed.clientError = name == "\\x"
                             ? "unrecognized value \"" + words[0].text +
                                   "\" for \"expanded\"\nAvailable values are: on, off, auto."
                             : notBooleanText(words[0].text, name == "\\t" ? "tuples_only" : name);
    // \\timing says its state after the error too.
    if (name == "\\timing") failed.status.push_back(flag ? "Timing is on." : "Timing is off.");
    return failed;
  }
  // Reached only after a valid change: on, off and the bare \x all end the automatic display.
  if (name == "\\x") display_.expandedAuto = false;
  // psql echoes \t only when it toggles.
  if (name == "\\t" && !words.empty()) return outcome;
  const char* what = name == "\\timing" ? "Timing"
                     : name == "\\t"    ? "Tuples only"
                                        : "Expanded display";
  outcome.status.push_back(std::string(what) + " is " + (flag ? "on." : "off."));
  return outcome;
}

// The names are read once and kept until run() clears them for the next command, so repeated
// requests in between send no query. A list that could not be read counts as empty and is kept in
// the same way.
std::vector<std::string> Session::tableNames() {
  if (tableNameCache_) return *tableNameCache_;
  std::vector<std::string> names;
  if (std::unique_ptr<pghost::RecordSet> records = database_.tableList()) {
    while (records->next()) names.push_back(records->value(0).toString());
  }
  std::sort(names.begin(), names.end());
  tableNameCache_ = names;
  return names;
}

// Asks the engine at each call; nothing is cached. When no field list comes back the answer is
// empty, with no error shown.
std::vector<std::string> Session::columnNames(const std::string& table) {
  std::vector<std::string> names;
  if (std::unique_ptr<pghost::RecordSet> records = database_.fieldSchema(table)) {
    while (records->next()) names.push_back(records->value(0).toString());
  }
  return names;
}

// Empty until a SELECT with columns has been remembered; the names come in the order of the
// result, and edit() matches the names it is given against the same list.
std::vector<std::string> Session::lastResultColumns() const {
  std::vector<std::string> names;
  if (last_) {
    for (const Column& column : last_->columns) names.push_back(column.name);
  }
  return names;
}

// No error text is asked for, so a folder that cannot be read looks the same as one without data
// sources.
std::vector<std::string> Session::dataSourceNames() const {
  std::vector<std::string> names;
  for (const auto& source : runtime_.dataSources()) names.push_back(source.name);
  return names;
}

}  // namespace pgshell
