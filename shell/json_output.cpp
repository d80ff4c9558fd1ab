// Encoding of outcomes as JSON lines.
#include "shell/json_output.h"

#include "shell/utf8.h"

namespace pgshell {

namespace {
const char hexDigits[] = "0123456789abcdef";
}  // namespace

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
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
    case Cell::Kind::Null: return "null";
    case Cell::Kind::Number: return cell.text;
    case Cell::Kind::Boolean: return cell.text == "t" ? "true" : "false";
    case Cell::Kind::Text: return jsonText(cell.text);
  }
  return "null";
}

namespace {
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

std::string jsonOutcomeHead(const Outcome& outcome) {
  std::string out = head(outcome.command, outcome.ok, outcome.errorCode, outcome.errorMessage);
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
