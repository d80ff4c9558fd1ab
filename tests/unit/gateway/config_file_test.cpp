// Tests of pggate's config file: its lines as options, and the command line winning over it.
#include "gateway/config_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Tests how the config file's text turns into options and how these combine with the real command
// line. The ConfigFile tests hand text straight to configFileArguments, which yields one command
// line argument per setting or an error. The ConfigPath tests write a file and go through
// loadGatewayOptions, so they also cover opening the file, which source wins, and the checks on
// the combined options.
TEST(ConfigFile, LinesBecomeOptions) {
  std::vector<std::string> args;
  std::string error;
  // Blanks and the carriage return around a value are dropped, but quotes keep the blanks inside
  // them, so " 60 " stays four characters long. Only the first equals sign splits a line: the
  // upstream value keeps its own.
  ASSERT_TRUE(pggate::configFileArguments("# a comment\n"
                                          "\n"
                                          "  listen = 127.0.0.1:6000  \r\n"
                                          "upstream = host=a,b port=5432,5433 target_session_attrs=read-write\n"
                                          "verbose = on\n"
                                          "stats-interval=30\n"
                                          "idle-timeout = \" 60 \"\n",
                                          args, error))
      << error;
  const std::vector<std::string> expected = {
      "--listen=127.0.0.1:6000",
      "--upstream=host=a,b port=5432,5433 target_session_attrs=read-write", "--verbose",
      "--stats-interval=30", "--idle-timeout= 60 "};
  EXPECT_EQ(args, expected);
}

TEST(ConfigFile, RefusesLinesItDoesNotKnow) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"listen 127.0.0.1:1\n", "line 1: expected `name = value`"},
      {"\n# x\nmax_clients = 5\n", "line 3: unknown setting: max_clients"},
      {"config = /etc/other.conf\n", "unknown setting: config"},
      {"verbose = maybe\n", "verbose wants on or off"},
      {"--listen = 127.0.0.1:1\n", "unknown setting: --listen"},
      {"allow-cleartext-network = sure\n", "allow-cleartext-network wants on or off"},
  };
  // Names must match exactly, so max_clients with an underscore or listen with leading dashes is
  // unknown. config is refused too, which keeps one file from naming another.
  for (const Case& c : cases) {
    std::vector<std::string> args;
    std::string error;
    EXPECT_FALSE(pggate::configFileArguments(c.text, args, error)) << c.text;
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
}

// A config file of the test's own, removed at the end.
class ConfigPath : public ::testing::Test {
 protected:
  void write(const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is on disk before load
    // reads it. Opening it truncates, so a test can write several files in turn.
    std::ofstream(path_) << text;
  }
  // Runs for tests that wrote no file as well; remove then fails and its result is ignored.
  void TearDown() override { std::remove(path_.c_str()); }
  bool load(std::vector<const char*> args, pggate::GatewayOptions& out, std::string& error) {
    // Option parsing expects the program name in argv[0]. The vector is a copy, so the caller's
    // list is not changed.
    args.insert(args.begin(), "pggate");
    return pggate::loadGatewayOptions(static_cast<int>(args.size()), args.data(), out, error);
  }
  // The process id keeps test programs running at the same time from sharing a file.
  std::string path_ = "/tmp/pggate-config-test-" + std::to_string(getpid()) + ".conf";
};

TEST_F(ConfigPath, TheCommandLineWinsOverTheFile) {
  write("listen = 127.0.0.1:7000\nupstream = port=1\nmax-clients = 5\nverbose = off\n");
  pggate::GatewayOptions o;
  std::string error;
  ASSERT_TRUE(load({"--max-clients", "9", "--config", path_.c_str()}, o, error)) << error;
  EXPECT_EQ(o.listenPort, 7000);
  EXPECT_EQ(o.upstream, "port=1");
  // Both places set max-clients: 9 beats the file's 5, although --config comes later on the
  // command line.
  EXPECT_EQ(o.maxClients, 9);
  EXPECT_FALSE(o.verbose);
  EXPECT_EQ(o.configPath, path_);
}

TEST_F(ConfigPath, BadFilesAreRefusedWithTheirName) {
  pggate::GatewayOptions o;
  std::string error;
  EXPECT_FALSE(load({"--config", "/nonexistent/pggate.conf"}, o, error));
  EXPECT_NE(error.find("cannot read the config file /nonexistent/pggate.conf"), std::string::npos)
      << error;
  write("listen = 127.0.0.1:1\nupstream = port=1\nmax-clients = lots\n");
  EXPECT_FALSE(load({"--config", path_.c_str()}, o, error));
  // The error spells the setting as the command line option, although the value came from the
  // file.
  EXPECT_NE(error.find("--max-clients wants a number"), std::string::npos) << error;
  write("upstream = port=1\n");
  EXPECT_FALSE(load({"--config", path_.c_str()}, o, error));
  // Neither the file nor the command line gives listen, and only then is it reported as missing.
  EXPECT_NE(error.find("--listen is required"), std::string::npos) << error;
  write("listen = 127.0.0.1:1\nupstream = port=1\nbogus = 1\n");
  EXPECT_FALSE(load({"--config", path_.c_str()}, o, error));
  EXPECT_NE(error.find(path_ + " line 3: unknown setting: bogus"), std::string::npos) << error;
}

// Every option without a value is on or off in the file, as verbose is.
TEST(ConfigFile, FlagsAreOnOrOff) {
  std::vector<std::string> args;
  std::string error;
  ASSERT_TRUE(pggate::configFileArguments("allow-cleartext-network = on\n"
                                          "lend-gateway-credentials = off\n"
                                          "metrics-listen = 9187\n",
                                          args, error))
      << error;
  // A flag that is off adds no argument at all, so three lines give two options.
  const std::vector<std::string> expected = {"--allow-cleartext-network", "--metrics-listen=9187"};
  EXPECT_EQ(args, expected);
}

TEST_F(ConfigPath, AFileThatIsNotRegularIsRefusedWithoutWaiting) {
  pggate::GatewayOptions o;
  std::string error;
  // A directory, and a FIFO nobody writes to: opening the FIFO to read would
  // wait for a writer for good.
  EXPECT_FALSE(load({"--config", "/tmp"}, o, error));
  EXPECT_NE(error.find("is not a regular file"), std::string::npos) << error;
  const std::string fifo = path_ + ".fifo";
  // Without the FIFO the next load would meet a missing file and test something else.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(load({"--config", fifo.c_str()}, o, error));
  EXPECT_NE(error.find("the config file " + fifo + " is not a regular file"), std::string::npos)
      << error;
  // TearDown removes path_ only, so the FIFO has to be removed here.
  std::remove(fifo.c_str());
}

}  // namespace
