// Reading record sets into result tables: column names and types, and each
// delivered value as a cell.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "host/pghost.h"
#include "shell/outcome.h"

namespace pgshell {

// Turns the current row of a record set into cells: numbers for smallint and
// integer, true/false, dates in ISO text, times and timestamps as the server
// wrote them, text and undecoded bytes as they came. Rows of a text result
// are read as the server wrote them, by the column's type code (an integer
// outside the 32-bit range stays text, as its decoded value does), without
// converting each value and making a Value of it; other results (or a cursor
// kind without column types) go through the decoded values. fill reuses the
// cell's storage (a large result fills the same row over and over).
class CellReader {
 public:
  CellReader(const pghost::RecordSet& records, bool textRows);
  void fill(Cell& cell, int32_t column) const;
  Cell at(int32_t column) const;

 private:
  const pghost::RecordSet& records_;
  std::vector<int32_t> codes_;  // empty: decoded values
};

struct ReadHooks {
  // Asked before each row; true stops the reading and marks the table abandoned.
  std::function<bool()> interrupted;
  // Told the number of rows read so far, now and then.
  std::function<void(size_t rows)> progress;
  // Told once when the rows stop coming: the last was read, or the reading stopped.
  std::function<void()> finished;
};

// A 64-bit fingerprint of a row's cells (kinds and bytes), for telling
// later that a row is unchanged.
uint64_t rowFingerprint(const std::vector<Cell>& row);

// The columns of `records`, and a source that reads its rows one at a time
// (stopping when `hooks` say so); each row read is also fingerprinted into
// `prints` when it is given.
ResultTable streamTable(std::shared_ptr<pghost::RecordSet> records, ReadHooks hooks, bool textRows,
                        std::shared_ptr<std::vector<uint64_t>> prints = nullptr);

}  // namespace pgshell
