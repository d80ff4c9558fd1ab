// Statements whose values go beside the text on a connection that carries
// them (the direct path), and through pggate as literals in the text:
// Database::select and execute with values, Database::prepare and the
// PreparedStatement it makes, and the routine the plugin asks for the values.
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "host/database_object.h"
#include "host/pghost.h"
#include "host/routines.h"
#include "host/runtime_state.h"
#include "host/statement_values.h"
#include "sql/parameter_binding.h"

namespace pghost {
namespace detail {

namespace {

// The server's type oids for the values the API sends with a type.
constexpr uint32_t oidNone = 0, oidBool = 16, oidBytea = 17, oidInt8 = 20, oidInt4 = 23,
                   oidFloat4 = 700, oidFloat8 = 701, oidDate = 1082, oidTime = 1083,
                   oidTimestamp = 1114, oidNumeric = 1700;
constexpr int16_t textFormat = 0, binaryFormat = 1;
constexpr size_t maxValues = 65535;      // the protocol's 16-bit count
constexpr size_t maxStatementName = 63;  // the server keeps names of at most 63 bytes

template <class T>
std::string bigEndian(T bits) {
  std::string out(sizeof bits, '\0');
  for (size_t i = 0; i < sizeof bits; ++i)
    out[i] = static_cast<char>((bits >> (8 * (sizeof bits - 1 - i))) & 0xff);
  return out;
}

// A float's bits as the server keeps them; every NaN as the one the server's
// own 'NaN' is, so that the value stored does not depend on the path.
std::string float8Bits(double value) {
  uint64_t bits = 0x7ff8000000000000ull;
  if (!std::isnan(value)) std::memcpy(&bits, &value, sizeof bits);
  return bigEndian(bits);
}

std::string float4Bits(float value) {
  uint32_t bits = 0x7fc00000u;
  if (!std::isnan(value)) std::memcpy(&bits, &value, sizeof bits);
  return bigEndian(bits);
}

}  // namespace

std::string ValuesBeside::zeroByteRefusal(const Param& p, size_t i) {
  if (p.kind_ != Param::Kind::Text || p.bytes_->find('\0') == std::string::npos) return "";
  return "value " + std::to_string(i + 1) +
         " is a text holding a zero byte, which text cannot carry (Param::bytes carries "
         "bytes for bytea); nothing was sent";
}

ValuesBeside::ValuesBeside(const std::vector<Param>& params, bool typed) {
  const size_t n = params.size();
  types.reserve(n);
  values.reserve(n);
  lengths.reserve(n);
  formats.reserve(n);
  encoded.reserve(n);
  for (size_t i = 0; i < n && why.empty(); ++i) add(params[i], i, typed);
}

void ValuesBeside::put(uint32_t type, int16_t format, const char* bytes, size_t length) {
  types.push_back(type);
  formats.push_back(format);
  values.push_back(bytes);
  lengths.push_back(static_cast<int32_t>(length));
}

void ValuesBeside::putEncoded(uint32_t type, int16_t format, std::string bytes) {
  encoded.push_back(std::move(bytes));
  put(type, format, encoded.back().data(), encoded.back().size());
}

// A decimal literal is int4 up to 2147483647 and down to -2147483647
// (-2147483648 is the negation of an int8), int8 beyond, numeric past it.
void ValuesBeside::putInteger(const Param& p) {
  const bool negative = p.kind_ == Param::Kind::Signed;
  const int64_t value = static_cast<int64_t>(p.integer_);
  if (negative ? value >= -2147483647 : p.integer_ <= 2147483647u) {
    putEncoded(oidInt4, binaryFormat, bigEndian(static_cast<uint32_t>(value)));
  } else if (negative || p.integer_ <= static_cast<uint64_t>(INT64_MAX)) {
    putEncoded(oidInt8, binaryFormat, bigEndian(p.integer_));
  } else {
    putEncoded(oidNumeric, textFormat, *p.text());
  }
}

void ValuesBeside::add(const Param& p, size_t i, bool typed) {
  using Kind = Param::Kind;
  if (p.kind_ == Kind::Null) return put(oidNone, textFormat, nullptr, 0);
  if (p.kind_ == Kind::Text) {
    const std::string& text = *p.bytes_;
    why = zeroByteRefusal(p, i);
    if (!why.empty()) return;
    if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
      why = "value " + std::to_string(i + 1) + " is longer than a message can carry";
      return;
    }
    return put(oidNone, textFormat, text.data(), text.size());
  }
  if (!typed) return putEncoded(oidNone, textFormat, *p.text());
  switch (p.kind_) {
    case Kind::Bytes:
      return put(oidBytea, binaryFormat, p.bytes_->data(), p.bytes_->size());
    case Kind::Boolean:
      return putEncoded(oidBool, textFormat, *p.text());
    case Kind::Signed:
    case Kind::Unsigned:
      return putInteger(p);
    case Kind::Float8:
      return putEncoded(oidFloat8, binaryFormat, float8Bits(p.float_));
    case Kind::Float4:
      return putEncoded(oidFloat4, binaryFormat, float4Bits(static_cast<float>(p.float_)));
    case Kind::Date:
      return putEncoded(oidDate, textFormat, *p.text());
    case Kind::Time:
      return putEncoded(oidTime, textFormat, *p.text());
    case Kind::Timestamp:
      return putEncoded(oidTimestamp, textFormat, *p.text());
    default:
      return put(oidNone, textFormat, nullptr, 0);
  }
}

namespace {

// Sets the database's pending statement for one request.
// `beside`: the values go beside the text; else the text holds them as
// literals, and only the positions are moved.
class PendingScope {
 public:
  PendingScope(DatabaseObject* db, const PendingStatement& statement, bool beside = true)
      : db_(db) {
    if (beside) db_->pendingStatement = &statement;
    // The server's positions count in the numbered text; the program's in its own.
    if (!statement.edits.empty()) {
      db_->diagnostics.positionMap = [&statement](int32_t position) {
        return static_cast<int32_t>(
            pgsql::positionBeforeBinding(statement.text, statement.edits, position));
      };
    }
  }
  ~PendingScope() {
    db_->pendingStatement = nullptr;
    db_->diagnostics.positionMap = nullptr;
  }
  PendingScope(const PendingScope&) = delete;
  PendingScope& operator=(const PendingScope&) = delete;

