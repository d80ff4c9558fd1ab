// TLS on the direct path beside libpq over TLS, against a server that takes
// TCP logins over TLS only, both verifying it (verify-full with the run's CA):
// one-row selects, a fetch of 1M rows x 4 columns (client CPU), and
// connect-and-login (SCRAM-SHA-256-PLUS for both).
//
//   tls_bench [--quick]
//
// Reads PGTLS_PORT, PGTLS_ROOTCERT, PGTLS_PWUSER, PGTLS_PWPASSWORD,
// PGDEV_DATABASE and PGDEV_SUPERUSER (bench/run.sh exports them).
#include <libpq-fe.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_server.h"
#include "bench/bench_support.h"
#include "host/pghost.h"

namespace {

using bench::die;
using bench::format;
using bench::requireEnv;
using bench::runSql;

std::string programFolder() {
  char path[PATH_MAX];
  // The size passed leaves room for the zero added below, since readlink doesn't terminate what it
  // writes.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  path[n] = 0;
  std::string p(path);
  return p.substr(0, p.rfind('/'));
}

// One figure for both clients. The spreads are kept in seconds and scaled only when printed;
// target is the highest wanted ratio of plugin to libpq.
struct Row {
  std::string name;
  bench::Spread plugin, libpq;
  // A printf format such as "%.1f", not the name of a unit; the unit is spelled out in name.
  const char* unit;
  double scale;
  double target;
};

void printRows(const std::vector<Row>& rows) {
  bench::Table t({"figure", "plugin direct, TLS", "libpq, TLS", "plugin / libpq", "target"});
  // The ratio uses the unscaled medians, as the scale would cancel out. The target is shown beside
  // it and not enforced.
  for (const Row& r : rows)
    t.add({r.name, bench::spreadText(r.plugin, r.unit, r.scale),
           bench::spreadText(r.libpq, r.unit, r.scale),
           format("%.2f", r.plugin.median / r.libpq.median), format("<= %.1f", r.target)});
  t.print("TLS on the direct path beside libpq (verify-full, TLSv1.3; median (min..max))");
}

}  // namespace

