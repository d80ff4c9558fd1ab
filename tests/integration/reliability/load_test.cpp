// Load through one gateway: 64 host programs with the plugin, 1000 queries
// each (inserts, updates, selects, counts), every answer checked by the
// program itself, then every row checked in the database. The gateway is a
// private one, so its peak memory (VmHWM) is its own; the figure is printed.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "tests/integration/reliability/reliability_fixture.h"

namespace {

using namespace reltest;

constexpr int workers = 64;
constexpr int queriesEach = 1000;
constexpr int rowsEach = queriesEach / 4;   // one insert in every four queries
#ifdef RELIABILITY_SANITIZED
constexpr long peakBoundKb = 1024 * 1024;
#else
constexpr long peakBoundKb = 64 * 1024;
#endif

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Load, SixtyFourProgramsThroughOneGatewayLoseNothing) {
  pgtest::DevDbEnv env;
  std::string error;
  ASSERT_TRUE(pgtest::loadDevDbEnv(env, error)) << error;
  PqConn direct = connectDirect(env.upstream, &error);
  ASSERT_NE(direct, nullptr) << error;
  const std::string table = uniqueName("load");
  ASSERT_TRUE(pq(direct.get(), "create table " + table +
                                   " (worker int, seq int, val text, hits int not null default 0,"
                                   " primary key (worker, seq))")
                  .ok);

  PrivateGateway gate;
  ASSERT_TRUE(gate.start(env.gatewayBin, "host=127.0.0.1 port=" + std::to_string(env.upstreamPort),
                         {"--max-clients", std::to_string(workers + 8)}, &error))
      << error;

  std::vector<std::unique_ptr<Child>> children;
  std::vector<std::string> outputs;
  for (int w = 0; w < workers; ++w) {
    outputs.push_back("/tmp/" + table + "-" + std::to_string(w) + ".out");
    std::remove(outputs.back().c_str());
    children.push_back(std::make_unique<Child>());
    ASSERT_TRUE(children.back()->start({RELIABILITY_WORKER_BIN, "load", env.gatewayHost,
                                        std::to_string(gate.port()), env.database, env.superuser,
                                        table, std::to_string(w), std::to_string(queriesEach)},
                                       outputs.back(), &error))
        << error;
  }
  int failed = 0;
  for (int w = 0; w < workers; ++w) {
    int code = children[w]->wait();
    if (code != 0) {
      ++failed;
      ADD_FAILURE() << "worker " << w << " exited with " << code << ": " << readFile(outputs[w]);
    }
    std::remove(outputs[w].c_str());
  }
  const long peakKb = gate.peakResidentKb();
  EXPECT_EQ(gate.stop(), 0) << "the gateway did not end cleanly";
  EXPECT_EQ(failed, 0);

  // Nothing lost: every record there once, updated once, with its value whole.
  PqOutcome counts = pq(direct.get(), "select count(*), coalesce(sum(hits), 0), count(distinct worker),"
                                      " count(*) filter (where val = 'w' || worker || '-' || seq ||"
                                      " E' it''s \\\\ \"here\"') from " + table);
  ASSERT_TRUE(counts.ok) << counts.error;
  const std::string all = std::to_string(workers * rowsEach);
  EXPECT_EQ(counts.rows[0][0], all) << "records";
  EXPECT_EQ(counts.rows[0][1], all) << "updates";
  EXPECT_EQ(counts.rows[0][2], std::to_string(workers)) << "programs";
  EXPECT_EQ(counts.rows[0][3], all) << "values read back whole";

  // Bounded memory: 64 clients at a time stay far below one query text (1 MiB)
  // of memory per client. A sanitizer build keeps freed memory in quarantine
  // (256 MB) and shadow memory besides, so it gets a looser bound.
  ASSERT_GT(peakKb, 0) << "no VmHWM for the gateway";
  EXPECT_LT(peakKb, peakBoundKb) << "gateway peak " << peakKb << " kB";
  std::printf("load: %d programs x %d queries = %d queries through one pggate; gateway peak %ld kB\n",
              workers, queriesEach, workers * queriesEach, peakKb);
  ::testing::Test::RecordProperty("gateway_peak_kb", std::to_string(peakKb));
  pq(direct.get(), "drop table " + table);
}

}  // namespace
