// The C++ API for host programs: load the runtime and the plugin, make and
// connect database objects, run SQL, walk record sets with typed values,
// browse the schema, and keep and reopen data sources.
//
// One runtime per process: the plugin is loaded once and never unloaded, and
// the runtime lives until the process ends. A runtime and every object made
// from it are used from one thread at a time.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace pghost {

namespace detail {
class DatabaseObject;
class CursorObject;
struct ValuesBeside;
}  // namespace detail

// Host field type codes, as the plugin reports them for columns and values: a
// copy of the plugin's type table that the layout tests check row by row.
enum FieldType : int32_t {
  fieldTypeNone = 0,
  fieldTypeSmallint = 2,
  fieldTypeInteger = 3,
  fieldTypeChar = 4,
  fieldTypeText = 5,
  fieldTypeFloat = 6,
  fieldTypeDouble = 7,
  fieldTypeDate = 8,
  fieldTypeTime = 9,
  fieldTypeTimestamp = 10,
  fieldTypeMoney = 11,
  fieldTypeBoolean = 12,
  fieldTypeNumeric = 13,
  fieldTypeBinary = 14,
  fieldTypeOther = 255,
};

// Error codes of Database::errorCode() besides 0 and -1, as the plugin reports them.
enum ErrorCode : int32_t {
  errorCodeBackendClosed = 1000,    // the connection broke, or there never was one
  errorCodeTagUnreadable = 1001,    // a completion tag could not be read
  errorCodeTextUnreadable = 1002,   // an error or notice text could not be read
  errorCodeUnknownProtocol = 1003,  // a message the plugin does not know
  errorCodeServerError = 1004,      // the server refused the statement
  errorCodeNotice = 1005,           // the server only sent a notice
  errorCodeOutOfMemory = 1006,      // a result or statement could not be allocated
  errorCodeBadColumn = 1007,        // an edit names a column the record set lacks
  errorCodeUnsafeName = 1008,       // a table or column name could change the statement
  errorCodeEditRowCount = 1009,     // an edit's UPDATE matched no row or more than one: it was
                                    // undone alone, the transaction stays open, the text
                                    // says how many matched
  errorCodeZeroByte = 1010,         // a statement or text value holds a zero byte: nothing
                                    // was sent (Param::bytes carries them)
  errorCodeNotEditable = 1011,      // an edit on a result that is not the rows of one table
                                    // (a join, a subquery): nothing was sent
  errorCodeBadValue = 1012,         // an edit's value the column's type does not read (a
                                    // boolean other than t/f, yes/no, on/off, 1/0): nothing
                                    // was sent
  errorCodeCopyFailed = 1013,       // copyOut's sink took no more rows: the rest was read and
                                    // dropped
  errorCodeNoRowStream = 1014,      // rows one at a time need the direct path: nothing was
                                    // sent (Database::stream walks by a cursor there instead)
  errorCodeLast = errorCodeNoRowStream,
};

// How plain string literals '...' of a connection's texts are read (the
// connection key string_literals, PGSTRINGLITERALS). standard: sent as
// written, read by the server's own standard_conforming_strings, as psql and
// libpq do; the API's default. backslash: read as a server with
// standard_conforming_strings = off read them, for programs written in that
// dialect; the plugin's default for a host that does not say. A session's own
// SET or RESET of standard_conforming_strings moves the connection to the
// matching meaning.
enum class StringLiterals : int32_t { backslash = 1, standard = 2 };

struct Date {
  int16_t year = 0, month = 0, day = 0;
};
struct Time {
  int16_t hour = 0, minute = 0, second = 0;
};
struct Timestamp {
  Date date;
  Time time;
};
bool operator==(const Date& a, const Date& b);
bool operator==(const Time& a, const Time& b);
bool operator==(const Timestamp& a, const Timestamp& b);

// One column value of a record set, decoded from the bytes the cursor delivered.
class Value {
 public:
  enum class Kind {
    Null,       // code 0: no value
    Smallint,   // code 2
    Integer,    // code 3
    Boolean,    // code 12
    Date,       // code 8
    Time,       // code 9
    Timestamp,  // code 10
    Text,       // code 5: bytes, possibly holding zero bytes
    Unknown,    // a code this runtime does not decode: raw bytes kept
    Invalid,    // a known code whose length does not fit its layout: raw bytes kept
  };

  Value() = default;
  Kind kind() const { return kind_; }
  // The type code the cursor delivered with the value (0 for none).
  int32_t typeCode() const { return typeCode_; }
  bool isNull() const { return kind_ == Kind::Null; }

