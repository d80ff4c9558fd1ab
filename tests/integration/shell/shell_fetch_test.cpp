// FETCH_COUNT in pgshell beside psql: a select goes by a cursor and is
// written a batch at a time, each aligned batch sized by its own rows, the
// header once and the row count at the end; an error in a later batch comes
// after the batches written, and ends the transaction the cursor opened
// (or aborts the one open); the same bytes on standard output and error as
// psql's, on both paths. A result many times larger than a memory limit
// set here is exported with a peak under it.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/integration/shell/shell_test_support.h"

namespace shelltest {
namespace {

class ShellFetch : public ShellTest {
 protected:
  // psql as the fixture's superuser on the server itself.
  std::vector<std::string> psqlArgs(const std::vector<std::string>& more) const {
    std::vector<std::string> args = {"-X", "-h", "127.0.0.1", "-p", std::to_string(env_.upstreamPort),
                                     "-U", env_.superuser, "-d", env_.database};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  // The same commands through psql and pgshell: their outputs and statuses.
  void expectAsPsql(const std::vector<std::string>& options, const std::vector<std::string>& commands) {
    std::vector<std::string> args = options;
    for (const std::string& c : commands) args.insert(args.end(), {"-c", c});
    ShellResult psql = runProgram(env_.binDir + "/psql", psqlArgs(args));
    std::vector<std::string> shellArgs = {"-X"};
    shellArgs.insert(shellArgs.end(), args.begin(), args.end());
    ShellResult shell = runShell(connectArgs(shellArgs));
    EXPECT_EQ(shell.out, psql.out);
    EXPECT_EQ(shell.err, psql.err);
    EXPECT_EQ(shell.status, psql.status);
  }
};

// Widths that differ from batch to batch, a value of two lines, NULL.
const char widening[] =
    "select n, repeat('w', n) as wide, case when n = 4 then null else n * 1000 end as num, "
    "case when n = 2 then E'two\\nlines' else 'x' end as lines from generate_series(1, 7) n";

TEST_F(ShellFetch, BatchesAreWrittenAsPsqlWritesThem) {
  const struct {
    const char* what;
    std::vector<std::string> options;
    const char* sql;
  } cases[] = {
      {"aligned, a short last batch", {"-v", "FETCH_COUNT=3"}, widening},
      {"aligned, an empty last batch", {"-v", "FETCH_COUNT=7"}, widening},
      {"aligned, one batch", {"-v", "FETCH_COUNT=100"}, widening},
      {"aligned, no rows", {"-v", "FETCH_COUNT=3"}, "select 1 as a where false"},
      {"tuples only", {"-t", "-v", "FETCH_COUNT=3"}, widening},
      {"unaligned", {"-A", "-v", "FETCH_COUNT=2"}, widening},
      {"unaligned tuples only", {"-At", "-v", "FETCH_COUNT=7"}, widening},
      {"csv", {"--csv", "-v", "FETCH_COUNT=2"}, widening},
      {"expanded", {"-v", "FETCH_COUNT=3", "-c", "\\x"}, widening},
      {"values, in parentheses after a comment",
       {"-v", "FETCH_COUNT=1"},
       "/* c */ ((values (1, 'one'), (22, 'twenty-two')))"},
      {"no select: whole", {"-v", "FETCH_COUNT=1"}, "show server_encoding"},
      {"off", {"-v", "FETCH_COUNT=0"}, widening},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expectAsPsql(c.options, {c.sql});
  }
}

TEST_F(ShellFetch, ErrorsComeWhereAndAsPsqlsDo) {
  const std::string table = tableName("fetched");
  const std::string noisy = tableName("noisy");
  setup({"create table " + table + " (id int)",
         "create function " + noisy + "(n int) returns int language plpgsql as "
         "$$ begin raise notice 'row %', n; return n; end $$"});
  // n = 5 fails in the third batch of two.
  const std::string failing = "select n, 10 / (5 - n) as q from generate_series(1, 9) n";
  const struct {
    const char* what;
    std::vector<std::string> options;
    std::vector<std::string> commands;
  } cases[] = {
      {"in a later batch, then the session goes on with no transaction open",
       {"-v", "FETCH_COUNT=2"},
       {failing, "commit", "select 'after'"}},
      {"in a later batch, unaligned", {"-A", "-v", "FETCH_COUNT=2"}, {failing}},
      {"in a later batch, csv", {"--csv", "-v", "FETCH_COUNT=2"}, {failing}},
      {"in the first batch", {"-v", "FETCH_COUNT=100"}, {failing, "select 'after'"}},
      {"when the cursor is declared: the position as psql shows it",
       {"-v", "FETCH_COUNT=2"},
       {"select no_such_column from " + table}},
      {"inside the user's transaction, which the error aborts",
       {"-v", "FETCH_COUNT=2"},
       {"begin", "insert into " + table + " values (1)", failing, "select 'refused'", "rollback",
        "select count(*) from " + table}},
      {"the walk's own transaction commits what the select did",
       {"-v", "FETCH_COUNT=1"},
       {"select n from generate_series(1, 3) n where pg_catalog.txid_current() > 0",
        "select count(*) from " + table}},
      {"the notices of every batch",
       {"-v", "FETCH_COUNT=2"},
       {"select " + noisy + "(n) from generate_series(1, 5) n"}},
      {"ON_ERROR_STOP stops at a later batch's error",
       {"-v", "FETCH_COUNT=2", "-v", "ON_ERROR_STOP=1"},
       {failing, "select 'not reached'"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expectAsPsql(c.options, c.commands);
  }
}

// Runs pgshell with its output to /dev/null and answers its peak resident
// size in kB (-1 when it failed).
long shellPeakKb(const std::vector<std::string>& arguments) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    std::vector<char*> argv;
    static std::string program = PGSHELL_BIN;
    argv.push_back(program.data());
    std::vector<std::string> copy = arguments;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    FILE* sink = std::fopen("/dev/null", "w");
    if (sink != nullptr) ::dup2(::fileno(sink), 1);
    // Under the address sanitizer freed blocks wait in its quarantine (256 MB
    // by default) and count as resident: keep it small so the peak measures pgshell.
    const char* options = std::getenv("ASAN_OPTIONS");
    const std::string asan = std::string(options != nullptr ? options : "") + ":quarantine_size_mb=4";
    ::setenv("ASAN_OPTIONS", asan.c_str(), 1);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child) return -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss;
}

TEST_F(ShellFetch, AnExportFarLargerThanTheLimitStaysUnderIt) {
  // What the export may add to the peak of the same export of 1,000 rows
  // (the program, its libraries and, under a sanitizer, its shadow).
  constexpr long limitKb = 32 * 1024;
  auto peakOf = [&](int rows) {
    const std::string sql = "select n, n * 2, repeat('e', 200), now()::date from generate_series(1, " +
                            std::to_string(rows) + ") n";
    return shellPeakKb(connectArgs({"-X", "--csv", "-v", "FETCH_COUNT=10000", "-c", sql}));
  };
  const long small = peakOf(1000);
  const long large = peakOf(1000000);  // about 250 MB of CSV
  std::printf("pgshell's peak: %ld kB for 1,000 rows, %ld kB for 1,000,000\n", small, large);
  ASSERT_GT(small, 0) << "pgshell failed";
  ASSERT_GT(large, 0) << "pgshell failed";
  EXPECT_LT(large - small, limitKb);
}

}  // namespace
}  // namespace shelltest
