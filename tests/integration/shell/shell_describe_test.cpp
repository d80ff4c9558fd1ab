// The describe family beside psql (-X) on the same database: lists, a
// relation's description, patterns, definitions and the session facts give
// psql's bytes on standard output and standard error and its exit status.
#include <unistd.h>

#include "tests/integration/shell/describe_cases.h"
#include "tests/integration/shell/shell_test_support.h"

namespace shelltest {
namespace {

class ShellDescribe : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    schema_ = tableName("describe");
    role_ = tableName("describer");
    // psql's status after several -c texts is the last one's: stop at the
    // first failing statement so a broken fixture cannot pass unseen.
    std::vector<std::string> fixture = {"\\set ON_ERROR_STOP on"};
    for (const std::string& sql : describecases::fixtureSql(schema_, role_)) fixture.push_back(sql);
    ShellResult made = psql(fixture);
    ASSERT_EQ(made.status, 0) << made.err;
  }
  void TearDown() override { psql(describecases::cleanupSql(schema_, role_)); }

  // psql straight to the server, as the reference.
  ShellResult psql(const std::vector<std::string>& commands) const {
    std::vector<std::string> args = {"-X", "-h", "127.0.0.1", "-p", std::to_string(env_.upstreamPort),
                                     "-U", env_.superuser, "-d", env_.database};
    for (const std::string& c : commands) {
      args.push_back("-c");
      args.push_back(c);
    }
    return runProgram(env_.binDir + "/psql", args, "", {"PGOPTIONS", "PSQLRC", "LC_ALL=C.UTF-8"});
  }
  ShellResult pgshell(const std::vector<std::string>& commands) const {
    std::vector<std::string> args = connectArgs();
    for (const std::string& c : commands) {
      args.push_back("-c");
      args.push_back(c);
    }
    return runShell(args);
  }

  std::string schema_;
  std::string role_;
};

TEST_F(ShellDescribe, EveryCaseGivesPsqlsBytesAndStatus) {
  for (const describecases::Case& c : describecases::cases(schema_, role_, env_.database)) {
    SCOPED_TRACE(c.name);
    ShellResult reference = psql(c.commands);
    ASSERT_NE(reference.status, 127) << "psql did not run: " << reference.err;
    ASSERT_NE(reference.status, 2) << reference.err;
    ASSERT_FALSE(reference.out.empty()) << reference.err;
    ShellResult ours = pgshell(c.commands);
    EXPECT_EQ(ours.out, reference.out);
    EXPECT_EQ(ours.err, reference.err);
    if (c.status) {
      EXPECT_EQ(ours.status, reference.status);
    }
  }
}

// \conninfo names where each program connected: pgshell's host and port are
// pggate's on that path, so psql's line is compared with them put in.
TEST_F(ShellDescribe, ConninfoInPsqlsWords) {
  ShellResult reference = psql({"\\conninfo"});
  ASSERT_EQ(reference.status, 0) << reference.err;
  std::string expected = reference.out;
  const std::string port = "at port \"" + std::to_string(env_.upstreamPort) + "\"";
  ASSERT_NE(expected.find(port), std::string::npos) << expected;
  expected.replace(expected.find(port), port.size(),
                   "at port \"" + std::to_string(env_.gatewayPort) + "\"");
  const std::string host = "on host \"127.0.0.1\"";
  ASSERT_NE(expected.find(host), std::string::npos) << expected;
  expected.replace(expected.find(host), host.size(), "on host \"" + env_.gatewayHost + "\"");
  ShellResult ours = pgshell({"\\conninfo"});
  EXPECT_EQ(ours.out, expected);
  EXPECT_EQ(ours.err, "");
}

// A pattern pgshell cannot read, and a catalog query the server refuses,
// come back as errors and leave the session usable.
TEST_F(ShellDescribe, UnreadablePatternsFailAndTheSessionGoesOn) {
  const std::vector<std::string> commands = {"\\dt a.b.c.d", "\\d other_db.public.t",
                                             "select 1 as after"};
  ShellResult reference = psql(commands);
  ShellResult ours = pgshell(commands);
  EXPECT_EQ(ours.out, reference.out);
  EXPECT_EQ(ours.err, reference.err);
}

}  // namespace
}  // namespace shelltest
