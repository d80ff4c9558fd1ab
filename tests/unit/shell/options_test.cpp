// pgshell's command line and its defaults.
#include "shell/options.h"

#include <gtest/gtest.h>

#include <map>

namespace pgshell {
namespace {

OptionsResult parse(std::vector<std::string> arguments, std::map<std::string, std::string> environment = {}) {
  return parseOptions(arguments, [&](const char* name) -> std::optional<std::string> {
    auto found = environment.find(name);
    if (found == environment.end()) return std::nullopt;
    return found->second;
  });
}

TEST(Options, DefaultsComeFromTheEnvironment) {
  Options plain = parse({}, {{"USER", "ada"}}).options;
  EXPECT_EQ(plain.host, "localhost");
  EXPECT_EQ(plain.port, 5432);
  EXPECT_EQ(plain.user, "ada");
  EXPECT_EQ(plain.dbname, "ada");
  EXPECT_EQ(plain.connectMode, ConnectMode::Object);
  EXPECT_EQ(plain.format, OutputFormat::Aligned);
  EXPECT_TRUE(plain.scripts.empty());

  Options gate = parse({}, {{"USER", "ada"}, {"PGGATE_HOST", "127.0.0.1"}, {"PGGATE_PORT", "33003"}}).options;
  EXPECT_EQ(gate.host, "127.0.0.1");
  EXPECT_EQ(gate.port, 33003);
}

TEST(Options, EveryOptionInBothSpellings) {
  OptionsResult result = parse({"--host", "h", "--port=6000", "--dbname", "d", "--user=u", "--password-stdin",
                                "--connect", "function", "--datasource", "sales", "--plugin", "/p.so", "--json",
                                "-c", "select 1", "-f", "file.sql", "-c", "\\dt"},
                               {{"PGGATE_PORT", "1"}});
  ASSERT_EQ(result.error, "");
  const Options& o = result.options;
  EXPECT_EQ(o.host, "h");
  EXPECT_EQ(o.port, 6000);
  EXPECT_EQ(o.dbname, "d");
  EXPECT_EQ(o.user, "u");
  EXPECT_TRUE(o.passwordStdin);
  EXPECT_EQ(o.connectMode, ConnectMode::Function);
  EXPECT_EQ(o.dataSource, "sales");
  EXPECT_EQ(o.pluginPath, "/p.so");
  EXPECT_EQ(o.format, OutputFormat::Json);
  ASSERT_EQ(o.scripts.size(), 3u);
  EXPECT_EQ(o.scripts[0].kind, Script::Kind::Command);
  EXPECT_EQ(o.scripts[0].text, "select 1");
  EXPECT_EQ(o.scripts[1].kind, Script::Kind::File);
  EXPECT_EQ(o.scripts[2].text, "\\dt");
  // The user given on the command line also names the database.
  EXPECT_EQ(parse({"--user", "bob"}).options.dbname, "bob");
  EXPECT_TRUE(parse({"--help"}).options.help);
  EXPECT_TRUE(parse({"--version"}).options.version);
  EXPECT_EQ(parse({"--csv"}).options.format, OutputFormat::Csv);
}

TEST(Options, TimeoutsInSeconds) {
  Options plain = parse({}).options;
  EXPECT_EQ(plain.connectTimeoutSeconds, 30);
  EXPECT_EQ(plain.readTimeoutSeconds, 0);
  Options set = parse({"--connect-timeout", "5", "--read-timeout=0"}).options;
  EXPECT_EQ(set.connectTimeoutSeconds, 5);
  EXPECT_EQ(set.readTimeoutSeconds, 0);
  EXPECT_EQ(parse({"--read-timeout", "120"}).options.readTimeoutSeconds, 120);
  for (const char* bad : {"-1", "1.5", "", "x", "86401", "99999999999"}) {
    OptionsResult r = parse({"--connect-timeout", bad});
    EXPECT_NE(r.error.find("--connect-timeout needs a number of seconds from 0 to 86400"), std::string::npos)
        << bad << ": " << r.error;
  }
}

TEST(Options, MistakesAreRefusedWithAReason) {
  const std::vector<std::vector<std::string>> cases = {
      {"--port", "0"},          {"--port", "65536"},   {"--port", "12ab"}, {"--port"},
      {"--connect", "socket"},  {"--nosuch"},          {"-c"},             {"--json=yes"},
      {"--password-stdin", "-W"}, {"extra"},
  };
  for (const auto& arguments : cases) EXPECT_NE(parse(arguments).error, "") << arguments[0];
  EXPECT_NE(parse({}, {{"PGGATE_PORT", "port"}}).error, "");
}

}  // namespace
}  // namespace pgshell
