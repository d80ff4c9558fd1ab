// A large `?` value written and read back through the C++ API, beside libpq
// sending it as an out-of-line parameter. Each side runs in a child process
// of its own, so its peak resident set is its own; the time is the child's
// write and read, its connect left out.
//
//   param_bench [--quick]
//   param_bench --child api|gate|libpq MEGABYTES   (what the parent runs)
//
// Reads PGDEV_PORT, PGDEV_UPSTREAM, PGGATE_HOST, PGGATE_PORT, PGDEV_DATABASE
// and PGDEV_SUPERUSER (the export lines of scripts/devdb.sh start).
#include <libpq-fe.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "host/pghost.h"

namespace {

// The parent creates this table afresh before it starts the first child. Each child inserts one
// row under its own process id, reads it back by that id and deletes it, so the next child starts
// without it.
constexpr const char* table = "bench_param";

std::string requireEnv(const char* name) {
  // An empty variable counts as unset. The exit ends the whole process, so callers can use the
  // result unchecked.
  const char* value = std::getenv(name);
  if (value == nullptr || *value == 0) {
    std::fprintf(stderr, "param_bench: %s is not set (run bench/run.sh)\n", name);
    std::exit(2);
  }
  return value;
}

// A value with quotes and backslashes in it, which a literal would escape.
std::string bigValue(size_t bytes) {
  static const char pattern[] = "It's a \\path\\ 'quoted' value; ";
  std::string v;
  v.reserve(bytes);
  while (v.size() < bytes) v += pattern;
  // The loop overshoots by less than one pattern and this trims it. For 10 MB, 349,526 copies of
  // the 30-byte pattern make 10,485,780 bytes, and the last 20 are dropped to leave exactly
  // 10,485,760, the length the read-back check compares.
  v.resize(bytes);
  return v;
}

// Doesn't exit by itself: it hands back the exit status, so every call has to be returned.
int fail(const std::string& why) {
  std::fprintf(stderr, "param_bench: %s\n", why.c_str());
  return 1;
}

// Through the API: the direct path ("api") or pggate ("gate").
int apiChild(bool direct, size_t bytes) {
  std::string error;
  pghost::Runtime* runtime = pghost::Runtime::load(pghost::LoadOptions{}, &error);
  if (runtime == nullptr) return fail(error);
  pghost::Database db = runtime->newPostgreSQLDatabase(&error);
  if (!db) return fail(error);
  // The direct path skips pggate by connecting to the server's own port on the loopback.
  db.setHost(direct ? "127.0.0.1" : requireEnv("PGGATE_HOST"));
  db.setPort(std::atoi(requireEnv(direct ? "PGDEV_PORT" : "PGGATE_PORT").c_str()));
  db.setDatabaseName(requireEnv("PGDEV_DATABASE"));
  db.setUserName(requireEnv("PGDEV_SUPERUSER"));
  if (!db.connect()) return fail("connect: " + db.errorMessage());
  const int id = static_cast<int>(::getpid());
  // The clock starts after the connect but before the value is built, here and in libpqChild, so
  // both sides carry the same building cost.
  const double start = bench::nowSeconds();
  {
    // The block ends the value's life before the select, so the copy sent doesn't add to the peak
    // memory of reading it back.
    pghost::Param value(bigValue(bytes));
    if (!db.execute(std::string("insert into ") + table + " values (?, ?)", {id, value}))
      return fail("insert: " + db.errorMessage());
  }
  std::unique_ptr<pghost::RecordSet> rs =
      db.select(std::string("select v from ") + table + " where id = ?", {id});
  if (rs == nullptr || !rs->next()) return fail("select: " + db.errorMessage());
  // A null value counts as zero bytes and so fails the length check below. Only the length is
  // compared, not the content.
  const size_t got = rs->rawValue(0).value_or("").size();
  const double seconds = bench::nowSeconds() - start;
  if (got != bytes) return fail("read back " + std::to_string(got) + " bytes");
  rs.reset();
  if (!db.execute(std::string("delete from ") + table + " where id = ?", {id}))
    return fail("delete: " + db.errorMessage());
  // The parent parses this output as the run's time, so nothing else may be printed to stdout
  // before it.
  std::printf("%.6f\n", seconds);
  return 0;
}

int libpqChild(size_t bytes) {
  PGconn* conn = PQconnectdb(requireEnv("PGDEV_UPSTREAM").c_str());
  if (PQstatus(conn) != CONNECTION_OK) return fail(PQerrorMessage(conn));
  const std::string id = std::to_string(::getpid());
  const double start = bench::nowSeconds();
  {
    const std::string value = bigValue(bytes);
    const char* values[2] = {id.c_str(), value.c_str()};
    // With no types given the server infers them from the columns. With no lengths or formats
    // libpq sends each value as zero-terminated text, which works because the pattern holds no
    // zero byte.
    PGresult* r =
        PQexecParams(conn, (std::string("insert into ") + table + " values ($1, $2)").c_str(), 2,
                     nullptr, values, nullptr, nullptr, 0);
    if (PQresultStatus(r) != PGRES_COMMAND_OK) return fail(PQresultErrorMessage(r));
    PQclear(r);
  }
  const char* key[1] = {id.c_str()};
  PGresult* r =
      PQexecParams(conn, (std::string("select v from ") + table + " where id = $1").c_str(), 1,
                   nullptr, key, nullptr, nullptr, 0);
  if (PQresultStatus(r) != PGRES_TUPLES_OK || PQntuples(r) != 1)
    return fail(PQresultErrorMessage(r));
  const size_t got = static_cast<size_t>(PQgetlength(r, 0, 0));
  const double seconds = bench::nowSeconds() - start;
  PQclear(r);
  if (got != bytes) return fail("read back " + std::to_string(got) + " bytes");
  PQclear(PQexec(conn, (std::string("delete from ") + table + " where id = " + id).c_str()));
  PQfinish(conn);
  std::printf("%.6f\n", seconds);
  return 0;
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--child") {
    // Shifting by 20 turns megabytes into bytes: 10 becomes 10,485,760.
    const size_t bytes = static_cast<size_t>(std::atol(argv[3])) << 20;
    const std::string side = argv[2];
    if (side == "libpq") return libpqChild(bytes);
    // Any side other than "libpq" and "api" goes through pggate.
    return apiChild(side == "api", bytes);
  }
  const bench::Options options = bench::parseOptions(argc, argv);
  const int runs = options.quick ? 3 : 7;
  const int megabytes = 10;