int main(int argc, char** argv) {
  bench::Options options = bench::parseOptions(argc, argv);
  const int selects = options.quick ? 1000 : 5000;
  const int connects = options.quick ? 20 : 100;
  const int runs = options.quick ? 3 : 5;
  const int64_t rows = options.quick ? 100000 : 1000000;

  const std::string port = requireEnv("PGTLS_PORT"), root = requireEnv("PGTLS_ROOTCERT");
  const std::string database = requireEnv("PGDEV_DATABASE"), superuser = requireEnv("PGDEV_SUPERUSER");
  const std::string pwUser = requireEnv("PGTLS_PWUSER"), pwPassword = requireEnv("PGTLS_PWPASSWORD");
  // Both clients read these: the plugin through the runtime's PG* keys, libpq itself.
  setenv("PGSSLMODE", "verify-full", 1);
  // Set before the first PQconnectdb and before the runtime is loaded, so that both clients find
  // it. The final 1 replaces a value already in the environment, which keeps the caller's own
  // settings out of the comparison.
  setenv("PGSSLROOTCERT", root.c_str(), 1);
  setenv("PGPLUGIN_PROTOCOL", "3", 1);
  // verify-full compares the host name with the server's certificate, so localhost has to be a
  // name that certificate carries. The plugin's setHost below uses the same one.
  const std::string conninfo = format("host=localhost port=%s dbname=%s user=%s", port.c_str(),
                                      database.c_str(), superuser.c_str());

  PGconn* pq = PQconnectdb(conninfo.c_str());
  if (PQstatus(pq) != CONNECTION_OK) die(PQerrorMessage(pq));
  runSql(pq, "set client_min_messages = warning");
  runSql(pq, format("drop table if exists %s", bench::tables::narrow));
  // Only the fetch reads this table; the one-row selects and the logins don't touch it.
  runSql(pq, bench::tables::createNarrow(rows));
  runSql(pq, format("vacuum analyze %s", bench::tables::narrow));

  std::string error;
  // Loaded once, outside all timing, so the connect figure holds no load time.
  pghost::Runtime* runtime = pghost::Runtime::load(pghost::LoadOptions{}, &error);
  if (runtime == nullptr) die(error);
  // Returns a database that is set up but not yet connected, so the caller decides when connect()
  // runs and whether it falls inside a timed stretch.
  auto pluginDatabase = [&](const std::string& user, const std::string& password) {
    pghost::Database db = runtime->newPostgreSQLDatabase(&error);
    if (!db) die(error);
    db.setHost("localhost");
    db.setPort(std::atoi(port.c_str()));
    db.setDatabaseName(database);
    db.setUserName(user);
    db.setPassword(password);
    return db;
  };

  std::vector<Row> table;

  // One-row selects on one connection each, taken in turn.
  pghost::Database db = pluginDatabase(superuser, "");
  if (!db.connect()) die("plugin connect: " + db.errorMessage());
  // One timed batch. The row is fetched with next() as well, so that a select counts only once its
  // row has been read, as PQntuples checks on the libpq side.
  auto pluginSelect = [&] {
    for (int i = 0; i < selects; ++i) {
      std::unique_ptr<pghost::RecordSet> rs = db.select("select 1");
      if (rs == nullptr || !rs->next()) die("plugin select: " + db.errorMessage());
    }
  };
  auto libpqSelect = [&] {
    for (int i = 0; i < selects; ++i) {
      PGresult* r = PQexec(pq, "select 1");
      // Exactly one row is required, so an error or an empty result can't be timed as a quick
      // select.
      if (PQresultStatus(r) != PGRES_TUPLES_OK || PQntuples(r) != 1) die(PQerrorMessage(pq));
      PQclear(r);
    }
  };
  std::vector<double> pluginRuns, libpqRuns;
  // One untimed batch each, so that first-use costs on either connection stay out of the samples.
  pluginSelect();
  libpqSelect();
  for (int run = 0; run < runs; ++run) {
    // Each sample is a whole batch divided by its size, since a single select is too short to time
    // well. A batch of 5000 in 0.25 s gives 0.00005 s, printed as 50.0 us by the 1e6 scale.
    pluginRuns.push_back(bench::timeRuns(pluginSelect, 1).median / selects);
    libpqRuns.push_back(bench::timeRuns(libpqSelect, 1).median / selects);
  }
  table.push_back({"one-row select, us", bench::spreadOf(pluginRuns), bench::spreadOf(libpqRuns),
                   "%.1f", 1e6, 1.1});
  // The plugin's connection ends here, while pq stays open to drop the table at the end.
  db.close();

  // The fetch, each client a process of its own (wait4's CPU time).
  const std::string bin = programFolder();
  const std::string sql = format("select * from %s", bench::tables::narrow);
  const std::vector<std::string> pluginFetch = {bin + "/fetch_plugin_client", "localhost", port,
                                                database, superuser, sql};
  const std::vector<std::string> libpqFetch = {bin + "/fetch_libpq_client", conninfo, "full", sql};
  // The space after the number keeps a longer count with the same leading digits from matching.
  const std::string expected = format("rows %lld ", static_cast<long long>(rows));
  // The two vectors are reused for each figure. The earlier samples are already condensed into the
  // table row, and leaving them in would mix selects with fetches.
  pluginRuns.clear();
  libpqRuns.clear();
  for (int run = -1; run < runs; ++run) {
    // Iterates over pointers, because the address is what tells below which client a result
    // belongs to.
    for (auto* argv : {&pluginFetch, &libpqFetch}) {
      bench::ChildRun r = bench::runChild(*argv);
      if (!r.ok || r.output.compare(0, expected.size(), expected) != 0)
        die((*argv)[0] + " failed (" + r.failure + "): " + r.output);
      // Pass -1 is checked like the others but not recorded; it lets the server's buffers fill
      // first.
      if (run >= 0) (argv == &pluginFetch ? pluginRuns : libpqRuns).push_back(r.cpuSeconds);
    }
  }
  // With 1000000 rows the label reads "fetch 1000k x 4".
  table.push_back({format("fetch %lldk x 4, client CPU s", static_cast<long long>(rows / 1000)),
                   bench::spreadOf(pluginRuns), bench::spreadOf(libpqRuns), "%.3f", 1.0, 1.0});

  // Connect and SCRAM login over TLS, then close.
  const std::string pwConninfo = format("host=localhost port=%s dbname=%s user=%s password=%s",
                                        port.c_str(), database.c_str(), pwUser.c_str(),
                                        pwPassword.c_str());
  // A new database object for each login, so every round pays for a full connect. Closing is part
  // of the measured time on both sides.
  auto pluginConnects = [&] {
    for (int i = 0; i < connects; ++i) {
      pghost::Database c = pluginDatabase(pwUser, pwPassword);
      if (!c.connect()) die("plugin connect: " + c.errorMessage());
      c.close();
    }
  };
  auto libpqConnects = [&] {
    for (int i = 0; i < connects; ++i) {
      // PQconnectdb returns only when the login has succeeded or failed, so the handshake and
      // authentication are fully inside the timed batch.
      PGconn* c = PQconnectdb(pwConninfo.c_str());
      if (PQstatus(c) != CONNECTION_OK) die(PQerrorMessage(c));
      PQfinish(c);
    }
  };
  pluginRuns.clear();
  libpqRuns.clear();
  // No warm-up here: the first batch counts too, and the median damps a slow one.
  for (int run = 0; run < runs; ++run) {
    pluginRuns.push_back(bench::timeRuns(pluginConnects, 1).median / connects);
    // 100 logins in 0.5 s give 0.005 s each, shown as 5.00 ms by the 1e3 scale.
    libpqRuns.push_back(bench::timeRuns(libpqConnects, 1).median / connects);
  }
  table.push_back({"connect and login (SCRAM-PLUS), ms", bench::spreadOf(pluginRuns),
                   bench::spreadOf(libpqRuns), "%.2f", 1e3, 1.2});

  // Dropped only after the last figure, over the connection that created it.
  runSql(pq, format("drop table %s", bench::tables::narrow));
  PQfinish(pq);
  printRows(table);
  return 0;
}
