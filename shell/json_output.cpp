// Encoding of outcomes as JSON lines.
#include "shell/json_output.h"

#include "shell/utf8.h"

namespace pgshell {

namespace {
// Turns an outcome into a single line of JSON by appending to a string, with no JSON library. Text
// passes through one encoder that picks a quoted string or a hex object, and cells add their own
// rule for each kind. The line is built in stages: the shared opening fields, the server's words,
// the columns, then the rows. The early stages leave the object open, so whoever calls them must
// go on with a comma or close it.
const char hexDigits[] = "0123456789abcdef";
}  // namespace

// Bytes from 0x80 up are copied unchanged, so the text must already be valid UTF-8; jsonText
// checks that before it calls here.
std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // Where char is signed, a byte such as 0xC3 is negative: it would pass the test for control
    // characters below and index hexDigits out of range.
    unsigned char byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += hexDigits[byte >> 4];
          out += hexDigits[byte & 0x0F];
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

// One invalid byte turns the whole text to hex, so the bytes 0x41 0xFF give {"hex":"41ff"}. A
// reader must expect a string or an object.
std::string jsonText(std::string_view text) {
  if (isValidUtf8(text)) return jsonString(text);
  std::string out = "{\"hex\":\"";
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    out += hexDigits[byte >> 4];
    out += hexDigits[byte & 0x0F];
  }
  out += "\"}";
  return out;
}

std::string jsonCell(const Cell& cell) {
  switch (cell.kind) {
    case Cell::Kind::Null:
      return "null";
    case Cell::Kind::Number:
      // Unquoted and digit for digit, with no rounding through a double.
      return cell.text;
    case Cell::Kind::Boolean:
      return cell.text == "t" ? "true" : "false";
    case Cell::Kind::Text:
      return jsonText(cell.text);
  }
  return "null";
}

namespace {
// Leaves the object open: jsonConnectFailure closes it, jsonOutcomeHead adds more fields.
std::string head(const std::string& command, bool ok, int32_t errorCode,
                 const std::optional<std::string>& message) {
  std::string out = "{\"command\":" + jsonText(command);
  out += ",\"ok\":";
  out += ok ? "true" : "false";
  out += ",\"errorCode\":" + std::to_string(errorCode);
  out += ",\"errorMessage\":" + (message ? jsonText(*message) : std::string("null"));
  return out;
}
}  // namespace

namespace {
// A diagnostic's fields that are present, by libpq's names.
std::string jsonDiagnostic(const pghost::Diagnostic& d) {
  using D = pghost::Diagnostic;
  // The order here is the order of the keys in the output.
  static const std::pair<const char*, std::string D::*> texts[] = {
      {"severity", &D::severity},
      {"sqlstate", &D::sqlstate},
      {"message", &D::message},
      {"detail", &D::detail},
      {"hint", &D::hint},
      {"internalQuery", &D::internalQuery},
      {"context", &D::context},
      {"schemaName", &D::schemaName},
      {"tableName", &D::tableName},
      {"columnName", &D::columnName},
      {"dataTypeName", &D::dataTypeName},
      {"constraintName", &D::constraintName},
      {"sourceFile", &D::sourceFile},
      {"sourceLine", &D::sourceLine},
      {"sourceFunction", &D::sourceFunction},
  };
  std::string out = "{";
  auto add = [&out](const char* name, const std::string& json) {
    // A size of 1 means only the opening brace is there, so the first field gets no comma.
    if (out.size() > 1) out += ',';
    out += '"';
    out += name;
    out += "\":" + json;
  };
  for (const auto& [name, member] : texts)
    if (!(d.*member).empty()) add(name, jsonText(d.*member));
  if (d.position > 0) add("position", std::to_string(d.position));
  if (d.internalPosition > 0) add("internalPosition", std::to_string(d.internalPosition));
  return out + "}";
}

// What the server said: the SQLSTATE and fields of the error, the notices,
// the last completion tag and its row count.
std::string jsonServerWords(const Outcome& outcome) {
  // Starts with a comma because it continues the object that head opened.
  std::string out = ",\"sqlstate\":";
  out += outcome.serverError ? jsonText(outcome.serverError->sqlstate) : std::string("null");
  out += ",\"error\":";
  out += outcome.serverError ? jsonDiagnostic(*outcome.serverError) : std::string("null");
  out += ",\"notices\":[";
  for (size_t i = 0; i < outcome.notices.size(); ++i) {
    if (i > 0) out += ',';
    out += jsonDiagnostic(outcome.notices[i]);
  }
  out += "],\"tag\":";
  // Only the last tag is reported when a command text completed several statements.
  const std::string* tag = outcome.tags.empty() ? nullptr : &outcome.tags.back();
  out += tag != nullptr ? jsonText(*tag) : std::string("null");
  std::optional<int64_t> rows = tag != nullptr ? pghost::affectedRowsOf(*tag) : std::nullopt;
  out += ",\"rowCount\":" + (rows ? std::to_string(*rows) : std::string("null"));
  return out;
}
}  // namespace

// Without a table both arrays are still opened, so the keys stay the same. The caller adds
// comma-separated rows, then "]}".
std::string jsonOutcomeHead(const Outcome& outcome) {
  std::string out = head(outcome.command, outcome.ok, outcome.errorCode, outcome.errorMessage);
  out += jsonServerWords(outcome);
  out += ",\"columns\":[";
  if (outcome.table) {
    const auto& columns = outcome.table->columns;
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) out += ',';
      out += "{\"name\":" + jsonText(columns[i].name) + ",\"type\":";
      out += columns[i].type ? std::to_string(*columns[i].type) : "null";
      out += '}';
    }
  }
  out += "],\"rows\":[";
  return out;
}

std::string jsonOutcome(const Outcome& outcome) {
  std::string out = jsonOutcomeHead(outcome);
  if (outcome.table) {
    const auto& rows = outcome.table->rows;
    for (size_t r = 0; r < rows.size(); ++r) {
      if (r > 0) out += ',';
      out += '[';
      // Goes by the row's own cells, not the column count.
      for (size_t c = 0; c < rows[r].size(); ++c) {
        if (c > 0) out += ',';
        out += jsonCell(rows[r][c]);
      }
      out += ']';
    }
  }
  out += "]}";
  return out;
}

std::string jsonConnectFailure(const std::string& command, int32_t errorCode,
                               const std::string& message) {
  return head(command, false, errorCode, message) + "}";
}

}  // namespace pgshell