  // Typed reads; each answers its value only for the matching kind. Inline:
  // a program reading a large result calls them for every value.
  std::optional<int16_t> smallint() const { return typed<int16_t>(Kind::Smallint); }
  std::optional<int32_t> integer() const { return typed<int32_t>(Kind::Integer); }
  // A smallint or integer, or a text that is a decimal integer (optional sign,
  // digits, nothing else) in the signed 64-bit range: an int8 or oid beyond the
  // 32-bit range comes as its text. None for anything else.
  std::optional<int64_t> integer64() const;
  std::optional<bool> boolean() const { return typed<bool>(Kind::Boolean); }
  std::optional<pghost::Date> date() const { return typed<pghost::Date>(Kind::Date); }
  std::optional<pghost::Time> time() const { return typed<pghost::Time>(Kind::Time); }
  std::optional<pghost::Timestamp> timestamp() const {
    return typed<pghost::Timestamp>(Kind::Timestamp);
  }
  // Text bytes for Text; the raw bytes for Unknown and Invalid; empty otherwise.
  const std::string& bytes() const { return bytes_; }

  // Printable form: numbers in decimal, "true"/"false", "YYYY-MM-DD",
  // "HH:MM:SS", "YYYY-MM-DD HH:MM:SS", text as it is, "" for none.
  std::string toString() const;

  // Decodes what cursorColumnValue delivered: the value address, type code and
  // length. Never reads more than `length` bytes at `data`.
  static Value decode(const void* data, uint8_t typeCode, int32_t length);

 private:
  template <class T>
  std::optional<T> typed(Kind kind) const {
    const T* number = std::get_if<T>(&number_);
    if (kind_ != kind || number == nullptr) return std::nullopt;
    return *number;
  }
  Kind kind_ = Kind::Null;
  int32_t typeCode_ = 0;
  std::variant<std::monostate, int16_t, int32_t, bool, pghost::Date, pghost::Time,
               pghost::Timestamp>
      number_;
  std::string bytes_;
};

// One edited column for RecordSet::updateRow: no value means NULL.
struct Change {
  int32_t column = 0;
  std::optional<std::string> value;
};

// One column of a new record for Database::insertRecord.
struct Field {
  std::string name;
  std::optional<std::string> value;
  int32_t typeCode = fieldTypeText;
};

// One entry of Database::typeList.
struct TypeInfo {
  int32_t code = 0;
  std::string name;
};

// A value for a `?` placeholder of Database::select and Database::execute,
// and of a PreparedStatement.
//
// On a connection that carries values out of line (the direct path) the
// values go beside the text, never into it: text with no type, so the server
// gives it the type its place needs, as it does a quoted literal; integers as
// int4 where a decimal literal would be one and int8 beyond (numeric past
// int8), floats as float8 or float4, bytea as its bytes, booleans, dates,
// times and timestamps typed; the first three exact in binary.
//
// Through pggate each value goes into the text as a literal of the same type:
// text escaped as the plugin escapes its own literals, inside E'...', so a
// value can never end its literal early whatever the server's
// standard_conforming_strings; numbers in parentheses, so nothing around a
// placeholder can join them (integers in decimal, floats in their shortest
// exact form as float8 or float4); dates, times and timestamps as typed
// literals. Either way a text holding a zero byte is refused (Param::bytes
// carries bytes).
class Param {
 public:
  Param(std::nullptr_t) {}         // NULL
  Param(std::nullopt_t) {}         // NULL
  Param(const char* text);         // text (null: NULL)
  Param(const std::string& text);  // text
  Param(std::string&& text);       // text, taken without a copy
  Param(std::string_view text);    // text
  Param(bool value) : kind_(Kind::Boolean), integer_(value ? 1 : 0) {}
  template <class T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                          !std::is_same_v<T, char>,
                                      int> = 0>
  Param(T value)
      : kind_(negative(value) ? Kind::Signed : Kind::Unsigned),
        integer_(static_cast<uint64_t>(value)) {}
  Param(double value) : kind_(Kind::Float8), float_(value) {}
  Param(float value) : kind_(Kind::Float4), float_(value) {}
  Param(const pghost::Date& value);
  Param(const pghost::Time& value);
  Param(const pghost::Timestamp& value);
  template <class T>
  Param(const std::optional<T>& value) : Param(value ? Param(*value) : Param(nullptr)) {}
  // Raw bytes for a bytea column.
  static Param bytes(std::string_view raw);
  static Param bytes(std::string&& raw);  // taken without a copy
  static Param bytes(const char* raw) { return bytes(std::string_view(raw)); }

