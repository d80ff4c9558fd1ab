// Parameters and quoting, the error value and the throwing style of the API.
#include <charconv>
#include <cmath>
#include <cstdio>

#include "host/database_object.h"
#include "host/pghost.h"
#include "host/statement_values.h"
#include "sql/literal_escape.h"
#include "sql/parameter_binding.h"

namespace pghost {

namespace {

constexpr char octalDigits[] = "01234567";

// The E'' form gives backslash escapes one meaning whatever standard_conforming_strings says. The
// length is passed on, so the text is not cut at a zero byte here.
std::string textLiteral(const char* bytes, size_t n) {
  return "E'" + pgsql::escapeLiteral(bytes, n) + "'";
}

// The date's digits; a year 0 and below is the server's 1 BC and earlier.
std::string dateDigits(const Date& d) {
  char text[32];
  // Year 0 prints as 0001 and year -43 as 0044, each with the " BC" from era.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year > 0 ? d.year : 1 - d.year, d.month,
                d.day);
  return text;
}

// Separate from the digits because in a timestamp the era follows the time, as in '0044-03-15
// 12:00:00 BC'.
const char* era(const Date& d) { return d.year > 0 ? "" : " BC"; }

std::string timeText(const Time& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  return text;
}

// Codes after which the stream to the server is gone or out of step.
bool breaksConnection(int32_t code) {
  // After one of these codes Database::error reports the connection as unusable even though the
  // object is not closed.
  return code == errorCodeBackendClosed || code == errorCodeTagUnreadable ||
         code == errorCodeTextUnreadable || code == errorCodeUnknownProtocol;
}

}  // namespace

Param::Param(const char* text) {
  if (text == nullptr) return;
  kind_ = Kind::Text;
  bytes_ = std::make_shared<const std::string>(text);
}
Param::Param(const std::string& text)
    : kind_(Kind::Text), bytes_(std::make_shared<const std::string>(text)) {}
Param::Param(std::string&& text)
    : kind_(Kind::Text), bytes_(std::make_shared<const std::string>(std::move(text))) {}
Param::Param(std::string_view text)
    : kind_(Kind::Text), bytes_(std::make_shared<const std::string>(text)) {}
Param::Param(const pghost::Date& value) : kind_(Kind::Date) { stamp_.date = value; }
Param::Param(const pghost::Time& value) : kind_(Kind::Time) { stamp_.time = value; }
Param::Param(const pghost::Timestamp& value) : kind_(Kind::Timestamp), stamp_(value) {}

Param Param::bytes(std::string_view raw) { return bytes(std::string(raw)); }

Param Param::bytes(std::string&& raw) {
  Param p(std::move(raw));
  p.kind_ = Kind::Bytes;
  return p;
}

namespace {

// The shortest text that reads back as the same value.
template <class F>
std::string floatText(F value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  char text[64];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
  return std::string(text, r.ptr);
}

// With its type: a bare decimal would be a numeric, 0.1 becoming
// 0.1000000000000000055511151231257827.
template <class F>
std::string floatLiteral(F value, const char* type) {
  if (std::isnan(value) || std::isinf(value)) return "('" + floatText(value) + "'::" + type + ")";
  return "(" + floatText(value) + "::" + type + ")";
}

// The escape form of bytea input, inside E'': "\\ooo" reaches the server as \ooo.
std::string byteaLiteral(const std::string& raw) {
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
  return text;
}

std::string hexBytes(const std::string& raw) {
  static const char digits[] = "0123456789abcdef";
  std::string text = "\\x";
  text.reserve(raw.size() * 2 + 2);
  for (unsigned char b : raw) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

std::string integerText(uint64_t bits, bool negative) {
  return negative ? std::to_string(static_cast<long long>(bits))
                  : std::to_string(static_cast<unsigned long long>(bits));
}

}  // namespace

std::string Param::literal() const {
  switch (kind_) {
    case Kind::Null:
      return "NULL";
    case Kind::Text:
      return textLiteral(bytes_->data(), bytes_->size());
    case Kind::Bytes:
      return byteaLiteral(*bytes_);
    case Kind::Boolean:
      return integer_ != 0 ? "true" : "false";
    // Every number stands in parentheses: nothing before or after it can join
    // it ("x-?" with -1 or -0 would become the comment "x--1"; "a?" a longer name).
    case Kind::Signed:
    case Kind::Unsigned:
      return "(" + integerText(integer_, kind_ == Kind::Signed) + ")";
    case Kind::Float8:
      return floatLiteral(float_, "float8");
    case Kind::Float4:
      return floatLiteral(static_cast<float>(float_), "float4");
    case Kind::Date:
      return "'" + dateDigits(stamp_.date) + era(stamp_.date) + "'::date";
    case Kind::Time:
      return "'" + timeText(stamp_.time) + "'::time";
    case Kind::Timestamp:
      return "'" + dateDigits(stamp_.date) + " " + timeText(stamp_.time) + era(stamp_.date) +
             "'::timestamp";
  }
  return "NULL";
}

std::optional<std::string> Param::text() const {
  switch (kind_) {
    case Kind::Null:
      return std::nullopt;
    case Kind::Text:
      return *bytes_;
    case Kind::Bytes:
      return hexBytes(*bytes_);
    case Kind::Boolean:
      return std::string(integer_ != 0 ? "true" : "false");
    case Kind::Signed:
    case Kind::Unsigned:
      return integerText(integer_, kind_ == Kind::Signed);
    case Kind::Float8:
      return floatText(float_);
    case Kind::Float4:
      return floatText(static_cast<float>(float_));
    case Kind::Date:
      return dateDigits(stamp_.date) + era(stamp_.date);
    case Kind::Time:
      return timeText(stamp_.time);
    case Kind::Timestamp:
      return dateDigits(stamp_.date) + " " + timeText(stamp_.time) + era(stamp_.date);
  }
  return std::nullopt;
}

std::string quote(std::string_view text) { return textLiteral(text.data(), text.size()); }

// The base class is built first, so error.text is read before error is moved into error_.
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

// Does nothing unless throwing is switched on, so callers follow it with their own null or false
// answer.
void Database::raiseIfFailed() const {
  if (object_ == nullptr || !object_->throwOnError) return;
  Error e = error();
  if (e) throw DatabaseError(std::move(e));
}

}  // namespace pghost
