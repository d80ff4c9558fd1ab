// The driver of the document forms: the head, the rows as they come, the footers.
#include "shell/markup_formats.h"

namespace pgshell {

namespace {
// Text is handed on in pieces of about this size.
constexpr size_t flushAt = 64 * 1024;

std::unique_ptr<MarkupWriter> writerFor(MarkupKind kind, bool expanded, const MarkupHead& head) {
  switch (kind) {
    case MarkupKind::Html:
      return htmlWriter(head, expanded);
    case MarkupKind::Asciidoc:
      return asciidocWriter(head, expanded);
    case MarkupKind::Latex:
      return latexWriter(head, expanded);
    case MarkupKind::LatexLongtable:
      // psql has no expanded longtable: a record block is LaTeX's tabular.
      return expanded ? latexWriter(head, true) : longtableWriter(head);
    case MarkupKind::TroffMs:
      return troffWriter(head, expanded);
  }
  return nullptr;
}
}  // namespace

void writeMarkup(MarkupKind kind, bool expanded, const ResultTable& table,
                 const PrintOptions& options, const TextSink& sink) {
  MarkupHead head{options, {}, {}, table.batchRows};
  for (const Column& column : table.columns) {
    head.names.push_back(column.name);
    head.numbers.push_back(numericColumn(column));
  }
  std::unique_ptr<MarkupWriter> writer = writerFor(kind, expanded, head);
  std::string text;
  writer->begin(text);
  std::vector<std::string_view> values;
  std::vector<bool> numbers;
  std::vector<std::string> localized(table.columns.size());
  size_t record = 0;
  bool abandoned = false;
  const size_t rows = forEachRow(
      table,
      [&](const std::vector<Cell>& row) {
        values.clear();
        numbers.clear();
        for (size_t c = 0; c < table.columns.size(); ++c) {
          const Cell* cell = c < row.size() ? &row[c] : nullptr;
          // A column without a type code goes by its value, as the aligned form.
          const bool number = head.numbers[c] || (cell && cell->kind == Cell::Kind::Number);
          if (!cell) values.push_back(options.nullText);
          else values.push_back(numberShown(*cell, number, options, localized[c]));
          numbers.push_back(number);
        }
        writer->row(text, values, numbers, ++record);
        if (text.size() >= flushAt) {
          sink(text);
          text.clear();
        }
      },
      &abandoned);
  // Rows an error stopped part-way end there; the error follows.
  if (failedPartWay(table)) {
    if (!text.empty()) sink(text);
    return;
  }
  std::vector<std::string> footers;
  if (!options.tuplesOnly) {
    footers = options.footers;
    // psql counts the rows under a table, never under records.
    if (!expanded && (options.footer || abandoned)) {
      footers.push_back(rowCountFooter(rows, abandoned));
    }
  }
  writer->end(text, footers);
  if (!text.empty()) sink(text);
}

}  // namespace pgshell