  bool isNull() const { return kind_ == Kind::Null; }
  // The SQL literal written in place of the placeholder through pggate.
  std::string literal() const;
  // The value's text as the server's input reads it, for a place whose type
  // the server chose itself (a prepared statement's): decimal numbers, the
  // shortest exact float ("NaN", "Infinity"), "true"/"false", ISO dates, bytes
  // in the hex form "\x..."; none for NULL.
  std::optional<std::string> text() const;

 private:
  friend class Database;
  friend struct detail::ValuesBeside;
  enum class Kind : uint8_t {
    Null,
    Text,
    Bytes,
    Boolean,
    Signed,
    Unsigned,
    Float8,
    Float4,
    Date,
    Time,
    Timestamp,
  };
  template <class T>
  static constexpr bool negative(T value) {
    if constexpr (std::is_signed_v<T>) return value < 0;
    else return false;
  }
  Kind kind_ = Kind::Null;
  uint64_t integer_ = 0;                      // Boolean, Signed (two's complement), Unsigned
  double float_ = 0;                          // Float8, Float4
  pghost::Timestamp stamp_;                   // Date (its date), Time (its time), Timestamp
  std::shared_ptr<const std::string> bytes_;  // Text, Bytes: shared by copies
};

// `text` as a string literal, escaped as Param escapes text: for programs that
// write their SQL themselves.
[[nodiscard]] std::string quote(std::string_view text);

// One error or notice as the server sent it, by libpq's field names
// (PQresultErrorField, PG_DIAG_*): empty where the server sent no such field,
// or where the text came from the plugin or a path without fields.
struct Diagnostic {
  std::string severity;              // as the server wrote it: ERROR, WARNING, NOTICE, ...
  std::string severityNonLocalized;  // the same, never translated
  std::string sqlstate;              // "23505", "40001", ...
  std::string message;               // the primary message
  std::string detail;
  std::string hint;
  int32_t position = 0;          // character of the statement text, from 1; 0 none
  int32_t internalPosition = 0;  // the same in internalQuery
  std::string internalQuery;
  std::string context;  // the call stack of the error, one line per level
  std::string schemaName;
  std::string tableName;
  std::string columnName;
  std::string dataTypeName;
  std::string constraintName;
  std::string sourceFile;
  std::string sourceLine;
  std::string sourceFunction;
};

// How much of a Diagnostic its text shows: psql's VERBOSITY and SHOW_CONTEXT.
enum class Verbosity { Default, Terse, Verbose, Sqlstate };
enum class ShowContext { Never, Errors, Always };

// The diagnostic's text as libpq writes it: "SEVERITY:  message" (under
// Verbose with the SQLSTATE in front, under Sqlstate the SQLSTATE alone), then
// where the position is in `query` (the text the statement was given as; an
// empty one gives " at character N" instead), DETAIL, HINT, QUERY, CONTEXT
// (by `context`; Errors shows it for an error only), and under Verbose the
// schema, table, column, data type and constraint names and LOCATION. Every
// line ends in a line feed.
std::string diagnosticText(const Diagnostic& diagnostic, std::string_view query,
                           Verbosity verbosity = Verbosity::Default,
                           ShowContext context = ShowContext::Errors, bool isError = true);

// The outcome of a database's last request, as a value to branch on. The
// server's fields (Diagnostic) are those of its error, or of its last notice
// when a notice alone came.
struct Error : Diagnostic {
  int32_t code = 0;              // errorCode(): 0 none, errorCodeNotice, a failure, or -1
  std::string text;              // errorMessage(): the server's or the plugin's text
  bool connectionUsable = true;  // false once the connection broke or the database closed
  // The statement went out whole and the connection broke before its answer:
  // a COMMIT, or a change outside a transaction, may or may not have been
  // committed. False for a server's refusal and for a connection that was
  // gone before anything was sent.
  bool outcomeUnknown = false;
  bool isNotice() const { return code == errorCodeNotice; }
  // True for a failure; a notice alone is none.
  explicit operator bool() const { return code != 0 && !isNotice(); }
};

// Thrown, with the throwing style on (Database::setThrowOnError), by a request
// that failed.
class DatabaseError : public std::runtime_error {
 public:
  explicit DatabaseError(Error error);
  const Error& error() const { return error_; }
  const std::string& sqlstate() const { return error_.sqlstate; }

