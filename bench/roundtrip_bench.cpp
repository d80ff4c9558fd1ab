// Round trips: one-row selects by primary key through the plugin and pggate,
// beside libpq straight to the server, and beside a raw protocol-1.0 client
// through pggate (what the gateway itself costs).
//
//   roundtrip_bench [--quick] [--only WORD]
//
// --only runs just the clients whose name holds WORD (for profiling one).
// Reads the export lines of scripts/devdb.sh start from the environment.
#include <libpq-fe.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_server.h"
#include "bench/bench_support.h"
#include "host/pghost.h"
#include "tests/integration/fixture/raw_client.h"
#include "tests/integration/reliability/reliability_fixture.h"

namespace {

using bench::die;
using bench::format;
using bench::requireEnv;
using bench::runSql;

constexpr int tableRows = 1000;
// The second gateway's spin before each wait sleeps: longer than this
// machine's one-row select takes at the server, so most replies find it awake.
constexpr int besideBusyPollMicros = 200;
// The pause before each select of the interactive table.
constexpr int apartMicros = 1000;

std::string selectOf(int i) {
  return format("select id, v from bench_one where id = %d", i % tableRows + 1);
}

struct Variant {
  std::string name;
  std::function<void(int)> oneSelect;   // runs select number i and reads its row
  std::vector<double> perSelect;        // seconds per select, one sample per run
};

}  // namespace

