// Reading record sets into result tables: column names and types, and each
// delivered value as a cell.
#pragma once
#include <functional>

#include "host/pghost.h"
#include "shell/outcome.h"

namespace pgshell {

// The cell for a value the cursor delivered: numbers for smallint and
// integer, true/false, dates and times in ISO text, text and undecoded bytes
// as they came.
Cell cellFromValue(const pghost::Value& value);

struct ReadHooks {
  // Asked before each row; true stops the reading and marks the table abandoned.
  std::function<bool()> interrupted;
  // Told the number of rows read so far, now and then.
  std::function<void(size_t rows)> progress;
};

// Reads the columns and every remaining row of `records`.
ResultTable readTable(pghost::RecordSet& records, const ReadHooks& hooks = {});

}  // namespace pgshell
