// The statistics line and the metrics text: every counter in both, and the
// warning of an accepted risk repeated in each.
#include "gateway/gateway_stats.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(GatewayStats, TheLineAndTheMetricsCarryEveryCounterAndTheWarning) {
  pggate::GatewayStats stats;
  stats.clients = 3;
  stats.accepted = 9;
  pggate::countStat(stats.queries, 41);
  pggate::countStat(stats.bytesIn, 1000);
  pggate::countStat(stats.bytesOut, 2000);
  pggate::countStat(stats.errors, 2);
  pggate::countStat(stats.refusals, 5);
  const std::string line = pggate::statsLine(stats, 1);
  for (const char* piece : {"stats: clients=3 logins=1 accepted=9 queries=41 bytes_in=1000 "
                            "bytes_out=2000 errors=2 refusals=5 held_bytes=0 cpu_s="}) {
    EXPECT_NE(line.find(piece), std::string::npos) << line;
  }
  EXPECT_EQ(line.find("warning"), std::string::npos) << line;
  const std::string metrics = pggate::metricsText(stats, 1);
  for (const char* piece :
       {"# TYPE pggate_clients gauge\npggate_clients 3\n", "\npggate_logins 1\n",
        "\npggate_accepted_total 9\n",
        "# TYPE pggate_queries_total counter\npggate_queries_total 41\n",
        "\npggate_client_received_bytes_total 1000\n", "\npggate_client_sent_bytes_total 2000\n",
        "\npggate_errors_total 2\n", "\npggate_refusals_total 5\n", "\npggate_held_bytes 0\n",
        "\npggate_cpu_seconds_total ", "\npggate_cleartext_network 0\n"}) {
    EXPECT_NE(metrics.find(piece), std::string::npos) << piece;
  }

  pggate::setStatsWarning("listening on 0.0.0.0 beyond loopback");
  EXPECT_NE(pggate::statsLine(stats, 0).find(" warning=\"listening on 0.0.0.0 beyond loopback\""),
            std::string::npos);
  EXPECT_NE(pggate::metricsText(stats, 0).find("\npggate_cleartext_network 1\n"),
            std::string::npos);
  pggate::setStatsWarning("");
}

}  // namespace