int main(int argc, char** argv) {
  bench::Options options = bench::parseOptions(argc, argv);
  const int selects = options.quick ? 2000 : 10000;
  const int runs = options.quick ? 3 : 5;
  std::string only;
  for (size_t i = 0; i + 1 < options.rest.size(); ++i)
    if (options.rest[i] == "--only") only = options.rest[i + 1];

  PGconn* pq = PQconnectdb(requireEnv("PGDEV_UPSTREAM").c_str());
  if (PQstatus(pq) != CONNECTION_OK) die(PQerrorMessage(pq));
  runSql(pq, "set client_min_messages = warning");   // no notices from "if exists"
  runSql(pq, "drop table if exists bench_one");
  runSql(pq, "create table bench_one (id int4 primary key, v text)");
  runSql(pq, format("insert into bench_one select i, 'value ' || i from generate_series(1, %d) i",
                    tableRows));
  runSql(pq, "vacuum analyze bench_one");

  const std::string host = requireEnv("PGGATE_HOST");
  const int port = std::atoi(requireEnv("PGGATE_PORT").c_str());
  const std::string database = requireEnv("PGDEV_DATABASE"), user = requireEnv("PGDEV_SUPERUSER");
  const std::string serverPort = requireEnv("PGDEV_PORT"), socketDir = requireEnv("PGDEV_SOCKET");

  // libpq over the server's local socket: the quickest way a client on this
  // machine can reach the server, beside the TCP connection the plugin must use.
  PGconn* pqLocal = PQconnectdb(format("host=%s port=%s dbname=%s user=%s", socketDir.c_str(),
                                       serverPort.c_str(), database.c_str(), user.c_str())
                                    .c_str());
  if (PQstatus(pqLocal) != CONNECTION_OK) die(PQerrorMessage(pqLocal));

  // A second pggate set up as one would beside the server: it reaches the server
  // over the local socket and polls briefly before each wait sleeps.
  reltest::PrivateGateway beside;
  std::string error;
  if (!beside.start(requireEnv("PGGATE_BIN"),
                    format("host=%s port=%s", socketDir.c_str(), serverPort.c_str()),
                    {"--busy-poll", std::to_string(besideBusyPollMicros)}, &error))
    die(error);

  // A third one reaching the server over its local socket as well, but sleeping
  // in every wait as the plain one does: what the socket alone buys.
  // It also takes clients on a Unix-domain socket of its own (--socket-dir).
  char socketFolder[] = "/tmp/pgbench-gate-XXXXXX";
  if (mkdtemp(socketFolder) == nullptr) die("mkdtemp failed");
  reltest::PrivateGateway localGate;
  if (!localGate.start(requireEnv("PGGATE_BIN"),
                       format("host=%s port=%s", socketDir.c_str(), serverPort.c_str()),
                       {"--socket-dir", socketFolder}, &error))
    die(error);

  pgtest::RawClient raw, rawBeside;
  if (!raw.connect(host, port) || !raw.login(database, user)) die("raw client: " + raw.error());
  if (!rawBeside.connect(host, beside.port()) || !rawBeside.login(database, user))
    die("raw client: " + rawBeside.error());

  pghost::Database db = bench::connectPlugin(host, port, database, user);
  pghost::Database dbBeside = bench::connectPlugin(host, beside.port(), database, user);
  pghost::Database dbLocal = bench::connectPlugin(host, localGate.port(), database, user);
  // A host that is a folder names the Unix-domain socket in it.
  pghost::Database dbLocalBoth =
      bench::connectPlugin(socketFolder, localGate.port(), database, user);
  // At the server's own port the plugin speaks protocol 3.0 (after the server refuses 1.0).
  pghost::Database dbDirect = bench::connectPlugin(host, std::atoi(serverPort.c_str()), database, user);

  volatile size_t sink = 0;
  auto libpqSelect = [&](PGconn* conn, int i) {
    PGresult* r = PQexec(conn, selectOf(i).c_str());
    if (PQresultStatus(r) != PGRES_TUPLES_OK || PQntuples(r) != 1) die(PQresultErrorMessage(r));
    sink = sink + PQgetlength(r, 0, 0) + PQgetlength(r, 0, 1);
    PQclear(r);
  };
  // The select with its empty query sent in the same write: one exchange with
  // pggate and one with the server, so the figure beside libpq is the extra hop alone.
  auto rawSelectWithEmpty = [&](pgtest::RawClient& client, int i) {
    std::string both = "Q" + selectOf(i);
    both.append("\0Q \0", 4);
    if (!client.sendBytes(both)) die("raw client: " + client.error());
    std::string types;
    pgtest::RawMessage m;
    while (types.empty() || types.back() != 'I') {
      if (!client.readMessage(m)) die("raw client: " + client.error());
      types += m.type;
      if (m.type == 'D') sink = sink + m.values[0]->size() + m.values[1]->size();
    }
    if (types != "PTDCI") die("raw client: reply " + types);
  };
  auto pluginSelect = [&](pghost::Database& database, int i) {
    std::unique_ptr<pghost::RecordSet> rs = database.select(selectOf(i));
    if (rs == nullptr || !rs->next()) die("plugin: " + database.errorMessage());
    sink = sink + static_cast<size_t>(*rs->value(0).integer()) + rs->value(1).bytes().size();
  };

  std::vector<Variant> variants;
  variants.push_back({"libpq, straight to the server", [&](int i) { libpqSelect(pq, i); }, {}});
  variants.push_back(
      {"libpq over the server's local socket", [&](int i) { libpqSelect(pqLocal, i); }, {}});
  variants.push_back({"raw protocol 1.0 client via pggate", [&](int i) {
    std::vector<pgtest::RawMessage> reply;
    if (!raw.query(selectOf(i), reply)) die("raw client: " + raw.error());
    if (pgtest::messageTypes(reply) != "PTDCI") die("raw client: reply " + pgtest::messageTypes(reply));
    sink = sink + reply[2].values[0]->size() + reply[2].values[1]->size();
  }, {}});
  variants.push_back({"raw client via pggate, empty query sent with it",
                      [&](int i) { rawSelectWithEmpty(raw, i); }, {}});
  variants.push_back({"raw client via pggate beside the server, empty query sent with it",
                      [&](int i) { rawSelectWithEmpty(rawBeside, i); }, {}});
  variants.push_back({"raw client: empty query alone (pggate answers it)", [&](int) {
    std::vector<pgtest::RawMessage> reply;
    if (!raw.query(" ", reply) || pgtest::messageTypes(reply) != "I") die("raw client: " + raw.error());
  }, {}});
  variants.push_back({"plugin via pggate", [&](int i) { pluginSelect(db, i); }, {}});
  variants.push_back({"plugin via pggate, upstream over the local socket",
                      [&](int i) { pluginSelect(dbLocal, i); }, {}});
  variants.push_back({"plugin via pggate, both hops over local sockets",
                      [&](int i) { pluginSelect(dbLocalBoth, i); }, {}});
  variants.push_back(
      {"plugin via pggate beside the server", [&](int i) { pluginSelect(dbBeside, i); }, {}});
  variants.push_back({"plugin direct, protocol 3.0", [&](int i) { pluginSelect(dbDirect, i); }, {}});

  // Three selects in one text: protocol 1.0 keeps such a text in step with an
  // empty query after each completion; beside the one-select rows this gives
  // the cost of each further statement.
  auto threeOf = [](int i) { return selectOf(i) + "; " + selectOf(i + 1) + "; " + selectOf(i + 2); };
  variants.push_back({"libpq, three selects in one text", [&](int i) {
    PGresult* r = PQexec(pq, threeOf(i).c_str());
    if (PQresultStatus(r) != PGRES_TUPLES_OK || PQntuples(r) != 1) die(PQresultErrorMessage(r));
    sink = sink + PQgetlength(r, 0, 1);
    PQclear(r);
  }, {}});
  variants.push_back({"plugin via pggate, three selects in one text", [&](int i) {
    std::unique_ptr<pghost::RecordSet> rs = db.select(threeOf(i));
    if (rs == nullptr || !rs->next()) die("plugin: " + db.errorMessage());
    sink = sink + rs->value(1).bytes().size();
  }, {}});

  if (!only.empty()) {
    std::vector<Variant> kept;
    for (Variant& v : variants)
      if (v.name.find(only) != std::string::npos) kept.push_back(std::move(v));
    if (kept.empty()) die("no client's name holds " + only);
    variants = std::move(kept);
  }
  for (Variant& v : variants)
    for (int i = 0; i < 200; ++i) v.oneSelect(i);   // warm caches and plans
  // Each client makes all its selects of a run in a row: switching clients
  // every few hundred selects costs each switch a slow start on this kind of
  // machine (the scheduler places the client and pggate anew), which is not
  // what a program that keeps querying sees.
  for (int run = 0; run < runs; ++run) {
    for (Variant& v : variants) {
      double start = bench::nowSeconds();
      for (int i = 0; i < selects; ++i) v.oneSelect(i);
      v.perSelect.push_back((bench::nowSeconds() - start) / selects);
    }
  }

  // Where the CPU of a select goes: pggate's process and the server backend
  // that serves the client, from their /proc figures over a run of selects.
  pid_t gatePid = 0;
  std::ifstream(requireEnv("PGDEV_DIR") + "/pggate.pid") >> gatePid;
  if (gatePid <= 0) die("no pid in $PGDEV_DIR/pggate.pid");
  auto pluginBackend = [&](pghost::Database& database) {
    std::unique_ptr<pghost::RecordSet> rs = database.select("select pg_backend_pid()");
    if (rs == nullptr || !rs->next()) die("plugin: " + database.errorMessage());
    return static_cast<pid_t>(*rs->value(0).integer());
  };
  auto rawBackend = [&](pgtest::RawClient& client) {
    std::vector<pgtest::RawMessage> reply;
    if (!client.query("select pg_backend_pid()", reply) || reply.size() < 3)
      die("raw client: " + client.error());
    return static_cast<pid_t>(std::atoi(reply[2].values[0]->c_str()));
  };
  struct CpuWatch {
    std::string variant;
    pid_t server;
    pid_t gate;  // 0: the client reaches the server straight
    // Per select, one sample per run: CPU microseconds, and how often pggate's
    // threads slept (and were woken) and were preempted.
    std::vector<double> gateCpu, serverCpu, sleeps, preempted;
  };
  std::vector<CpuWatch> watches = {
      {"libpq, straight to the server", PQbackendPID(pq), 0, {}, {}, {}, {}},
      {"raw client via pggate, empty query sent with it", rawBackend(raw), gatePid, {}, {}, {}, {}},
      {"plugin via pggate", pluginBackend(db), gatePid, {}, {}, {}, {}},
      {"plugin via pggate, upstream over the local socket", pluginBackend(dbLocal), localGate.pid(),
       {}, {}, {}, {}},
      {"plugin via pggate, both hops over local sockets", pluginBackend(dbLocalBoth),
       localGate.pid(), {}, {}, {}, {}},
      {"plugin via pggate beside the server", pluginBackend(dbBeside), beside.pid(), {}, {}, {},
       {}}};
  for (int run = 0; run < runs; ++run) {
    for (CpuWatch& w : watches) {
      for (Variant& v : variants) {
        if (v.name != w.variant) continue;
        const pid_t gate = w.gate != 0 ? w.gate : gatePid;
        const double gateBefore = bench::processCpuSeconds(gate);
        const double serverBefore = bench::processCpuSeconds(w.server);
        const bench::Switches switchesBefore = bench::processSwitches(gate);
        for (int i = 0; i < selects; ++i) v.oneSelect(i);
        const bench::Switches switchesAfter = bench::processSwitches(gate);
        w.gateCpu.push_back((bench::processCpuSeconds(gate) - gateBefore) / selects * 1e6);
        w.serverCpu.push_back((bench::processCpuSeconds(w.server) - serverBefore) / selects * 1e6);
        w.sleeps.push_back(static_cast<double>(switchesAfter.voluntary - switchesBefore.voluntary) /
                           selects);
        w.preempted.push_back(
            static_cast<double>(switchesAfter.involuntary - switchesBefore.involuntary) / selects);
      }
    }
  }

  auto medianOf = [&](const std::string& name) {
    for (const Variant& v : variants)
      if (v.name == name) return bench::spreadOf(v.perSelect).median;
    return 0.0;   // not run (--only)
  };
  auto ratio = [](double a, double b) { return b > 0 ? format("%.2f", a / b) : std::string("-"); };
  const double direct = medianOf("libpq, straight to the server");
  const double local = medianOf("libpq over the server's local socket");
  bench::Table t({"client", "us per select", "selects/s", "/ libpq", "/ libpq, local socket"});
  for (const Variant& v : variants) {
    bench::Spread s = bench::spreadOf(v.perSelect);
    t.add({v.name, bench::spreadText(s, "%.1f", 1e6), format("%.0f", 1 / s.median),
           ratio(s.median, direct), ratio(s.median, local)});
  }
  t.print(format("Round trips: %d one-row selects by primary key (median of %d runs, min..max; "
                 "load average %s)",
                 selects, runs, bench::loadAverage().c_str()));
  {
    bench::Table tc({"client", "pggate CPU us per select", "server CPU us per select",
                     "pggate sleeps per select", "pggate preempted per select"});
    for (const CpuWatch& w : watches) {
      if (w.serverCpu.empty()) continue;  // not run (--only)
      const bool gate = w.gate != 0;
      tc.add({w.variant, gate ? bench::spreadText(bench::spreadOf(w.gateCpu), "%.1f") : "-",
              bench::spreadText(bench::spreadOf(w.serverCpu), "%.1f"),
              gate ? format("%.2f", bench::spreadOf(w.sleeps).median) : "-",
              gate ? format("%.2f", bench::spreadOf(w.preempted).median) : "-"});
    }
    std::printf("\n");
    tc.print(format("CPU of a one-row select: pggate's process and the client's server backend "
                    "(median of %d runs of %d, min..max; load average %s)",
                    runs, selects, bench::loadAverage().c_str()));
  }
  std::printf("\nThe plugin sends a select and the empty query that marks the end of its\n"
              "response in one write: one exchange with pggate (which answers the empty query\n"
              "itself) and one between pggate and the server. The plain raw client sends the\n"
              "empty query only after the answer, as an older client would.\n"
              "pggate as scripts/devdb.sh starts it reaches the server over TCP and sleeps in\n"
              "every wait; the one with its upstream over the local socket differs in that\n"
              "alone (it also takes the plugin on a Unix-domain socket of its own, --socket-dir:\n"
              "both hops over local sockets); the one beside the server uses the server's local socket and\n"
              "--busy-poll %d, so a reply that comes within that many microseconds costs\n"
              "it no wakeup. A sleep is a voluntary context switch of one of pggate's\n"
              "threads: each costs a wakeup later.\n",
              besideBusyPollMicros);
  // Each statement after the first in one text, from the one- and three-select rows.
  auto furtherStatement = [&](const char* one, const char* three) {
    return (medianOf(three) - medianOf(one)) / 2 * 1e6;
  };
  if (only.empty())
    std::printf("Each further statement in one text: libpq %.1f us, plugin via pggate %.1f us (the\n"
                "plugin keeps the text in step with an empty query after each completion).\n",
                furtherStatement("libpq, straight to the server", "libpq, three selects in one text"),
                furtherStatement("plugin via pggate", "plugin via pggate, three selects in one text"));

  // An interactive program's selects come one at a time with pauses between
  // them, so every process involved has gone to sleep when the next one comes.
  const int apartSelects = options.quick ? 100 : 500;
  std::vector<Variant> apart;
  for (const char* name : {"libpq, straight to the server", "raw client via pggate, empty query sent with it",
                           "raw client via pggate beside the server, empty query sent with it",
                           "plugin via pggate", "plugin via pggate, upstream over the local socket",
                           "plugin via pggate, both hops over local sockets",
                           "plugin via pggate beside the server"})
    for (const Variant& v : variants)
      if (v.name == name) apart.push_back({v.name, v.oneSelect, {}});
  for (int run = 0; run < runs && !apart.empty(); ++run) {
    for (Variant& v : apart) {
      double busy = 0;
      for (int i = 0; i < apartSelects; ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(apartMicros));
        const double start = bench::nowSeconds();
        v.oneSelect(i);
        busy += bench::nowSeconds() - start;
      }
      v.perSelect.push_back(busy / apartSelects);
    }
  }
  if (!apart.empty()) {
    const double apartDirect = bench::spreadOf(apart.front().perSelect).median;
    bench::Table ta({"client", "us per select", "/ libpq"});
    for (const Variant& v : apart) {
      bench::Spread s = bench::spreadOf(v.perSelect);
      ta.add({v.name, bench::spreadText(s, "%.1f", 1e6),
              apart.front().name == "libpq, straight to the server" ? ratio(s.median, apartDirect)
                                                                    : std::string("-")});
    }
    std::printf("\n");
    ta.print(format("Round trips %d us apart: %d one-row selects, each after a pause (median of %d "
                    "runs, min..max)",
                    apartMicros, apartSelects, runs));
  }

  db.close();
  dbBeside.close();
  dbLocal.close();
  dbLocalBoth.close();
  dbDirect.close();
  raw.close();
  rawBeside.close();
  PQfinish(pqLocal);
  localGate.stop();  // which removes its socket file
  rmdir(socketFolder);
  runSql(pq, "drop table bench_one");
  PQfinish(pq);
  return 0;
}
