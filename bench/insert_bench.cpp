// Inserts: records added through the plugin's insert without SQL
// (Database::insertRecord) beside a libpq loop of the same INSERT statements
// straight to the server, and beside the same statements sent by a raw
// protocol-1.0 client through pggate.
//
//   insert_bench [--quick]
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

// Record i: its column values as texts.
struct Record {
  std::string id, name, amount, created;
};
Record recordOf(int i) {
  return {std::to_string(i), format("name %d", i), std::to_string(i * 3000000019LL),
          format("2024-01-01 %02d:%02d:%02d+00", i / 3600 % 24, i / 60 % 60, i % 60)};
}

// The statement the plugin assembles for record i (numbers bare, texts quoted).
std::string insertOf(int i) {
  Record r = recordOf(i);
  return "insert into bench_insert (id,name,amount,created) values (" + r.id + ",'" + r.name +
         "'," + r.amount + ",'" + r.created + "')";
}

struct Variant {
  std::string name;
  std::function<void(int)> insert;
  std::vector<double> perInsert;
};

}  // namespace

int main(int argc, char** argv) {
  bench::Options options = bench::parseOptions(argc, argv);
  const int inserts = options.quick ? 2000 : 10000;
  const int runs = options.quick ? 3 : 5;

  PGconn* pq = PQconnectdb(requireEnv("PGDEV_UPSTREAM").c_str());
  if (PQstatus(pq) != CONNECTION_OK) die(PQerrorMessage(pq));
  runSql(pq, "set client_min_messages = warning");   // no notices from "if exists"
  runSql(pq, "drop table if exists bench_insert");
  runSql(pq, "create table bench_insert (id int4, name text, amount int8, created timestamptz)");

  const std::string host = requireEnv("PGGATE_HOST");
  const int port = std::atoi(requireEnv("PGGATE_PORT").c_str());
  const std::string database = requireEnv("PGDEV_DATABASE"), user = requireEnv("PGDEV_SUPERUSER");
  pgtest::RawClient raw;
  if (!raw.connect(host, port) || !raw.login(database, user)) die("raw client: " + raw.error());
  pghost::Database db = bench::connectPlugin(host, port, database, user);
  // At the server's own port the plugin speaks protocol 3.0 (after the server refuses 1.0).
  pghost::Database dbDirect =
      bench::connectPlugin(host, std::atoi(requireEnv("PGDEV_PORT").c_str()), database, user);

  std::vector<Variant> variants;
  variants.push_back({"libpq, straight to the server", [&](int i) { runSql(pq, insertOf(i)); }, {}});
  variants.push_back({"raw protocol 1.0 client via pggate", [&](int i) {
    std::vector<pgtest::RawMessage> reply;
    if (!raw.query(insertOf(i), reply) || pgtest::messageTypes(reply) != "PCI")
      die("raw client: " + raw.error());
  }, {}});
  auto pluginInsert = [&](pghost::Database& target, int i) {
    Record r = recordOf(i);
    std::vector<pghost::Field> fields = {
        {"id", r.id, pghost::fieldTypeInteger},
        {"name", r.name, pghost::fieldTypeText},
        {"amount", r.amount, pghost::fieldTypeInteger},
        {"created", r.created, pghost::fieldTypeTimestamp},
    };
    if (!target.insertRecord("bench_insert", fields)) die("plugin: " + target.errorMessage());
  };
  variants.push_back({"plugin insertRecord via pggate", [&](int i) { pluginInsert(db, i); }, {}});
  variants.push_back(
      {"plugin insertRecord direct, protocol 3.0", [&](int i) { pluginInsert(dbDirect, i); }, {}});

  for (int run = 0; run < runs; ++run) {
    for (Variant& v : variants) {
      runSql(pq, "truncate bench_insert");
      double start = bench::nowSeconds();
      for (int i = 0; i < inserts; ++i) v.insert(i);
      v.perInsert.push_back((bench::nowSeconds() - start) / inserts);
      PGresult* count = PQexec(pq, "select count(*) from bench_insert");
      if (std::atoi(PQgetvalue(count, 0, 0)) != inserts) die(v.name + ": rows missing");
      PQclear(count);
    }
  }

  const bench::Spread direct = bench::spreadOf(variants[0].perInsert);
  bench::Table t({"client", "us per insert", "inserts/s", "/ libpq"});
  for (const Variant& v : variants) {
    bench::Spread s = bench::spreadOf(v.perInsert);
    t.add({v.name, bench::spreadText(s, "%.1f", 1e6), format("%.0f", 1 / s.median),
           format("%.2f", s.median / direct.median)});
  }
  t.print(format("Inserts: %d records, one statement each, autocommit (median of %d runs, min..max)",
                 inserts, runs));

  db.close();
  dbDirect.close();
  raw.close();
  runSql(pq, "drop table bench_insert");
  PQfinish(pq);
  return 0;
}
