// Aligned, expanded and CSV forms of a result table.
#include "shell/table_format.h"

#include <algorithm>
#include <vector>

#include "shell/utf8.h"

namespace pgshell {

namespace {
std::string cellDisplay(const Cell& cell) {
  return cell.kind == Cell::Kind::Null ? std::string() : displayText(cell.text);
}

void pad(std::string& out, size_t count) { out.append(count, ' '); }
}  // namespace

std::string rowCountFooter(const ResultTable& table) {
  size_t count = table.rows.size();
  std::string footer = count == 1 ? "(1 row" : "(" + std::to_string(count) + " rows";
  if (table.abandoned) footer += " shown; the rest was abandoned";
  return footer + ")";
}

std::string formatAligned(const ResultTable& table) {
  size_t columnCount = table.columns.size();
  std::vector<std::string> names(columnCount);
  std::vector<size_t> widths(columnCount);
  for (size_t c = 0; c < columnCount; ++c) {
    names[c] = displayText(table.columns[c].name);
    widths[c] = displayWidth(names[c]);
  }
  std::vector<std::vector<std::string>> cells(table.rows.size());
  for (size_t r = 0; r < table.rows.size(); ++r) {
    const auto& row = table.rows[r];
    cells[r].resize(columnCount);
    for (size_t c = 0; c < columnCount && c < row.size(); ++c) {
      cells[r][c] = cellDisplay(row[c]);
      widths[c] = std::max(widths[c], displayWidth(cells[r][c]));
    }
  }

  std::string out;
  if (columnCount > 0) {
    for (size_t c = 0; c < columnCount; ++c) {
      if (c > 0) out += '|';
      size_t room = widths[c] - displayWidth(names[c]);
      out += ' ';
      pad(out, room / 2);
      out += names[c];
      // The last column keeps no trailing blanks.
      if (c + 1 < columnCount) pad(out, room - room / 2 + 1);
    }
    out += '\n';
    for (size_t c = 0; c < columnCount; ++c) {
      if (c > 0) out += '+';
      out.append(widths[c] + 2, '-');
    }
    out += '\n';
    for (size_t r = 0; r < cells.size(); ++r) {
      for (size_t c = 0; c < columnCount; ++c) {
        if (c > 0) out += '|';
        size_t room = widths[c] - displayWidth(cells[r][c]);
        bool number = c < table.rows[r].size() && table.rows[r][c].kind == Cell::Kind::Number;
        out += ' ';
        if (number) pad(out, room);
        out += cells[r][c];
        if (!number && c + 1 < columnCount) pad(out, room);
        if (c + 1 < columnCount) out += ' ';
      }
      out += '\n';
    }
  }
  out += rowCountFooter(table) + "\n";
  return out;
}

std::string formatExpanded(const ResultTable& table) {
  size_t columnCount = table.columns.size();
  std::vector<std::string> names(columnCount);
  size_t nameWidth = 0;
  for (size_t c = 0; c < columnCount; ++c) {
    names[c] = displayText(table.columns[c].name);
    nameWidth = std::max(nameWidth, displayWidth(names[c]));
  }
  std::string out;
  for (size_t r = 0; r < table.rows.size(); ++r) {
    std::vector<std::string> values(columnCount);
    size_t valueWidth = 0;
    for (size_t c = 0; c < columnCount && c < table.rows[r].size(); ++c) {
      values[c] = cellDisplay(table.rows[r][c]);
      valueWidth = std::max(valueWidth, displayWidth(values[c]));
    }
    std::string label = "-[ RECORD " + std::to_string(r + 1) + " ]";
    size_t ruleWidth = nameWidth + 3 + valueWidth;
    out += label;
    if (ruleWidth > label.size()) out.append(ruleWidth - label.size(), '-');
    out += '\n';
    for (size_t c = 0; c < columnCount; ++c) {
      out += names[c];
      pad(out, nameWidth - displayWidth(names[c]));
      out += values[c].empty() ? " |" : " | " + values[c];
      out += '\n';
    }
  }
  out += rowCountFooter(table) + "\n";
  return out;
}

namespace {
std::string csvField(std::string_view text) {
  bool quote = text.empty() || text.find_first_of(",\"\r\n") != std::string_view::npos;
  if (!quote) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}
}  // namespace

std::string formatCsv(const ResultTable& table) {
  std::string out;
  for (size_t c = 0; c < table.columns.size(); ++c) {
    if (c > 0) out += ',';
    out += csvField(table.columns[c].name);
  }
  if (!table.columns.empty()) out += '\n';
  for (const auto& row : table.rows) {
    for (size_t c = 0; c < row.size(); ++c) {
      if (c > 0) out += ',';
      if (row[c].kind != Cell::Kind::Null) out += csvField(row[c].text);
    }
    out += '\n';
  }
  return out;
}

}  // namespace pgshell
