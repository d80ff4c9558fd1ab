// Round trips: one-row selects by primary key through the plugin and pggate,
// beside libpq straight to the server, and beside a raw protocol-1.0 client
// through pggate (what the gateway itself costs).
//
//   roundtrip_bench [--quick]
//
// Reads the export lines of scripts/devdb.sh start from the environment.
#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_server.h"
#include "bench/bench_support.h"
#include "host/pghost.h"
#include "tests/integration/fixture/raw_client.h"

namespace {

using bench::die;
using bench::format;
using bench::requireEnv;
using bench::runSql;

constexpr int tableRows = 1000;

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

  pgtest::RawClient raw;
  if (!raw.connect(host, port) || !raw.login(database, user)) die("raw client: " + raw.error());

  std::string error;
  pghost::Runtime* runtime = pghost::Runtime::load(pghost::LoadOptions{}, &error);
  if (runtime == nullptr) die(error);
  pghost::Database db = runtime->newPostgreSQLDatabase(&error);
  if (!db) die(error);
  db.setHost(host);
  db.setPort(port);
  db.setDatabaseName(database);
  db.setUserName(user);
  if (!db.connect()) die("plugin connect: " + db.errorMessage());

  volatile size_t sink = 0;
  std::vector<Variant> variants;
  variants.push_back({"libpq, straight to the server", [&](int i) {
    PGresult* r = PQexec(pq, selectOf(i).c_str());
    if (PQresultStatus(r) != PGRES_TUPLES_OK || PQntuples(r) != 1) die(PQresultErrorMessage(r));
    sink = sink + PQgetlength(r, 0, 0) + PQgetlength(r, 0, 1);
    PQclear(r);
  }, {}});
  variants.push_back({"raw protocol 1.0 client via pggate", [&](int i) {
    std::vector<pgtest::RawMessage> reply;
    if (!raw.query(selectOf(i), reply)) die("raw client: " + raw.error());
    if (pgtest::messageTypes(reply) != "PTDCI") die("raw client: reply " + pgtest::messageTypes(reply));
    sink = sink + reply[2].values[0]->size() + reply[2].values[1]->size();
  }, {}});
  // The same select with its empty query sent in the same write: one exchange with
  // pggate and one with the server, so the figure beside libpq is the extra hop alone.
  variants.push_back({"raw client via pggate, empty query sent with it", [&](int i) {
    std::string both = "Q" + selectOf(i);
    both.append("\0Q \0", 4);
    if (!raw.sendBytes(both)) die("raw client: " + raw.error());
    std::string types;
    pgtest::RawMessage m;
    while (types.empty() || types.back() != 'I') {
      if (!raw.readMessage(m)) die("raw client: " + raw.error());
      types += m.type;
      if (m.type == 'D') sink = sink + m.values[0]->size() + m.values[1]->size();
    }
    if (types != "PTDCI") die("raw client: reply " + types);
  }, {}});
  variants.push_back({"raw client: empty query alone (pggate answers it)", [&](int) {
    std::vector<pgtest::RawMessage> reply;
    if (!raw.query(" ", reply) || pgtest::messageTypes(reply) != "I") die("raw client: " + raw.error());
  }, {}});
  variants.push_back({"plugin via pggate", [&](int i) {
    std::unique_ptr<pghost::RecordSet> rs = db.select(selectOf(i));
    if (rs == nullptr || !rs->next()) die("plugin: " + db.errorMessage());
    sink = sink + static_cast<size_t>(*rs->value(0).integer()) + rs->value(1).bytes().size();
  }, {}});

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

  for (Variant& v : variants)
    for (int i = 0; i < 200; ++i) v.oneSelect(i);   // warm caches and plans
  for (int run = 0; run < runs; ++run) {
    for (Variant& v : variants) {
      double start = bench::nowSeconds();
      for (int i = 0; i < selects; ++i) v.oneSelect(i);
      v.perSelect.push_back((bench::nowSeconds() - start) / selects);
    }
  }

  const bench::Spread direct = bench::spreadOf(variants[0].perSelect);
  const bench::Spread gateway = bench::spreadOf(variants[1].perSelect);
  bench::Table t({"client", "us per select", "selects/s", "/ libpq", "/ raw via pggate"});
  for (const Variant& v : variants) {
    bench::Spread s = bench::spreadOf(v.perSelect);
    t.add({v.name, bench::spreadText(s, "%.1f", 1e6), format("%.0f", 1 / s.median),
           format("%.2f", s.median / direct.median), format("%.2f", s.median / gateway.median)});
  }
  t.print(format("Round trips: %d one-row selects by primary key (median of %d runs, min..max)",
                 selects, runs));
  std::printf("\nA protocol-1.0 select is two exchanges with pggate (the query, then the empty\n"
              "query that marks the end of the response, which pggate answers itself) and one\n"
              "exchange between pggate and the server. Sent in one write, the two take one\n"
              "exchange with pggate: that row beside libpq is what the gateway's hop adds.\n");
  // Each statement after the first in one text, from the one- and three-select rows.
  auto furtherStatement = [&](const char* one, const char* three) {
    double single = 0, triple = 0;
    for (const Variant& v : variants) {
      if (v.name == one) single = bench::spreadOf(v.perSelect).median;
      if (v.name == three) triple = bench::spreadOf(v.perSelect).median;
    }
    return (triple - single) / 2 * 1e6;
  };
  std::printf("Each further statement in one text: libpq %.1f us, plugin via pggate %.1f us (the\n"
              "plugin keeps the text in step with an empty query after each completion).\n",
              furtherStatement("libpq, straight to the server", "libpq, three selects in one text"),
              furtherStatement("plugin via pggate", "plugin via pggate, three selects in one text"));

  db.close();
  raw.close();
  runSql(pq, "drop table bench_one");
  PQfinish(pq);
  return 0;
}
