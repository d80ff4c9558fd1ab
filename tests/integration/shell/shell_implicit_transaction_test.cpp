// One text of several statements is one query, so one implicit transaction:
// when a later statement fails, the earlier ones are rolled back. pgshell's
// -c and \exec keep that on both paths; the rows each leaves in the table are
// compared with what psql -c leaves there.
#include <string>
#include <vector>

#include "tests/integration/shell/shell_test_support.h"

namespace shelltest {
namespace {

class ShellImplicitTransaction : public ShellTest {
 protected:
  std::vector<std::string> psqlArgs(std::vector<std::string> more) const {
    std::vector<std::string> args = {"-X", "-h", "127.0.0.1", "-p",
                                     std::to_string(env_.upstreamPort), "-U", env_.superuser,
                                     "-d", env_.database};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  std::string psqlValue(const std::string& sql) {
    return runProgram(env_.binDir + "/psql", psqlArgs({"-At", "-c", sql})).out;
  }
};

TEST_F(ShellImplicitTransaction, ALaterFailureRollsBackTheEarlierStatementsAsInPsql) {
  const std::string t = tableName("implicit_tx");
  ASSERT_EQ(runProgram(env_.binDir + "/psql", psqlArgs({"-c", "create table " + t + " (i int)"}))
                .status,
            0);
  const std::string insert = "insert into " + t + " values ";
  const std::string texts[] = {
      insert + "(1); " + insert + "(2); select 1/0",
      insert + "(1); select 1/0; " + insert + "(3)",
      "select 1; " + insert + "(1); select 1/0",
      insert + "(1) returning i; select 1/0",
      "update " + t + " set i = i; " + insert + "(1); select 1/0",
      insert + "(1); " + insert + "(2)",  // no failure: both stay
  };
  struct Way {
    const char* name;
    std::string prefix;  // before the text in pgshell's -c
  } ways[] = {{"-c", ""}, {"\\exec", "\\exec "}};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    ASSERT_EQ(psqlValue("delete from " + t).rfind("DELETE", 0), 0u);
    runProgram(env_.binDir + "/psql", psqlArgs({"-c", text}));
    const std::string psqlLeft = psqlValue("select count(*) from " + t);
    ASSERT_FALSE(psqlLeft.empty());
    for (const Way& way : ways) {
      SCOPED_TRACE(way.name);
      psqlValue("delete from " + t);
      runShell(connectArgs({"-X", "-c", way.prefix + text}));
      EXPECT_EQ(psqlValue("select count(*) from " + t), psqlLeft);
    }
  }
  psqlValue("drop table " + t);
}

}  // namespace
}  // namespace shelltest