 private:
  DatabaseObject* db_;
};

}  // namespace
}  // namespace detail

namespace routines {

int32_t PGHOST_CALL socketStatementParameters(Object /*socket*/, const char* text,
                                              abi::StatementParameters* out) {
  DatabaseObject* db = runtimeState().callingDatabase;
  if (db == nullptr || db->pendingStatement == nullptr || text == nullptr || out == nullptr)
    return 0;
  const detail::PendingStatement& p = *db->pendingStatement;
  // Only the request's own text: anything else the plugin runs meanwhile goes as it is.
  if (p.text != text) return 0;
  std::memset(out, 0, sizeof *out);
  out->step = p.step;
  out->name = p.name.c_str();
  if (p.values != nullptr) {
    out->count = static_cast<int32_t>(p.values->values.size());
    out->types = p.values->types.data();
    out->values = p.values->values.data();
    out->lengths = p.values->lengths.data();
    out->formats = p.values->formats.data();
  }
  return 1;
}

void PGHOST_CALL ZOLTSetDBParametersOutOfLine(int32_t carried) {
  RuntimeState& state = runtimeState();
  if (state.callingDatabase != nullptr) state.callingDatabase->valuesOutOfLine = carried == 1;
  else state.connectingOutOfLine = carried;
}

}  // namespace routines

