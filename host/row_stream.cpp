// Database::stream and RowStream: a select's rows walked as they arrive, on
// the direct path by the plugin's walking cursor, elsewhere (or when asked)
// by DECLARE and FETCH batches; and the routine that tells the plugin a
// walk is asked for.
#include <cctype>
#include <utility>

#include "host/database_object.h"
#include "host/pghost.h"
#include "host/routines.h"
#include "host/runtime_state.h"

namespace pghost {

namespace routines {

int32_t PGHOST_CALL socketStreamRows(Object /*socket*/) {
  const DatabaseObject* db = runtimeState().callingDatabase;
  return db != nullptr && db->streamRows ? 1 : 0;
}

}  // namespace routines

namespace {

constexpr int32_t defaultBatchRows = 1000;
constexpr char cursorBaseName[] = "_pghost_walk";
// The server's code for a DECLARE outside a transaction block.
constexpr char noTransactionBlock[] = "25P01";

// Sets a flag of the database for the length of one request.
class FlagScope {
 public:
  FlagScope(bool& flag, bool value) : flag_(flag), saved_(flag) { flag_ = value; }
  ~FlagScope() { flag_ = saved_; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  bool& flag_;
  bool saved_;
};

// A text DECLARE takes: one whose first word (past blanks, comments and
// opening parentheses) is SELECT, VALUES or TABLE.
bool cursorCanRun(const std::string& sql) {
  size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '(') {
      ++i;
    } else if (sql.compare(i, 2, "--") == 0) {
      i = sql.find('\n', i);
      if (i == std::string::npos) return false;
    } else if (sql.compare(i, 2, "/*") == 0) {
      int depth = 0;
      do {
        if (sql.compare(i, 2, "/*") == 0) ++depth, i += 2;
        else if (sql.compare(i, 2, "*/") == 0) --depth, i += 2;
        else ++i;
      } while (depth > 0 && i < sql.size());
    } else {
      break;
    }
  }
  size_t end = i;
  while (end < sql.size() && std::isalpha(static_cast<unsigned char>(sql[end]))) ++end;
  std::string word = sql.substr(i, end - i);
  for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return word == "select" || word == "values" || word == "table";
}

std::string declarePrefix(const std::string& cursorName) {
  return "DECLARE " + cursorName + " NO SCROLL CURSOR FOR\n";
}

// The walk's own statements never throw: the walk reports its outcome itself.
class QuietScope : public FlagScope {
 public:
  explicit QuietScope(DatabaseObject* db) : FlagScope(db->throwOnError, false) {}
};

// Runs `tidy` (statements that clean up after a failure) while the database
// keeps reporting the failure that came before it.
template <class F>
void keepingFailure(Database& db, DatabaseObject* object, F tidy) {
  const Error before = db.error();
  detail::DiagnosticLog log = object->diagnostics;
  tidy();
  object->diagnostics.notices = std::move(log.notices);
  object->diagnostics.error = std::move(log.error);
  object->diagnostics.tags = std::move(log.tags);
  object->diagnostics.outcomeUnknown = log.outcomeUnknown;
  object->held = DatabaseObject::HeldOutcome{before.code, before.text};
}

}  // namespace

std::string RowStream::cursorPrefix() { return declarePrefix(cursorBaseName); }

RowStream::RowStream(Database database, std::unique_ptr<RecordSet> records, bool cursorWalk)
    : database_(std::make_unique<Database>(std::move(database))),
      records_(std::move(records)),
      cursorWalk_(cursorWalk) {}

RowStream::~RowStream() { close(); }

int32_t RowStream::columnCount() const { return records_ ? records_->columnCount() : 0; }

std::string RowStream::columnName(int32_t column) const {
  return records_ ? records_->columnName(column) : std::string();
}

std::optional<int32_t> RowStream::columnType(int32_t column) const {
  return records_ ? records_->columnType(column) : std::nullopt;
}

Value RowStream::value(int32_t column) const {
  return records_ && !finished_ ? records_->value(column) : Value();
}

std::optional<std::string_view> RowStream::rawValue(int32_t column) const {
  if (!records_ || finished_) return std::nullopt;
  return records_->rawValue(column);
}

void RowStream::fail() {
  failed_ = true;
  database_->raiseIfFailed();
}

bool RowStream::next() {
  if (finished_ || !records_) return false;
  DatabaseObject* db = database_->object_;
  if (!cursorWalk_) {
    // Another request read this walk's rest and dropped it.
    if (walking_ && db->requests != requestsSeen_) {
      finished_ = failed_ = true;
      db->hostError = "the walk over the rows was ended by another request on its database";
      database_->raiseIfFailed();
      return false;
    }
    if (records_->next()) {
      ++rows_;
      return true;
    }
    finished_ = true;
    const int32_t code = database_->errorCode();
    if (code != 0 && code != errorCodeNotice) fail();
    return false;
  }
  for (;;) {
    if (records_->next()) {
      ++rows_;
      ++batchRead_;
      return true;
    }
    // A batch shorter than asked was the last.
    if (batchRead_ < batchRows_) {
      endCursorWalk();
      return false;
    }
    if (!fetchBatch()) return false;
  }
}

