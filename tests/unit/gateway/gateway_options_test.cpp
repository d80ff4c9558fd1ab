// Tests of pggate's command-line parsing.
#include "gateway/gateway_options.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Takes the arguments by value, so putting the program name in front, where the parser expects
// argv[0], leaves the caller's list alone. The list has no closing null pointer as main's argv
// does; the count is its only bound.
bool parse(std::vector<const char*> args, pggate::GatewayOptions& out, std::string& error) {
  args.insert(args.begin(), "pggate");
  return pggate::parseGatewayOptions(static_cast<int>(args.size()), args.data(), out, error);
}

// Mixes the two spellings, a value as the next argument and a value after an equals sign. The flag
// --verbose stands between other options to show that it does not swallow the one behind it.
TEST(GatewayOptions, AcceptsTheDocumentedForms) {
  pggate::GatewayOptions o;
  std::string error;
  ASSERT_TRUE(parse({"--listen", "127.0.0.1:5433", "--upstream", "host=127.0.0.1 port=5432",
                     "--max-clients", "5", "--idle-timeout=30", "--startup-timeout", "3",
                     "--busy-poll", "150", "--verbose", "--stats-interval", "60"},
                    o, error))
      << error;
  EXPECT_EQ(o.listenHost, "127.0.0.1");
  EXPECT_EQ(o.listenPort, 5433);
  // The value holds spaces and equals signs of its own and must arrive unsplit.
  EXPECT_EQ(o.upstream, "host=127.0.0.1 port=5432");
  EXPECT_EQ(o.maxClients, 5);
  EXPECT_EQ(o.idleTimeoutSeconds, 30);
  EXPECT_EQ(o.startupTimeoutSeconds, 3);
  EXPECT_EQ(o.busyPollMicros, 150);
  EXPECT_TRUE(o.verbose);
  EXPECT_EQ(o.statsIntervalSeconds, 60);
}

TEST(GatewayOptions, DefaultsAndPortZero) {
  pggate::GatewayOptions o;
  std::string error;
  // Only the first equals sign separates name from value, so the upstream here is "port=1".
  ASSERT_TRUE(parse({"--listen=127.0.0.1:0", "--upstream=port=1"}, o, error)) << error;
  // Zero is a valid port to ask for; on bind it lets the system choose a free one.
  EXPECT_EQ(o.listenPort, 0);
  EXPECT_EQ(o.maxClients, 1000);
  EXPECT_EQ(o.maxLogins, 512);
  EXPECT_EQ(o.maxLoginsPerAddress, 256);
  EXPECT_FALSE(o.allowCleartextNetwork);
  EXPECT_FALSE(o.lendGatewayCredentials);
  // Unset has to be -1, since 0 is itself a port that --metrics-listen accepts.
  EXPECT_EQ(o.metrics.port, -1) << "no metrics listener unless asked";
  EXPECT_EQ(o.idleTimeoutSeconds, 0);
  EXPECT_EQ(o.startupTimeoutSeconds, 10);
  EXPECT_EQ(o.busyPollMicros, 0);
  EXPECT_EQ(o.clientWriteTimeoutSeconds, 60);
  EXPECT_EQ(o.maxHeldMegabytes, 256);
  EXPECT_FALSE(o.verbose);
}

TEST(GatewayOptions, SocketDirIsAnAbsoluteFolder) {
  pggate::GatewayOptions o;
  std::string error;
  EXPECT_EQ(o.socketDir, "") << "no local socket unless asked";
  ASSERT_TRUE(parse({"--listen=127.0.0.1:0", "--upstream=port=1", "--socket-dir", "/run/pggate"},
                    o, error))
      << error;
  EXPECT_EQ(o.socketDir, "/run/pggate");
  // A relative folder would depend on where pggate was started, and the host
  // reads a host name that does not start with a slash as a TCP host.
  for (const char* bad : {"run/pggate", "", "./x"}) {
    pggate::GatewayOptions p;
    EXPECT_FALSE(parse({"--listen=127.0.0.1:0", "--upstream=port=1", "--socket-dir", bad}, p,
                       error))
        << bad;
    EXPECT_NE(error.find("--socket-dir wants an absolute folder path"), std::string::npos)
        << error;
  }
}

