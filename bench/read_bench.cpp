// The plugin's reading alone: PQexec of the backend over a recorded protocol-1.0
// response held in memory (the scripted fake host hands it out in 64 KB chunks,
// as a socket would), then the engine's value conversion over every value,
// beside a copy and scan of the same bytes.
//
//   read_bench [--quick]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "backend/close_conn.h"
#include "backend/message_io.h"
#include "backend/query.h"
#include "bench/bench_support.h"
#include "engine/db_cursor.h"
#include "engine/engine_callbacks.h"
#include "binding/host_routines.h"
#include "tests/support/fake_host.h"

namespace {

using bench::format;
using fakehost::be16;
using fakehost::be32;
using fakehost::cstr;

constexpr size_t chunkSize = 64 * 1024;
// Type OIDs of int4, int8, text and timestamptz, as the row description names them.
constexpr int32_t columnOids[4] = {23, 20, 25, 1184};
constexpr int16_t columnSizes[4] = {4, 8, -1, 8};

// The response pggate sends for "select * from T" and for the empty query after it.
std::string recordedResponse(int64_t rows, int columns,
                             std::vector<std::string> (*rowOf)(int64_t)) {
  std::string out = "P" + cstr("blank") + "T" + be16(static_cast<int16_t>(columns));
  for (int k = 0; k < columns; ++k)
    out += cstr(format("c%d", k)) + be32(columnOids[k % 4]) + be16(columnSizes[k % 4]);
  std::string bitmap(static_cast<size_t>((columns + 7) / 8), '\0');
  for (int k = 0; k < columns; ++k) bitmap[k / 8] = static_cast<char>(bitmap[k / 8] | (0x80 >> (k % 8)));
  for (int64_t i = 1; i <= rows; ++i) {
    out += "D" + bitmap;
    for (const std::string& v : rowOf(i)) out += be32(static_cast<int32_t>(v.size() + 4)) + v;
  }
  out += "C" + cstr(format("SELECT %lld", static_cast<long long>(rows)));
  out += std::string("I\0", 2);
  return out;
}

volatile uint64_t sink;

void measure(const char* label, int64_t rows, int columns, std::vector<std::string> (*rowOf)(int64_t),
             int runs, bench::Table& table) {
  const std::string stream = recordedResponse(rows, columns, rowOf);
  fakehost::FakeHost host;
  host.nextSocket.connectCalled = true;
  plugin::HostObject socket = plugin::PluginNewInstance("socket");
  fakehost::FakeSocket& sock = host.lastSocket();
  auto* conn = static_cast<plugin::BackendConn*>(std::calloc(1, sizeof(plugin::BackendConn)));
  plugin::resetBackendConn(conn);
  conn->socket = socket;
  auto* db = static_cast<plugin::DBDatabase*>(std::calloc(1, sizeof(plugin::DBDatabase)));
  db->conn = conn;

  std::vector<double> reading, walking, freeing;
  for (int run = 0; run < runs; ++run) {
    for (size_t at = 0; at < stream.size(); at += chunkSize) sock.queue(stream.substr(at, chunkSize));
    sock.writes.clear();
    host.calls.clear();
    double start = bench::nowSeconds();
    plugin::PGresult* result = plugin::PQexec(db, conn, "select * from t");
    reading.push_back(bench::nowSeconds() - start);
    if (result == nullptr || result->rowCount != rows || db->errorCode != 0) {
      std::fprintf(stderr, "read_bench: the recorded stream was not read (%s)\n", conn->message);
      std::exit(1);
    }
    // The cursor's value conversion on every value, as a host would ask for it.
    plugin::DBCursor cursor = {result, -1, db, nullptr};
    uint64_t sum = 0;
    start = bench::nowSeconds();
    while (plugin::cursorNextRow(&cursor)) {
      for (int c = 0; c < columns; ++c) {
        void* value = nullptr;
        uint8_t type = 0;
        int32_t length = 0;
        plugin::cursorColumnValue(&cursor, c, &value, &type, &length);
        sum += static_cast<uint64_t>(length) + static_cast<const unsigned char*>(value)[0];
      }
    }
    walking.push_back(bench::nowSeconds() - start);
    sink = sum;
    start = bench::nowSeconds();
    plugin::freePGresult(result);
    freeing.push_back(bench::nowSeconds() - start);
  }
  plugin::closeBackendConn(conn);
  std::free(db);

  // The floor: one copy of the stream and one read of every byte of the copy.
  std::vector<char> copy(stream.size());
  bench::Spread floor = bench::timeRuns([&] {
    std::memcpy(copy.data(), stream.data(), stream.size());
    uint64_t s = 0;
    for (char c : copy) s += static_cast<unsigned char>(c);
    sink = s;
  }, runs);

  const double mb = stream.size() / 1e6;
  bench::Spread read = bench::spreadOf(reading), walk = bench::spreadOf(walking),
                freed = bench::spreadOf(freeing);
  auto add = [&](const std::string& what, const bench::Spread& s) {
    table.add({format("%s: %s", label, what.c_str()), format("%.1f", mb),
               bench::spreadText(s, "%.1f", 1e3), format("%.0f", s.median * 1e9 / rows),
               format("%.0f", mb / s.median), format("%.1f", s.median / floor.median)});
  };
  add("PQexec (read into PGresult)", read);
  add("cursorColumnValue, every value", walk);
  add("freePGresult", freed);
  add("floor: copy and scan", floor);
}

}  // namespace

int main(int argc, char** argv) {
  bench::Options options = bench::parseOptions(argc, argv);
  const int runs = options.quick ? 3 : 7;
  const int64_t narrowRows = options.quick ? 100000 : 1000000;
  const int64_t wideRows = options.quick ? 10000 : 100000;
  bench::Table table({"operation", "stream MB", "ms", "ns/row", "MB/s", "/ floor"});
  measure("4 columns", narrowRows, 4, bench::tables::narrowRow, runs, table);
  measure("20 columns", wideRows, bench::tables::wideColumns, bench::tables::wideRow, runs, table);
  table.print(format("Plugin reading from memory: %lld x 4 and %lld x 20 rows (median of %d, min..max)",
                     static_cast<long long>(narrowRows), static_cast<long long>(wideRows), runs));
  return 0;
}