bool RowStream::fetchBatch() {
  DatabaseObject* db = database_->object_;
  std::unique_ptr<RecordSet> batch;
  {
    QuietScope quiet(db);
    batch =
        database_->select("FETCH FORWARD " + std::to_string(batchRows_) + " FROM " + cursorName_);
  }
  if (!batch) {
    failed_ = true;  // the walk's own transaction is rolled back
    endCursorWalk();
    return false;
  }
  records_ = std::move(batch);
  batchRead_ = 0;
  return true;
}

void RowStream::endCursorWalk() {
  if (finished_) return;
  finished_ = true;
  DatabaseObject* db = database_->object_;
  auto tidy = [&] {
    QuietScope quiet(db);
    if (db->isClosed()) return;
    // In a transaction of the walk's own, its end closes the cursor too; in
    // the program's, a failure has already aborted it, and CLOSE would only fail.
    if (ownTransaction_) {
      (void)database_->execute(failed_ ? "ROLLBACK" : "COMMIT");
    } else if (!failed_) {
      (void)database_->execute("CLOSE " + cursorName_);
    }
  };
  if (failed_) {
    keepingFailure(*database_, db, tidy);
  } else {
    tidy();
    if (const Error e = database_->error(); e) failed_ = true;  // the COMMIT itself failed
  }
  --db->cursorWalks;
  if (failed_) database_->raiseIfFailed();
}

void RowStream::close() {
  if (finished_) {
    records_.reset();
    return;
  }
  if (cursorWalk_) {
    records_.reset();
    endCursorWalk();
    return;
  }
  finished_ = true;
  records_.reset();  // the walking cursor's close reads the rest and drops it
}

std::unique_ptr<RowStream> Database::stream(const std::string& sql,
                                            const std::vector<Param>& params,
                                            const StreamOptions& options) {
  // On the direct path the values go out of line, as select sends them.
  if (!options.throughCursor && object_ != nullptr && object_->valuesOutOfLine) {
    std::unique_ptr<RecordSet> records;
    {
      FlagScope walking(object_->streamRows, true);
      QuietScope quiet(object_);
      records = select(sql, params);
    }
    if (records == nullptr) {
      raiseIfFailed();
      return nullptr;
    }
    std::unique_ptr<RowStream> walk(new RowStream(*this, std::move(records), false));
    walk->walking_ = true;
    walk->requestsSeen_ = object_->requests;
    return walk;
  }
  std::string bound;
  if (!bind(sql, params, bound)) return nullptr;
  return stream(bound, options);
}

std::unique_ptr<RowStream> Database::stream(const std::string& sql, const StreamOptions& options) {
  partial_.reset();
  if (object_ == nullptr) return nullptr;
  // What DECLARE cannot take (a command, an INSERT ... RETURNING) has no
  // rows to speak of, or only those it changed: they come whole.
  if (options.throughCursor && !cursorCanRun(sql)) {
    std::unique_ptr<RecordSet> records = select(sql);
    if (records == nullptr) return nullptr;
    return std::unique_ptr<RowStream>(new RowStream(*this, std::move(records), false));
  }
  if (!options.throughCursor) {
    std::unique_ptr<RecordSet> records;
    {
      FlagScope walking(object_->streamRows, true);
      QuietScope quiet(object_);
      records = select(sql);
    }
    if (records != nullptr) {
      std::unique_ptr<RowStream> walk(new RowStream(*this, std::move(records), false));
      walk->walking_ = true;
      walk->requestsSeen_ = object_->requests;
      return walk;
    }
    if (errorCode() != errorCodeNoRowStream) {
      raiseIfFailed();
      return nullptr;
    }
    if (!cursorCanRun(sql)) return stream(sql, StreamOptions{options.batchRows, true});
  }
  // By a cursor: inside the open transaction, or one of the walk's own when
  // the server says there is none (which it does before running anything).
  const std::string name = object_->cursorWalks == 0
                               ? cursorBaseName
                               : cursorBaseName + ("_" + std::to_string(object_->cursorWalks + 1));
  const std::string declare = declarePrefix(name) + sql;
  bool own = false;
  bool declared;
  {
    QuietScope quiet(object_);
    declared = execute(declare);
    if (!declared) {
      const Error e = error();
      const bool outside =
          e.sqlstate == noTransactionBlock ||
          e.text.find("can only be used in transaction blocks") != std::string::npos;
      if (outside && execute("BEGIN")) {
        own = true;
        declared = execute(declare);
      }
    }
  }
  if (!declared) {
    if (own) {
      keepingFailure(*this, object_, [&] {
        QuietScope quiet(object_);
        (void)execute("ROLLBACK");
      });
    }
    raiseIfFailed();
    return nullptr;
  }
  ++object_->cursorWalks;
  std::unique_ptr<RowStream> walk(new RowStream(*this, nullptr, true));
  walk->ownTransaction_ = own;
  walk->cursorName_ = name;
  walk->batchRows_ = options.batchRows > 0 ? options.batchRows : defaultBatchRows;
  // The first batch now: its description gives the columns, and a failure
  // of the statement itself comes before any row, as select's does.
  if (!walk->fetchBatch()) return nullptr;
  return walk;
}

}  // namespace pghost