namespace {

using detail::PendingScope;
using detail::PendingStatement;
using detail::ValuesBeside;

pgsql::PlainLiterals plainOf(const Database& db) {
  return db.stringLiterals() == StringLiterals::backslash ? pgsql::PlainLiterals::Backslash
                                                          : pgsql::PlainLiterals::Standard;
}

// The name as a quoted name of the text: "" doubles.
std::string quotedName(const std::string& name) {
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

std::string nameRefusal(const std::string& name) {
  if (name.empty()) return "a prepared statement needs a name";
  if (name.find('\0') != std::string::npos) return "a statement name cannot hold a zero byte";
  if (name.size() > detail::maxStatementName)
    return "a statement name is at most 63 bytes; \"" + name.substr(0, 20) + "...\" is " +
           std::to_string(name.size());
  return "";
}

std::string countRefusal(size_t wanted, size_t given) {
  if (wanted != given) return pgsql::placeholderCountError(wanted, given);
  if (given > detail::maxValues) return "a statement takes at most 65535 values; nothing was sent";
  return "";
}

// `sql` with params as literals (pggate's form) into `statement`; false with
// `why` when they do not fit.
bool bindLiterals(const std::string& sql, const std::vector<Param>& params,
                  pgsql::PlainLiterals plain, PendingStatement& statement, std::string& why) {
  std::vector<std::string> literals;
  literals.reserve(params.size());
  for (size_t i = 0; i < params.size() && why.empty(); ++i) {
    why = ValuesBeside::zeroByteRefusal(params[i], i);
    literals.push_back(params[i].literal());
  }
  return why.empty() &&
         pgsql::bindParameters(sql, literals, statement.text, why, plain, &statement.edits);
}

// How a request with values goes, and what it sends.
struct Plan {
  enum class Way { asItIs, literals, beside, refused };
  Way way = Way::refused;
  PendingStatement statement;  // its text, and its values when beside
  std::optional<ValuesBeside> values;
  std::string why;  // refused: why
};

// Fills `plan` (in place: the statement points at its values) for `sql` with
// `params` on `object`'s connection, read as `plain` says.
void planFor(Plan& plan, const DatabaseObject& object, pgsql::PlainLiterals plain,
             const std::string& sql, const std::vector<Param>& params) {
  // The text is read as the connection will read it: `select 'C:\', ?` has
  // its placeholder outside the literal under standard, inside under backslash.
  // Past the protocol's count the values go as literals: the same meaning, in the text.
  if (!object.valuesOutOfLine || params.size() > detail::maxValues) {
    plan.way = bindLiterals(sql, params, plain, plan.statement, plan.why) ? Plan::Way::literals
                                                                          : Plan::Way::refused;
    return;
  }
  const size_t wanted =
      pgsql::numberPlaceholders(sql, plan.statement.text, plain, &plan.statement.edits);
  plan.why = countRefusal(wanted, params.size());
  if (!plan.why.empty()) return;
  // A text without placeholders goes as it is, several statements and all.
  if (wanted == 0) {
    plan.way = Plan::Way::asItIs;
    return;
  }
  plan.values.emplace(params, true);
  plan.why = plan.values->why;
  if (!plan.why.empty()) return;
  plan.statement.values = &*plan.values;
  plan.way = Plan::Way::beside;
}

}  // namespace

void Database::refuse(const std::string& why) {
  if (object_ != nullptr) {
    object_->hostError = why;
    object_->diagnostics.clear();
  }
  raiseIfFailed();
}

bool Database::bind(const std::string& sql, const std::vector<Param>& params, std::string& bound) {
  PendingStatement statement;
  std::string why;
  if (!bindLiterals(sql, params, plainOf(*this), statement, why)) {
    refuse(why);
    return false;
  }
  bound = std::move(statement.text);
  return true;
}

std::unique_ptr<RecordSet> Database::select(const std::string& sql,
                                            const std::vector<Param>& params) {
  if (object_ == nullptr) return select(sql);  // fails as every request of no database
  Plan plan;
  planFor(plan, *object_, plainOf(*this), sql, params);
  if (plan.way == Plan::Way::refused) {
    partial_.reset();
    refuse(plan.why);
    return nullptr;
  }
  if (plan.way == Plan::Way::asItIs) return select(sql);
  PendingScope scope(object_, plan.statement, plan.way == Plan::Way::beside);
  return select(plan.statement.text);
}

bool Database::execute(const std::string& sql, const std::vector<Param>& params) {
  if (object_ == nullptr) return execute(sql);  // fails as every request of no database
  Plan plan;
  planFor(plan, *object_, plainOf(*this), sql, params);
  if (plan.way == Plan::Way::refused) {
    refuse(plan.why);
    return false;
  }
  if (plan.way == Plan::Way::asItIs) return execute(sql);
  PendingScope scope(object_, plan.statement, plan.way == Plan::Way::beside);
  return execute(plan.statement.text);
}

std::unique_ptr<PreparedStatement> Database::prepare(const std::string& name,
                                                     const std::string& sql) {
  if (object_ == nullptr) return nullptr;
  const std::string why = nameRefusal(name);
  if (!why.empty()) {
    refuse(why);
    return nullptr;
  }
  PendingStatement statement;
  statement.step = abi::statementPrepare;
  statement.name = name;
  const size_t count =
      pgsql::numberPlaceholders(sql, statement.text, plainOf(*this), &statement.edits);
  if (count > detail::maxValues) {
    refuse(countRefusal(count, count));
    return nullptr;
  }
  bool prepared;
  if (object_->valuesOutOfLine) {
    PendingScope scope(object_, statement);
    prepared = execute(statement.text);
  } else {
    // PREPARE ahead of the text: its positions move by the words added.
    const std::string head = "PREPARE " + quotedName(name) + " AS ";
    statement.text.insert(0, head);
    for (pgsql::RewriteEdit& e : statement.edits) {
      e.outBegin += head.size();
      e.outEnd += head.size();
    }
    statement.edits.insert(statement.edits.begin(), pgsql::RewriteEdit{0, head.size(), 0});
    PendingScope scope(object_, statement, false);
    prepared = execute(statement.text);
  }
  if (!prepared) return nullptr;
  return std::unique_ptr<PreparedStatement>(new PreparedStatement(*this, name, count));
}

PreparedStatement::PreparedStatement(Database db, std::string name, size_t count)
    : db_(std::move(db)), name_(std::move(name)), count_(count) {}

PreparedStatement::~PreparedStatement() {
  if (closed_ || db_.object_ == nullptr) return;
  // A destructor never throws: the deallocation's failure stays in error().
  const bool throwing = db_.object_->throwOnError;
  db_.object_->throwOnError = false;
  close();
  db_.object_->throwOnError = throwing;
}

bool PreparedStatement::run(const std::vector<Param>& params, bool rows,
                            std::unique_ptr<RecordSet>* records) {
  std::string why = closed_ ? "the prepared statement " + quotedName(name_) + " was closed"
                            : countRefusal(count_, params.size());
  PendingStatement statement;
  statement.step = abi::statementRunPrepared;
  statement.name = name_;
  statement.text = "EXECUTE " + quotedName(name_);
  detail::DatabaseObject* object = db_.object_;
  const bool beside = object != nullptr && object->valuesOutOfLine;
  ValuesBeside values(beside ? params : std::vector<Param>{}, false);
  if (why.empty()) why = values.why;
  if (why.empty() && !beside) {
    // Each value as its text in an untyped literal: the server reads it by
    // the type it gave the place, as it reads a value sent beside the text.
    for (size_t i = 0; i < params.size() && why.empty(); ++i) {
      std::optional<std::string> text = params[i].text();
      why = ValuesBeside::zeroByteRefusal(params[i], i);
      statement.text += (i == 0 ? "(" : ", ") + (text ? quote(*text) : std::string("NULL"));
    }
    if (!params.empty()) statement.text += ")";
  }
  if (!why.empty()) {
    db_.refuse(why);
    return false;
  }
  statement.values = &values;
  std::optional<PendingScope> scope;
  if (beside) scope.emplace(object, statement);
  if (!rows) return db_.execute(statement.text);
  *records = db_.select(statement.text);
  return *records != nullptr;
}

std::unique_ptr<RecordSet> PreparedStatement::select(const std::vector<Param>& params) {
  std::unique_ptr<RecordSet> records;
  run(params, true, &records);
  return records;
}

bool PreparedStatement::execute(const std::vector<Param>& params) {
  return run(params, false, nullptr);
}

bool PreparedStatement::close() {
  if (closed_) return true;
  closed_ = true;
  if (db_.isClosed()) return true;  // the session and its statements are gone
  PendingStatement statement;
  statement.step = abi::statementClose;
  statement.name = name_;
  statement.text = "DEALLOCATE " + quotedName(name_);
  if (!db_.object_->valuesOutOfLine) return db_.execute(statement.text);
  // The protocol's Close, which a failed transaction takes too.
  PendingScope scope(db_.object_, statement);
  return db_.execute(statement.text);
}

}  // namespace pghost