 private:
  Error error_;
};

// The row count of a completion tag, as libpq's PQcmdTuples reads it:
// INSERT (its last word), UPDATE, DELETE, MERGE, SELECT, MOVE, FETCH, COPY;
// none for any other tag.
std::optional<int64_t> affectedRowsOf(std::string_view tag);
// A connection string as libpq reads one: key=value words (a value in single
// quotes with \' and \\ inside, or a word whose backslash keeps the next
// byte), or a URI postgresql://[user[:password]@][host][:port][,...][/dbname][?key=value&...]
// (postgres:// too; percent-encoded parts; [IPv6] hosts; a host list becomes
// host=a,b and port=p,q).
struct ConnectionKeys {
  std::vector<std::pair<std::string, std::string>> keys;  // in the order written
  std::string error;  // libpq's words for what could not be read ("" when all was)
};
[[nodiscard]] ConnectionKeys parseConnectionString(const std::string& text);
// True when `text` is a connection string rather than a database name: it
// holds '=' or starts with a URI prefix, as libpq decides for a dbname.
[[nodiscard]] bool isConnectionString(const std::string& text);

class Database;
class RecordSet;

// How Database::stream walks a result.
struct StreamOptions {
  // Rows each FETCH brings where the walk goes by a cursor; 0: 1000.
  int32_t batchRows = 0;
  // Walk by a cursor on every path, as a terminal client's FETCH_COUNT does,
  // instead of taking the protocol's rows one at a time on the direct path.
  bool throughCursor = false;
};

// A forward-only walk over a select's rows as they arrive, holding one row
// (or, by a cursor, one batch) at a time, with the same typed values as a
// RecordSet. On the direct path the rows come one by one from the protocol
// itself, no cursor on the server; through pggate (or with throughCursor)
// by DECLARE and FETCH batches inside a transaction: the one open, else one
// of the walk's own, committed at the end (rolled back when the walk fails).
//
// Closing it before the end (or destroying it) leaves the connection in
// step: on the direct path the rest is read and dropped, by a cursor the
// cursor is closed. Another request on the database while a direct walk is
// open ends that walk the same way: its next() then fails.
class RowStream {
 public:
  RowStream(const RowStream&) = delete;
  RowStream& operator=(const RowStream&) = delete;
  ~RowStream();

  int32_t columnCount() const;
  std::string columnName(int32_t column) const;
  std::optional<int32_t> columnType(int32_t column) const;
  // Moves to the next row; false at the end, or when the walk failed
  // part-way (failed(); the database's error() says why; DatabaseError in
  // the throwing style). No row is current afterwards.
  bool next();
  // The current row's values, as RecordSet::value and rawValue give them;
  // a raw value is valid until the walk moves.
  Value value(int32_t column) const;
  std::optional<std::string_view> rawValue(int32_t column) const;
  // The record set that holds the current row (the walking cursor, or the
  // batch), for code written for a RecordSet's rows; valid until the walk
  // moves. Its own next() is the walk's to call.
  const RecordSet* currentRows() const { return records_.get(); }
  // Rows handed out so far.
  int64_t rowsRead() const { return rows_; }
  // The walk stopped on an error before its last row.
  bool failed() const { return failed_; }
  // The walk ended (its last row read, a failure, or close()).
  bool finished() const { return finished_; }
  // Stops the walk; the rows not read are dropped. Idempotent.
  void close();
  // What a walk by a cursor sends before the statement's text (its first
  // walk on a database): an error position of the server counts from the
  // start of that text, for a program that shows the statement as sent.
  static std::string cursorPrefix();

 private:
  friend class Database;
  RowStream(Database database, std::unique_ptr<RecordSet> records, bool cursorWalk);
  bool fetchBatch();
  // Ends a walk by a cursor: CLOSE, and the walk's own transaction's end.
  void endCursorWalk();
  void fail();

  std::unique_ptr<Database> database_;  // keeps the object alive while the walk is open
  std::unique_ptr<RecordSet> records_;  // the walking cursor, or the current batch
  bool cursorWalk_ = false;
  bool walking_ = false;         // the plugin's walking cursor, which another request ends
  bool ownTransaction_ = false;  // the walk began the transaction it runs in
  std::string cursorName_;
  int32_t batchRows_ = 0;
  int64_t batchRead_ = 0;      // rows of the current batch handed out
  uint64_t requestsSeen_ = 0;  // the database's request count once the walk began
  int64_t rows_ = 0;
  bool failed_ = false;
  bool finished_ = false;
};
class PreparedStatement;

