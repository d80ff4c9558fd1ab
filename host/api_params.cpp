// Parameters and quoting, the error value and the throwing style of the API.
#include <charconv>
#include <cmath>
#include <cstdio>

#include "host/database_object.h"
#include "host/pghost.h"
#include "sql/literal_escape.h"
#include "sql/parameter_binding.h"

namespace pghost {

namespace {

constexpr char octalDigits[] = "01234567";

std::string textLiteral(const char* bytes, size_t n) {
  return "E'" + pgsql::escapeLiteral(bytes, n) + "'";
}

// The date's digits; a year 0 and below is the server's 1 BC and earlier.
std::string dateDigits(const Date& d) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year > 0 ? d.year : 1 - d.year, d.month,
                d.day);
  return text;
}

const char* era(const Date& d) { return d.year > 0 ? "" : " BC"; }

std::string timeText(const Time& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  return text;
}

// Codes after which the stream to the server is gone or out of step.
bool breaksConnection(int32_t code) {
  return code == errorCodeBackendClosed || code == errorCodeTagUnreadable ||
         code == errorCodeTextUnreadable || code == errorCodeUnknownProtocol;
}

}  // namespace

Param::Param(const char* text)
    : literal_(text == nullptr ? std::string("NULL")
                               : textLiteral(text, std::char_traits<char>::length(text))) {}
Param::Param(const std::string& text) : Param(std::string_view(text)) {}
// A text value cannot hold a zero byte (the server refuses one in text); the
// escaping would store the four characters \000 instead, so binding refuses it.
Param::Param(std::string_view text)
    : literal_(textLiteral(text.data(), text.size())),
      zeroByte_(text.find('\0') != std::string_view::npos) {}

// Every number stands in parentheses: nothing before or after it can join it
// ("x-?" with -1 or -0 would become the comment "x--1"; "a?" a longer name).
std::string Param::signedLiteral(long long value) { return "(" + std::to_string(value) + ")"; }

std::string Param::unsignedLiteral(unsigned long long value) {
  return "(" + std::to_string(value) + ")";
}

namespace {

// The shortest text that reads back as the same value, with its type: a bare
// decimal would be a numeric, 0.1 becoming 0.1000000000000000055511151231257827.
template <class F>
std::string floatLiteral(F value, const char* type) {
  if (std::isnan(value)) return std::string("('NaN'::") + type + ")";
  if (std::isinf(value)) {
    return std::string(value > 0 ? "('Infinity'::" : "('-Infinity'::") + type + ")";
  }
  char text[64];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
  return "(" + std::string(text, r.ptr) + "::" + type + ")";
}

}  // namespace

Param::Param(double value) : literal_(floatLiteral(value, "float8")) {}
Param::Param(float value) : literal_(floatLiteral(value, "float4")) {}

Param::Param(const pghost::Date& value)
    : literal_("'" + dateDigits(value) + era(value) + "'::date") {}
Param::Param(const pghost::Time& value) : literal_("'" + timeText(value) + "'::time") {}
Param::Param(const pghost::Timestamp& value)
    : literal_("'" + dateDigits(value.date) + " " + timeText(value.time) + era(value.date) +
               "'::timestamp") {}

Param Param::bytes(std::string_view raw) {
  // The escape form of bytea input, inside E'': "\\ooo" reaches the server as \ooo.
  std::string text = "E'";
  text.reserve(raw.size() * 2 + 10);
  for (unsigned char b : raw) {
    if (b >= 0x20 && b < 0x7f && b != '\\' && b != '\'') {
      text += static_cast<char>(b);
    } else {
      text += "\\\\";
      text += octalDigits[b >> 6];
      text += octalDigits[(b >> 3) & 7];
      text += octalDigits[b & 7];
    }
  }
  text += "'::bytea";
  return Param(Raw{}, std::move(text));
}

std::string quote(std::string_view text) { return textLiteral(text.data(), text.size()); }

DatabaseError::DatabaseError(Error error)
    : std::runtime_error("ERROR (code " + std::to_string(error.code) + "): " + error.text),
      error_(std::move(error)) {}

Error Database::error() const {
  Error e;
  e.code = errorCode();
  e.text = errorMessage();
  e.connectionUsable = !isClosed() && !breaksConnection(e.code);
  if (object_ != nullptr) {
    const detail::DiagnosticLog& log = object_->diagnostics;
    e.outcomeUnknown = e.code == errorCodeBackendClosed && log.outcomeUnknown;
    if (e.code == errorCodeServerError && log.error) {
      static_cast<Diagnostic&>(e) = *log.error;
    } else if (e.code == errorCodeNotice && !log.notices.empty()) {
      static_cast<Diagnostic&>(e) = log.notices.back();
    }
  }
  return e;
}

void Database::setThrowOnError(bool on) {
  if (object_ != nullptr) object_->throwOnError = on;
}

void Database::raiseIfFailed() const {
  if (object_ == nullptr || !object_->throwOnError) return;
  Error e = error();
  if (e) throw DatabaseError(std::move(e));
}

bool Database::bind(const std::string& sql, const std::vector<Param>& params, std::string& bound) {
  std::vector<std::string> literals;
  literals.reserve(params.size());
  std::string why;
  for (size_t i = 0; i < params.size() && why.empty(); ++i) {
    if (params[i].zeroByte_) {
      why = "value " + std::to_string(i + 1) +
            " is a text holding a zero byte, which text cannot carry (Param::bytes carries "
            "bytes for bytea); nothing was sent";
    }
    literals.push_back(params[i].literal());
  }
  // The text is read as the connection will read it: `select 'C:\', ?` has
  // its placeholder outside the literal under standard, inside under backslash.
  const pgsql::PlainLiterals plain = stringLiterals() == StringLiterals::backslash
                                         ? pgsql::PlainLiterals::Backslash
                                         : pgsql::PlainLiterals::Standard;
  if (why.empty() && pgsql::bindParameters(sql, literals, bound, why, plain)) return true;
  if (object_ != nullptr) object_->hostError = why;
  raiseIfFailed();
  return false;
}

std::unique_ptr<RecordSet> Database::select(const std::string& sql,
                                            const std::vector<Param>& params) {
  std::string bound;
  if (!bind(sql, params, bound)) return nullptr;
  return select(bound);
}

bool Database::execute(const std::string& sql, const std::vector<Param>& params) {
  std::string bound;
  if (!bind(sql, params, bound)) return false;
  return execute(bound);
}

}  // namespace pghost