TEST(GatewayOptions, WriteTimeoutAndHeldBudget) {
  pggate::GatewayOptions o;
  std::string error;
  ASSERT_TRUE(parse({"--listen=127.0.0.1:0", "--upstream=port=1", "--client-write-timeout", "0",
                     "--max-held-mb=16"},
                    o, error))
      << error;
  // Zero is accepted for this time limit, while --max-held-mb refuses it.
  EXPECT_EQ(o.clientWriteTimeoutSeconds, 0);
  EXPECT_EQ(o.maxHeldMegabytes, 16);
}

TEST(GatewayOptions, QueryTextSizes) {
  pggate::GatewayOptions o;
  std::string error;
  EXPECT_EQ(o.maxQueryBytes, std::size_t{256} << 20);
  EXPECT_EQ(o.queryMemoryBytes, std::size_t{1} << 30);
  ASSERT_TRUE(parse({"--listen=127.0.0.1:0", "--upstream=port=1", "--max-query-bytes", "1GB",
                     "--query-memory=5000"},
                    o, error))
      << error;
  // Units are powers of two: 1GB is 1073741824 bytes. A number without a unit, such as the 5000
  // below, counts bytes.
  EXPECT_EQ(o.maxQueryBytes, std::size_t{1} << 30);
  EXPECT_EQ(o.queryMemoryBytes, 5000u);
  // 1025MB is just over the 1GB accepted above, and 1023 is well formed but too small, so the
  // option has a limit at both ends. The others fail on their form: a stray letter, a sign, no
  // digits, or a space before the unit.
  for (const char* bad : {"1025MB", "2GB", "1023", "12x", "-1", "", "MB", "1 MB"}) {
    pggate::GatewayOptions p;
    EXPECT_FALSE(parse({"--listen=127.0.0.1:0", "--upstream=port=1", "--max-query-bytes", bad},
                       p, error))
        << bad;
    EXPECT_NE(error.find("--max-query-bytes"), std::string::npos) << error;
  }
}