// A cursor over rows, as one of the engine's cursor callbacks made it. Closing
// it (or destroying the last handle) calls the cursor kind's close callback once.
class RecordSet {
 public:
  RecordSet(const RecordSet&) = delete;
  RecordSet& operator=(const RecordSet&) = delete;
  ~RecordSet();

  int32_t columnCount() const;
  std::string columnName(int32_t column) const;
  // The column-type callback's answer, or none when the cursor kind has none.
  std::optional<int32_t> columnType(int32_t column) const;
  // The row count, or none when the cursor kind has no row-count callback.
  std::optional<int32_t> rowCount() const;
  // Moves to the next row; false at the end (the last row stays current).
  bool next();
  // Makes row `row` (0 the first) current again; false when the cursor kind
  // cannot go back or has no such row (the current row then stays).
  bool moveTo(int32_t row);
  // The current row's value of `column`, decoded (null before the first row).
  Value value(int32_t column) const;
  // The same value unconverted, as the cursor holds it: the server's text of a
  // text row (a time's fraction and zone included, which the decoded records
  // leave out), the bytes of a binary row; none for NULL or no current row.
  // Valid until the record set moves or closes.
  std::optional<std::string_view> rawValue(int32_t column) const;
  // Writes the edits of the current row back; false when the cursor kind
  // cannot update or the record set is closed. The outcome of the statement is
  // the database's errorCode()/errorMessage().
  bool updateRow(const std::vector<Change>& changes);
  // The database the record set came from (empty handle when unknown).
  Database database() const;
  // The completion tag of the statement that made it ("SELECT 3"; "" when
  // the host got none) and its row count.
  const std::string& commandTag() const { return commandTag_; }
  std::optional<int64_t> affectedRows() const { return affectedRowsOf(commandTag_); }
  void close();
  bool isClosed() const;

 private:
  friend class Database;
  explicit RecordSet(detail::CursorObject* cursor);  // adopts one reference
  detail::CursorObject* cursor_;
  std::string commandTag_;
};

// A database object: a PostgreSQLDatabase instance or a database the plugin
// handed over (OpenPostgreSQLDatabase, a reopened data source). Copies share the
// object; the last handle dropped closes it (engineClose runs once).
class Database {
 public:
  Database() = default;
  Database(const Database& other);
  Database& operator=(const Database& other);
  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  ~Database();
  explicit operator bool() const { return object_ != nullptr; }

  // Connection values read by Connect (and by the plugin through its host routines).
  void setHost(const std::string& host);
  void setDatabaseName(const std::string& name);
  void setUserName(const std::string& name);
  void setPassword(const std::string& password);
  std::string host() const;
  std::string databaseName() const;
  std::string userName() const;

  // The Port property; none for a database object that is no class instance.
  std::optional<int32_t> port() const;
  bool setPort(int32_t port);
  // Any integer property of the object's class by name.
  std::optional<int32_t> integerProperty(const std::string& name) const;
  bool setIntegerProperty(const std::string& name, int32_t value);

  // Runs the class's Connect method; true when the connection is up.
  bool connect();

  // Settings from the environment: host from PGGATE_HOST (the gateway the
  // plugin talks through), else PGHOST; port from PGGATE_PORT, else PGPORT;
  // PGDATABASE, PGUSER, PGPASSWORD, and the PG* variable of every other key
  // (PGSSLMODE, PGAPPNAME, PGOPTIONS, PGCONNECT_TIMEOUT, ...). Unset or empty
  // variables change nothing. Runtime::newPostgreSQLDatabase calls it before
  // the program's own calls.
  void useEnvironment();
  // Settings from a connection string or URI (parseConnectionString), with
  // any libpq key. Each key present overrides what the object had; later
  // setter calls override again. False, with error() set and nothing changed,
  // for a string it cannot read or a key it does not know.
  [[nodiscard]] bool configure(const std::string& connectionString);
  // One connection key by libpq's name (sslmode, application_name, ...; host,
  // port, dbname, user and password set what their setters set). An empty
  // value unsets it. False for a key no connection string may name.
  bool setSetting(const std::string& key, const std::string& value);
  // The value of a key beyond the five above (or of a port list); none when
  // it is not set.
  std::optional<std::string> setting(const std::string& key) const;
  // What plain literals of this connection's texts mean now; none before a
  // connection was made.
  std::optional<StringLiterals> stringLiterals() const;

