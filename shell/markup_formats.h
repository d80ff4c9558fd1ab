// The document forms of a result: HTML, AsciiDoc, LaTeX (tabular and
// longtable) and troff's ms tables, each written row by row as psql writes
// them, plain and expanded (a two-column block per record).
#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/outcome.h"
#include "shell/result_writer.h"

namespace pgshell {

enum class MarkupKind { Html, Asciidoc, Latex, LatexLongtable, TroffMs };

// Writes `table` in `kind`, expanded or not. Values go out as the server
// wrote them but for the form's own escapes; footers (the row count and a
// describe command's lines) as the form sets them out.
void writeMarkup(MarkupKind kind, bool expanded, const ResultTable& table,
                 const PrintOptions& options, const TextSink& out);

// What a form is told of the table before its first row.
struct MarkupHead {
  const PrintOptions& options;
  std::vector<std::string> names;  // as the columns came, unescaped
  std::vector<bool> numbers;       // right-aligned columns (by type)
  size_t batchRows = 0;            // FETCH_COUNT's batches, 0 for the whole result
};

// One form's pieces; the driver streams the rows between begin and end.
// Expanded forms get each record's fields with its number (from 1).
class MarkupWriter {
 public:
  virtual ~MarkupWriter() = default;
  virtual void begin(std::string& out) = 0;
  // `values` are the shown texts (NULL as the null text); `numbers` says which
  // are right-aligned; `record` counts from 1.
  virtual void row(std::string& out, const std::vector<std::string_view>& values,
                   const std::vector<bool>& numbers, size_t record) = 0;
  // `footers` is empty with tuples only.
  virtual void end(std::string& out, const std::vector<std::string>& footers) = 0;
};

std::unique_ptr<MarkupWriter> htmlWriter(const MarkupHead& head, bool expanded);
std::unique_ptr<MarkupWriter> asciidocWriter(const MarkupHead& head, bool expanded);
std::unique_ptr<MarkupWriter> latexWriter(const MarkupHead& head, bool expanded);
std::unique_ptr<MarkupWriter> longtableWriter(const MarkupHead& head);
std::unique_ptr<MarkupWriter> troffWriter(const MarkupHead& head, bool expanded);

}  // namespace pgshell