TEST(GatewayOptions, RefusesBadInput) {
  // Each case has one fault in an otherwise acceptable command line, so the expected text shows
  // which check refused it. A new case needs both --listen and --upstream unless their absence is
  // the point.
  struct Case {
    std::vector<const char*> args;
    const char* expected;
  } cases[] = {
      {{"--upstream", "x"}, "--listen is required"},
      {{"--listen", "127.0.0.1:1"}, "--upstream is required"},
      {{"--listen", "localhost:1", "--upstream", "x"}, "IPV4ADDRESS:PORT"},
      {{"--listen", "127.0.0.1:70000", "--upstream", "x"}, "IPV4ADDRESS:PORT"},
      {{"--listen", "127.0.0.1", "--upstream", "x"}, "IPV4ADDRESS:PORT"},
      {{"--listen", "127.0.0.1:1", "--upstream", "x", "--max-clients", "0"}, "--max-clients"},
      {{"--listen", "127.0.0.1:1", "--upstream", "x", "--idle-timeout", "-1"}, "--idle-timeout"},
      {{"--listen", "127.0.0.1:1", "--upstream", "x", "--startup-timeout", "1x"},
       "--startup-timeout"},
      {{"--listen", "127.0.0.1:1", "--upstream", "x", "--busy-poll", "10001"}, "--busy-poll"},
      {{"--listen", "127.0.0.1:1", "--upstream", "x", "--busy-poll=-5"}, "--busy-poll"},
      {{"--listen", "127.0.0.1:1", "--upstream", "x", "--client-write-timeout", "-1"},
       "--client-write-timeout"},
      {{"--listen", "127.0.0.1:1", "--upstream", "x", "--max-held-mb", "0"}, "--max-held-mb"},
      {{"--listen", "127.0.0.1:1", "--upstream"}, "needs a value"},
      {{"--listen", "127.0.0.1:1", "--upstream", "x", "--stats-interval", "-1"},
       "--stats-interval"},
      {{"--listen", "127.0.0.1:1", "--upstream", "x", "--bogus"}, "unknown option: --bogus"},
      {{"--listen", "127.0.0.1:1", "--upstream", "x", "--max-logins", "0"}, "--max-logins"},
      {{"--listen", "127.0.0.1:1", "--upstream", "x", "--max-logins-per-address", "x"},
       "--max-logins-per-address"},
      {{"--listen", "127.0.0.1:1", "--upstream", "x", "--metrics-listen", "localhost:9"},
       "--metrics-listen"},
      {{"--listen", "127.0.0.1:1", "--upstream", "x", "--metrics-listen", "70000"},
       "--metrics-listen"},
      {{"--listen", "127.0.0.1:1", "--upstream", "x", "--verbose=yes"}, "takes no value"},
      {{"--listen", "127.0.0.1:1", "--upstream", "x", "--allow-cleartext-network=1"},
       "takes no value"},
      // Protocol 1.0 carries passwords in cleartext: beyond loopback only when accepted.
      {{"--listen", "0.0.0.0:5433", "--upstream", "x"}, "--allow-cleartext-network"},
      {{"--listen", "192.168.1.7:5433", "--upstream", "x"}, "is not a loopback address"},
  };
  // Options and error are fresh for each case, so no message left by an earlier case can satisfy
  // the search.
  for (const Case& c : cases) {
    pggate::GatewayOptions o;
    std::string error;
    EXPECT_FALSE(parse(c.args, o, error)) << c.expected;
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
}

TEST(GatewayOptions, ListeningBeyondLoopbackOnlyWhenTheRiskIsAccepted) {
  struct Case {
    const char* listen;
    bool accepted;   // with --allow-cleartext-network
    bool ok;
  } cases[] = {
      {"127.0.0.1:1", false, true},   {"127.3.4.5:1", false, true},
      {"0.0.0.0:1", false, false},    {"10.0.0.1:1", false, false},
      {"128.0.0.1:1", false, false},  {"0.0.0.0:1", true, true},
  };
  for (const Case& c : cases) {
    pggate::GatewayOptions o;
    std::string error;
    std::vector<const char*> args = {"--listen", c.listen, "--upstream", "x"};
    // The flag comes after --listen, so the address cannot be refused at the moment it is read;
    // the check has to know the options that follow.
    if (c.accepted) args.push_back("--allow-cleartext-network");
    EXPECT_EQ(parse(args, o, error), c.ok) << c.listen << ": " << error;
  }
}

TEST(GatewayOptions, MetricsListenDefaultsToLoopback) {
  pggate::GatewayOptions o;
  std::string error;
  ASSERT_TRUE(parse({"--listen=127.0.0.1:0", "--upstream=port=1", "--metrics-listen", "9187",
                     "--max-logins", "10", "--max-logins-per-address=3",
                     "--lend-gateway-credentials"},
                    o, error))
      << error;
  // A bare port, 9187, gets the loopback address as its host.
  EXPECT_EQ(o.metrics.host, "127.0.0.1");
  EXPECT_EQ(o.metrics.port, 9187);
  EXPECT_EQ(o.maxLogins, 10);
  EXPECT_EQ(o.maxLoginsPerAddress, 3);
  EXPECT_TRUE(o.lendGatewayCredentials);
  pggate::GatewayOptions p;
  // Unlike --listen, the metrics address may lie beyond loopback without
  // --allow-cleartext-network.
  ASSERT_TRUE(parse({"--listen=127.0.0.1:0", "--upstream=port=1", "--metrics-listen=10.1.2.3:0"},
                    p, error))
      << error;
  EXPECT_EQ(p.metrics.host, "10.1.2.3");
  EXPECT_EQ(p.metrics.port, 0);
}

// Every option the parser takes is in the help, from the one table.
TEST(GatewayOptions, TheHelpNamesEveryOption) {
  const std::string usage = pggate::gatewayUsage();
  // The names are written out by hand, so a new option goes unchecked here until it is added.
  for (const char* name : {"listen", "upstream", "allow-cleartext-network", "max-clients",
                           "max-logins", "max-logins-per-address", "idle-timeout",
                           "startup-timeout", "client-write-timeout", "max-held-mb", "busy-poll",
                           "stats-interval", "metrics-listen", "max-query-bytes", "query-memory",
                           "lend-gateway-credentials", "verbose", "config"}) {
    // The lookup takes the name without its dashes, whereas the help is searched with them.
    EXPECT_TRUE(pggate::isGatewaySetting(name)) << name;
    const std::string head = std::string("  --") + name;
    const std::size_t at = usage.find(head);
    // Has to stop the test: with npos the index below would point at an unrelated place.
    ASSERT_NE(at, std::string::npos) << name;
    // The character after the name tells --max-logins from --max-logins-per-address. As find
    // returns the first hit, the help must list the shorter name first; otherwise a '-' would
    // stand here and the test would fail.
    EXPECT_TRUE(usage[at + head.size()] == ' ' || usage[at + head.size()] == '\n') << name;
  }
  // Ties the test to the figure printed in the help, so a change of that figure has to be made
  // here as well.
  EXPECT_NE(usage.find("28 kB each"), std::string::npos) << "the memory beside the client limit";
}

}  // namespace