  // Cursor-making requests: null on failure (see error()). A request the
  // server answered with a notice alone succeeds; the notice is error().text.
  // A select stopped part-way (an error in a later row, a cancel, a timeout)
  // is a failure too: null, or DatabaseError in the throwing style.
  [[nodiscard]] std::unique_ptr<RecordSet> select(const std::string& sql);
  // The rows the last select read before it was stopped part-way, for a
  // program that wants them; null when it was not. Taken once.
  [[nodiscard]] std::unique_ptr<RecordSet> takePartialResult();
  // With parameters: each `?` outside literals, quoted names and comments takes
  // the next value. A count that does not match sends nothing (error() says so).
  [[nodiscard]] std::unique_ptr<RecordSet> select(const std::string& sql,
                                                  const std::vector<Param>& params);
  // A walk over the rows of `sql` as they arrive (RowStream), for a result
  // of any size in bounded memory; null on failure before the first row
  // (error(); DatabaseError in the throwing style). A text without rows (a
  // command) gives a walk with none. By a cursor, a text DECLARE cannot take
  // (one that does not begin with SELECT, VALUES or TABLE: a command, an
  // INSERT ... RETURNING) runs as select runs it, its rows held whole. With
  // parameters as select binds them.
  [[nodiscard]] std::unique_ptr<RowStream> stream(const std::string& sql,
                                                  const StreamOptions& options = {});
  [[nodiscard]] std::unique_ptr<RowStream> stream(const std::string& sql,
                                                  const std::vector<Param>& params,
                                                  const StreamOptions& options = {});
  // A statement parsed once and run with new values each time; `?` marks its
  // values as above. On the direct path it is the server's statement `name`
  // (Parse, then Bind for each run); through pggate PREPARE, EXECUTE with
  // literals and DEALLOCATE. The name is the server's, as a quoted name: 1 to
  // 63 bytes, no zero byte; one already in the session is refused by the
  // server. Null on failure (error()), as every request.
  [[nodiscard]] std::unique_ptr<PreparedStatement> prepare(const std::string& name,
                                                           const std::string& sql);
  std::unique_ptr<RecordSet> tableList();
  std::unique_ptr<RecordSet> fieldSchema(const std::string& table);
  std::unique_ptr<RecordSet> indexList(const std::string& table);
  // Runs SQL without a result; true when it succeeded (a notice alone included).
  [[nodiscard]] bool execute(const std::string& sql);
  [[nodiscard]] bool execute(const std::string& sql, const std::vector<Param>& params);
  // COPY ... FROM STDIN with the data `source` gives, in the statement's
  // format (text, CSV or binary): source fills at most `size` bytes and
  // answers how many, 0 at the end, or -1 to give the COPY up (the server then
  // refuses it and stores nothing). COPY ... TO STDOUT with every byte of its
  // output handed to `sink` in steps as it arrives (row ends fall anywhere);
  // a sink that answers false takes no more, the rest is dropped and the
  // request fails (errorCodeCopyFailed). Neither holds the whole table. Both
  // answer the row count of the COPY's tag, or none on failure (error()).
  // Only the direct path carries COPY; through pggate it is refused.
  using CopySource = std::function<int64_t(char* buffer, size_t size)>;
  using CopySink = std::function<bool(std::string_view bytes)>;
  [[nodiscard]] std::optional<int64_t> copyIn(const std::string& sql, CopySource source);
  [[nodiscard]] std::optional<int64_t> copyOut(const std::string& sql, CopySink sink);
  // Inserts one record without SQL; true when errorCode() is 0 afterwards.
  bool insertRecord(const std::string& table, const std::vector<Field>& fields);
  // The engine's supported types, codes with names.
  std::vector<TypeInfo> typeList() const;

  // The engine's last error code (0 none); -1 when the database is closed or
  // the request could not reach the engine (errorMessage() says why).
  int32_t errorCode() const;
  // The engine's error text, "" when there is none.
  std::string errorMessage() const;
  // Both, with whether the connection can still be used, and the server's fields.
  [[nodiscard]] Error error() const;

