// Aligned, expanded and CSV forms of a whole result table, as text: the
// writers of result_writer.cpp collected into one string.
#include "shell/table_format.h"

#include "shell/result_writer.h"

namespace pgshell {

namespace {
template <class Writer>
std::string collect(Writer write, const ResultTable& table) {
  std::string text;
  write(table, PrintOptions{}, [&text](std::string_view piece) { text += piece; });
  return text;
}
}  // namespace

std::string rowCountFooter(const ResultTable& table) {
  return rowCountFooter(table.rows.size(), table.abandoned);
}

std::string formatAligned(const ResultTable& table) { return collect(writeAligned, table); }
std::string formatExpanded(const ResultTable& table) { return collect(writeExpanded, table); }
std::string formatCsv(const ResultTable& table) { return collect(writeCsv, table); }

}  // namespace pgshell
