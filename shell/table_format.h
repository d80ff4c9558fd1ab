// Text forms of a result table for people and for spreadsheets: the aligned
// table with its row-count footer, the expanded one-line-per-column form, and CSV.
#pragma once
#include <string>

#include "shell/outcome.h"

namespace pgshell {

// Columns separated by " | ", a dashed rule under the centred names, numbers
// right-aligned, no value as empty, then "(N rows)" ("(1 row)").
std::string formatAligned(const ResultTable& table);
// One "-[ RECORD n ]" block per row, each column as "name | value".
std::string formatExpanded(const ResultTable& table);
// A header line of names, then one line per row; values holding a comma,
// quote or line end are quoted, an empty text is "" and no value is empty.
std::string formatCsv(const ResultTable& table);
// The footer line without its line end: "(1 row)", "(N rows)", and a note
// when the display was abandoned.
std::string rowCountFooter(const ResultTable& table);

}  // namespace pgshell