  // What the server said during the last request (a select, execute, edit,
  // insert or catalog request), in the order it came: every notice and
  // warning, every statement's completion tag. Empty where the plugin could
  // not hand them over.
  const std::vector<Diagnostic>& notices() const;
  const std::vector<std::string>& commandTags() const;
  // The last completion tag ("INSERT 0 2", "UPDATE 2"; "" for none) and its row count.
  std::string commandTag() const;
  std::optional<int64_t> affectedRows() const;
  // Called with each notice as it arrives, while the request still runs (for
  // a terminal that shows them at once); none to stop. Shared by every handle.
  void setNoticeCallback(std::function<void(const Diagnostic&)> callback);
  // The throwing style: select, execute, connect and insertRecord throw
  // DatabaseError where they would answer a failure. Off by default; shared
  // by every handle of the object.
  void setThrowOnError(bool on);

  void close();
  bool isClosed() const;

 private:
  friend class RecordSet;
  friend class RowStream;
  friend class Runtime;
  explicit Database(detail::DatabaseObject* object);  // adopts one reference
  friend class PreparedStatement;
  // Binds `sql`'s placeholders to params as literals into `bound`, running
  // nothing; false (the reason recorded, or thrown in the throwing style)
  // when they do not fit.
  bool bind(const std::string& sql, const std::vector<Param>& params, std::string& bound);
  // Fails the request before it reaches the engine, with `why`.
  void refuse(const std::string& why);
  void raiseIfFailed() const;  // the throwing style's check after a failed request
  // A record set adopting `cursor`; null for none.
  static std::unique_ptr<RecordSet> recordSetOf(detail::CursorObject* cursor);
  detail::DatabaseObject* object_ = nullptr;
  std::unique_ptr<RecordSet> partial_;  // this handle's last select, stopped part-way
};

// A statement Database::prepare made. Running it is a request of its
// database like any other (error(), notices, the throwing style). Closing it
// (or destroying it) deallocates the server's statement, as a request of its
// own, while the database is open and usable.
class PreparedStatement {
 public:
  PreparedStatement(const PreparedStatement&) = delete;
  PreparedStatement& operator=(const PreparedStatement&) = delete;
  ~PreparedStatement();

  const std::string& name() const { return name_; }
  // The number of values a run takes.
  size_t parameterCount() const { return count_; }
  [[nodiscard]] std::unique_ptr<RecordSet> select(const std::vector<Param>& params = {});
  [[nodiscard]] bool execute(const std::vector<Param>& params = {});
  // DEALLOCATE; true when it went (or there was nothing to do). Idempotent.
  bool close();
  bool isClosed() const { return closed_; }

 private:
  friend class Database;
  PreparedStatement(Database db, std::string name, size_t count);
  // The text a run hands the engine: EXECUTE with the values as literals
  // through pggate, the values beside it on the direct path.
  bool run(const std::vector<Param>& params, bool rows, std::unique_ptr<RecordSet>* records);
  Database db_;
  std::string name_;
  size_t count_;
  bool closed_ = false;
};

// A connection dialog as the plugin builds it.
struct DialogField {
  std::string label;
  std::optional<std::string> defaultValue;
  bool masked = false;
};
struct DialogRequest {
  std::string title;
  std::vector<DialogField> fields;
};
// Answers a dialog: one value per field in order, or none to cancel.
using DialogCallback = std::function<std::optional<std::vector<std::string>>(const DialogRequest&)>;

// A stored data source.
struct DataSourceInfo {
  std::string name;
  std::string kind;
};

// Outcome of Runtime::newDataSourceDialog.
struct DataSourceResult {
  bool added = false;  // a data source was stored
  std::string name;    // its name, when added
  std::string error;   // why nothing was stored, when the store failed
};

// The login limit a runtime starts with.
constexpr std::chrono::milliseconds defaultLoginTimeout{30000};

struct LoadOptions {
  // Path of libpgplugin.so; empty: defaultPluginPath().
  std::string pluginPath;
  // Names the resolver may answer; empty: every host routine. For tests that
  // give the plugin a host with fewer routines.
  std::function<bool(const char* name)> routineFilter;
};

class Runtime {
 public:
  // Loads the plugin and runs its entry point, once per process; later calls
  // return the same runtime. Null with `error` set when the plugin cannot be
  // loaded or has no entry point.
  static Runtime* load(const LoadOptions& options = {}, std::string* error = nullptr);
  static Runtime* load(const std::string& pluginPath, std::string* error = nullptr);
  // $PGPLUGIN_PATH when set; else the plugin where the install puts it beside
  // this runtime (LIBDIR/pgplugin/libpgplugin.so, seen from libpghost.so or
  // from the program's BINDIR); else its absolute install location.
  static std::string defaultPluginPath();
  const std::string& pluginPath() const { return pluginPath_; }

