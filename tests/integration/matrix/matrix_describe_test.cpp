// The describe family on every major: psql (Debian's 15, the release the
// shell suite compares with) and pgshell describe the same objects with the
// same bytes, so pgshell's catalog queries hold for each server's catalogs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/integration/matrix/matrix_support.h"
#include "tests/integration/shell/describe_cases.h"

namespace pgmatrix {
namespace {

const char* const referencePsql = "/usr/lib/postgresql/15/bin/psql";

class MatrixDescribe : public MatrixTest {
 protected:
  ProgramResult psql(const std::vector<std::string>& commands) const {
    std::vector<std::string> args = {"-X", "-h", "127.0.0.1", "-p",
                                     std::to_string(env_->upstreamPort), "-U", env_->superuser,
                                     "-d", env_->database};
    for (const std::string& c : commands) {
      args.push_back("-c");
      args.push_back(c);
    }
    return runProgram(referencePsql, args);
  }
  ProgramResult pgshell(const std::vector<std::string>& commands) const {
    std::vector<std::string> args = shellTarget();
    for (const std::string& a : {std::string("--dbname"), env_->database, std::string("--user"),
                                 env_->superuser})
      args.push_back(a);
    for (const std::string& c : commands) {
      args.push_back("-c");
      args.push_back(c);
    }
    return runProgram(PGSHELL_BIN, args);
  }
};

TEST_F(MatrixDescribe, EveryCaseGivesPsqlsBytes) {
  const std::string schema = "mx_describe";
  const std::string role = "mx_describer";
  for (const std::string& sql : describecases::fixtureSql(schema, role)) direct(sql);
  // From 17 on psql 15 misreads two catalogs itself: those cases have no reference there.
  const bool psql15Reads = server_->major() < 17;
  for (const describecases::Case& c :
       describecases::cases(schema, role, env_->database, psql15Reads)) {
    SCOPED_TRACE(c.name);
    const ProgramResult reference = psql(c.commands);
    ASSERT_EQ(reference.status == 127, false) << "psql did not run: " << reference.err;
    ASSERT_FALSE(reference.out.empty()) << reference.err;
    const ProgramResult ours = pgshell(c.commands);
    EXPECT_EQ(ours.out, reference.out);
    EXPECT_EQ(ours.err, reference.err);
    if (c.status) {
      EXPECT_EQ(ours.status, reference.status);
    }
  }
  for (const std::string& sql : describecases::cleanupSql(schema, role)) direct(sql);
}

}  // namespace
}  // namespace pgmatrix