  PGconn* conn = PQconnectdb(requireEnv("PGDEV_UPSTREAM").c_str());
  if (PQstatus(conn) != CONNECTION_OK) return fail(PQerrorMessage(conn));
  // External storage keeps large values out of line but uncompressed; otherwise the repetitive
  // pattern would shrink and compression would enter the timings.
  PQclear(PQexec(conn, (std::string("set client_min_messages = warning; drop table if exists ") +
                        table + "; create table " + table + " (id int, v text); alter table " +
                        table + " alter v set storage external")
                           .c_str()));
  PQfinish(conn);

  struct Side {
    const char* label;
    const char* child;
    std::vector<double> wall, cpu, rss;
  };
  // libpq must stay first, because the ratios below take sides[0] as their base.
  Side sides[] = {{"libpq, PQexecParams (text parameter)", "libpq", {}, {}, {}},
                  {"API on the direct path (out of line)", "api", {}, {}, {}},
                  {"API through pggate (literal in the text)", "gate", {}, {}, {}}};
  const std::string self = argv[0];
  for (int run = 0; run < runs; ++run) {
    // The sides take turns within each run, so a slow spell of the machine doesn't fall on one of
    // them alone.
    for (Side& s : sides) {
      bench::ChildRun r = bench::runChild({self, "--child", s.child, std::to_string(megabytes)});
      if (!r.ok) return fail(std::string(s.child) + ": " + r.failure);
      // The time is the one the child printed, which leaves out its start-up and connect; the CPU
      // and memory figures belong to the whole process.
      s.wall.push_back(std::atof(r.output.c_str()));
      s.cpu.push_back(r.cpuSeconds);
      s.rss.push_back(static_cast<double>(r.maxRssKb) / 1024.0);
    }
  }
  const bench::Spread baseWall = bench::spreadOf(sides[0].wall);
  const bench::Spread baseRss = bench::spreadOf(sides[0].rss);
  bench::Table t(
      {"client", "write + read s", "x libpq", "process CPU s", "peak RSS MB", "x libpq"});
  for (const Side& s : sides) {
    const bench::Spread wall = bench::spreadOf(s.wall);
    const bench::Spread rss = bench::spreadOf(s.rss);
    // Ratios are of medians: 0.150 s against libpq's 0.120 s shows as 1.25, and libpq's own row as
    // 1.00.
    t.add({s.label, bench::spreadText(wall, "%.3f"),
           bench::format("%.2f", wall.median / baseWall.median),
           bench::spreadText(bench::spreadOf(s.cpu), "%.3f"), bench::spreadText(rss, "%.1f"),
           bench::format("%.2f", rss.median / baseRss.median)});
  }
  t.print(
      bench::format("A %d MB text parameter written and read back (median of %d runs; "
                    "load average %s)",
                    megabytes, runs, loadAverage().c_str()));
  // The targets are only printed for the reader; the exit status doesn't depend on them.
  std::printf("Targets on the direct path: <= 1.2 x libpq's time, <= 1.5 x its peak memory.\n");
  return 0;
}