  // Settings.
  void setHostVersion(double version);  // answered by ZOLTGetJWVersion; default 5.5
  double hostVersion() const;
  // A connected socket with no byte from the peer for this long, while the
  // plugin waits, is reported broken. Zero (the default) waits without limit.
  void setReadTimeout(std::chrono::milliseconds timeout);
  std::chrono::milliseconds readTimeout() const;
  // Startup and authentication of one connect (Database::connect,
  // openPostgreSQLDatabase, openDataSource) end within this time, or the
  // socket is broken and the connect fails. Zero waits without limit.
  void setLoginTimeout(std::chrono::milliseconds timeout);
  std::chrono::milliseconds loginTimeout() const;
  // True when the last connect failed because the login limit passed.
  bool loginTimedOut() const;
  // True when a connection broke because its server sent nothing for the
  // read timeout (its request then fails with errorCodeBackendClosed); the
  // next connect clears it.
  bool readTimedOut() const;
  // Dialog answers: scripted values taken as they are (a list shorter than the
  // fields cancels), a callback, or the terminal (the default).
  void setDialogAnswers(const std::vector<std::string>& answers);
  void setDialogCallback(DialogCallback callback);
  void useTerminalDialog(int inputFd = 0, int outputFd = 2);
  // Folder of the data-source store; default $XDG_CONFIG_HOME/pgplugin/datasources
  // (or ~/.config/pgplugin/datasources).
  void setDataSourceFolder(const std::string& folder);
  std::string dataSourceFolder() const;

  // A new PostgreSQLDatabase object with the environment's settings
  // (Database::useEnvironment; port 5432 when none); empty handle with
  // `error` set when the plugin registered no such class.
  Database newPostgreSQLDatabase(std::string* error = nullptr);
  // Any registered class whose constructor makes a database object.
  Database newDatabaseInstance(const std::string& className, std::string* error = nullptr);
  // The global method OpenPostgreSQLDatabase; empty handle when no connection was made.
  // `settings` are connection keys beyond the five arguments (sslmode, a port list,
  // target_session_attrs, ...), over the environment's; an unknown key is refused.
  Database openPostgreSQLDatabase(
      const std::string& host, int32_t port, const std::string& database, const std::string& user,
      const std::string& password, std::string* error = nullptr,
      const std::vector<std::pair<std::string, std::string>>& settings = {});

  // Runs the registered data-source interface (the plugin's connection dialog).
  DataSourceResult newDataSourceDialog();
  // The stored data sources, sorted by name.
  std::vector<DataSourceInfo> dataSources(std::string* error = nullptr) const;
  // Reopens a stored data source through its kind's opener, with the
  // connection keys it keeps (dataSourceSettings) over the environment's.
  Database openDataSource(const std::string& name, std::string* error = nullptr);
  // Connection keys a stored PostgreSQL data source keeps beside its dialog
  // fields (sslmode=verify-full, target_session_attrs=read-write, ...): set
  // replaces those it had; the five dialog fields stay as they are, and a
  // key they hold (host, port, dbname, user, password) is refused.
  bool setDataSourceSettings(const std::string& name,
                             const std::vector<std::pair<std::string, std::string>>& keys,
                             std::string* error = nullptr);
  std::vector<std::pair<std::string, std::string>> dataSourceSettings(
      const std::string& name, std::string* error = nullptr) const;

  // Asks the server to cancel the request now running (a query, a fetch):
  // one TCP urgent byte on the connection the request went out on, which
  // pggate turns into a cancel upstream; on a connection that speaks protocol
  // 3.0 to the server itself, the server's own cancel request with the backend
  // key, on a new connection (waiting 2 s at most). The request then ends with the
  // server's "canceling statement due to user request" and the session stays.
  // Safe from another thread and from a signal handler (async-signal-safe);
  // at most one per request. True when the cancel went out.
  static bool cancelRunningRequest() noexcept;
  // Ends a terminal dialog as cancelled when a signal interrupts its read
  // (a handler installed without SA_RESTART). Async-signal-safe.
  static void cancelDialog() noexcept;
  // What the plugin registered, by name.
  std::vector<std::string> classNames() const;
  std::vector<std::string> globalMethodDeclarations() const;

 private:
  explicit Runtime(std::string pluginPath) : pluginPath_(std::move(pluginPath)) {}
  // Why a stored PostgreSQL data source did not open: a field it lacks, or
  // the server's text for a login with its fields.
  std::string whyNotOpened(const std::string& description);
  std::string pluginPath_;
};

}  // namespace pghost
