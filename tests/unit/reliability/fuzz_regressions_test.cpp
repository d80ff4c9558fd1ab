// Inputs fuzzing found to crash the plugin, kept as tests of what the mended
// code does with them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/reliability/reliability_support.h"

namespace {

using namespace reliability;
using fakehost::FakeHost;

// query_fuzz crash-233b4fa5 (and startup_fuzz crash-53f0aa17, the same fault
// after a login): a value of 2 kB to 16 kB while the result's value arena was
// still on its first, smaller blocks was given room past the end of the block
// (a heap overflow, then every later value in wild or freed memory). Both
// inputs are kept in the seed corpus as regression_arena_block.
// Values of every size around the arena's block sizes must read back whole.
TEST(FuzzRegressions, ValuesAroundTheArenaBlockSizesReadBackWhole) {
  const size_t sizes[] = {1,    2000, 2047, 2048, 2049, 3000, 4095, 4096, 4097, 8191,
                          8192, 8193, 10237, 16383, 16384, 16385, 20000, 65535, 65536, 70000};
  Rows rows;
  char fill = 'a';
  for (size_t size : sizes) {
    rows.push_back({std::string(size, fill), std::string(3, fill)});
    fill = fill == 'z' ? 'a' : static_cast<char>(fill + 1);
  }
  // Each size first, as the first row of a result, then all in one result.
  for (const auto& row : rows) {
    SCOPED_TRACE(row[0]->size());
    FakeHost host;
    ScriptedDatabase server(host);
    server.respond(rowsResponse({{"big", 25}, {"small", 25}}, {row, row}));
    Outcome got = selectAll(host, server.db, "select * from t");
    ASSERT_TRUE(got.cursor);
    EXPECT_EQ(got.errorCode, 0) << got.errorText;
    EXPECT_EQ(got.rows, (Rows{row, row}));
  }
  FakeHost host;
  ScriptedDatabase server(host);
  server.respond(rowsResponse({{"big", 25}, {"small", 25}}, rows));
  Outcome got = selectAll(host, server.db, "select * from t");
  ASSERT_TRUE(got.cursor);
  EXPECT_EQ(got.errorCode, 0) << got.errorText;
  EXPECT_EQ(got.rows, rows);
}

}  // namespace
