// pgshell as a psql user drives it, against the test server: the ways to
// name a connection (short options, a URI, the PG variables, the login name),
// -A and -t, variables and their interpolation, ON_ERROR_STOP and FILE:LINE,
// \i and \o, \c, \pset null and unaligned.
#include <pwd.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tests/integration/shell/shell_test_support.h"

namespace shelltest {
namespace {

// Runs the shell with a given argument list and environment, then checks its exit status, standard
// output and standard error. Most tests take their arguments from connectArgs, while those about
// naming the connection build their own and pass bareEnv. Several -c arguments in one run share a
// session, so later commands show what earlier ones changed. Across these tests, status 1 goes
// with a failed command and status 2 with a connection that could not be made.
void writeText(const std::string& path, const std::string& text) {
  // The stream closes on return, so the text is in the file before a shell is started on it.
  std::ofstream file(path, std::ios::binary);
  file << text;
}

// A file that cannot be opened yields an empty string, so the caller's comparison fails instead of
// this throwing.
std::string readText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class ShellPsql : public ShellTest {
 protected:
  std::string port() const { return std::to_string(env_.gatewayPort); }
  // Nothing of the caller's environment may name the connection instead.
  std::vector<EnvChange> bareEnv(std::vector<EnvChange> more = {}) const {
    // A bare name removes the variable and NAME=value sets it. The removals come first, so a case
    // can set one of the same names again through more.
    std::vector<EnvChange> env = {"PGGATE_HOST", "PGGATE_PORT", "PGHOST", "PGPORT",
                                  "PGUSER",      "PGDATABASE",  "PGPASSWORD"};
    env.insert(env.end(), more.begin(), more.end());
    return env;
  }
};

TEST_F(ShellPsql, EveryWayToNameTheConnection) {
  // With -At there is no header or row count, and a bar separates the columns, so the output is
  // exactly this one line.
  const std::string expected = env_.superuser + "|" + env_.database + "\n";
  const std::string query = "select current_user, current_database()";
  const std::string uri = "postgresql://" + env_.superuser + "@" + env_.gatewayHost + ":" + port() + "/" + env_.database;
  // The PG variables case has no connection arguments, so everything must come from the
  // environment. The last case gives PGHOST and PGPORT values that do not lead to the gateway, so
  // it passes only if the PGGATE pair wins.
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    std::vector<EnvChange> env;
  } cases[] = {
      {"short options", {"-h", env_.gatewayHost, "-p", port(), "-U", env_.superuser, "-d", env_.database}, {}},
      {"values attached", {"-h" + env_.gatewayHost, "-p" + port(), "-U" + env_.superuser, "-d" + env_.database}, {}},
      {"a URI in place", {uri}, {}},
      {"a URI after -d", {"-d", uri}, {}},
      {"database and user in place", {"-h", env_.gatewayHost, "-p", port(), env_.database, env_.superuser}, {}},
      {"the PG variables",
       {},
       {"PGHOST=" + env_.gatewayHost, "PGPORT=" + port(), "PGUSER=" + env_.superuser, "PGDATABASE=" + env_.database}},
      {"pggate's variables before the PG ones",
       {"-U", env_.superuser, "-d", env_.database},
       {"PGGATE_HOST=" + env_.gatewayHost, "PGGATE_PORT=" + port(), "PGHOST=192.0.2.1", "PGPORT=1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> arguments = c.arguments;
    // These follow the case's own arguments, so a database and user given in place must also work
    // with options after them.
    for (const char* more : {"-At", "-c"}) arguments.push_back(more);
    arguments.push_back(query);
    ShellResult r = runShell(arguments, "", bareEnv(c.env));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected) << r.err;
  }
}

TEST_F(ShellPsql, PasswordFromPgpasswordAndUserFromTheLoginName) {
  ShellResult withPassword = runShell({"-h", env_.gatewayHost, "-p", port(), "-U", env_.pwUser, "-d", env_.database,
                                       "-At", "-c", "select current_user"},
                                      "", bareEnv({"PGPASSWORD=" + env_.pwPassword}));
  EXPECT_EQ(withPassword.status, 0) << withPassword.err;
  EXPECT_EQ(withPassword.out, env_.pwUser + "\n");

  // USER unset: the login name is asked for, never "no user name given".
  const passwd* me = ::getpwuid(::geteuid());
  // Fatal, because pw_name is read through this pointer below.
  ASSERT_NE(me, nullptr);
  ShellResult login = runShell({"-h", env_.gatewayHost, "-p", port(), "-d", env_.database, "-c", "select 1"}, "",
                               bareEnv({"USER"}));
  // The outcome depends on the account running the test. If it is named like the superuser the
  // login succeeds; otherwise the quoted account name in the error proves that it was the user
  // tried.
  if (std::string(me->pw_name) == env_.superuser) {
    EXPECT_EQ(login.status, 0) << login.err;
  } else {
    EXPECT_EQ(login.status, 2);
    EXPECT_NE(login.err.find(std::string("\"") + me->pw_name + "\""), std::string::npos) << login.err;
    EXPECT_EQ(login.err.find("no user name"), std::string::npos) << login.err;
  }
}

// As in psql, variables fill in the lines of a script (a -c SQL text goes to
// the server as written); '...' in \set reads backslash escapes.
TEST_F(ShellPsql, VariablesInterpolateOutsideQuotes) {
  ShellResult r = runShell(connectArgs({"-At", "-v", "n=6"}),
                           "\\set word 'it''s a \\\\ back'\n"
                           "\\set tab pg_class\n"
                           "select :n * 7, :'word' = E'it''s a \\\\ back', ':n', 1::int from :tab limit 1;\n"
                           "\\unset n\n"
                           "select ':n' as kept;\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "42|t|:n|1\n:n\n") << r.err;
}

// A variable in a comment stays as written: filled in, a line end in its value
// would end the comment and make the rest code. Through pggate and direct.
TEST_F(ShellPsql, VariablesInCommentsStayAsWritten) {
  const std::string notes = tableName("notes"), canary = tableName("canary");
  setup({"drop table if exists " + notes + ", " + canary,
         "create table " + notes + " (id int, note text)",
         "insert into " + notes + " values (1, 'a'), (2, 'b'), (3, 'c')",
         "create table " + canary + " (v text)", "insert into " + canary + " values ('alive')"});
  const std::string select = "select count(*) from " + notes + " where id = 1 -- and note = :'v'";
  const std::string direct[] = {"--host", "127.0.0.1", "--port", std::to_string(env_.upstreamPort)};
  for (bool viaGate : {true, false}) {
    SCOPED_TRACE(viaGate ? "through pggate" : "direct");
    std::vector<std::string> args = connectArgs();
    if (!viaGate) {
      args[1] = direct[1];
      args[3] = direct[3];
    }
    for (const char* more : {"-At", "-v", "v=x\nor true --", "-v", "w=x\n; drop table CANARY; --"})
      args.push_back(more);
    std::string drop = args.back();
    drop.replace(drop.find("CANARY"), 6, canary);
    args.back() = drop;
    std::string script;
    for (const std::string& command :
         {select, "select count(*) from " + canary + " /* :'w' */ -- :w",
          "select count(*) from " + canary + " -- :w"})
      script += command + "\n;\n";
    ShellResult r = runShell(args, script);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1\n1\n1\n") << r.err;
  }
  setup({"drop table " + notes + ", " + canary});
}

TEST_F(ShellPsql, OnErrorStopEndsAScriptAndErrorsNameFileAndLine) {
  TempDir dir;
  std::string script = dir.path() + "/script.sql";
  writeText(script, "select 1 as one;\nselect nosuch\n  from nowhere;\nselect 'after' as a;\n");
  // As psql: a file read to its end exits with 0 though a statement failed.
  ShellResult goesOn = runShell(connectArgs({"-At", "-f", script}));
  EXPECT_EQ(goesOn.status, 0);
  EXPECT_EQ(goesOn.out, "1\nafter\n");
  EXPECT_NE(goesOn.err.find(script + ":3: ERROR"), std::string::npos) << goesOn.err;

  // As psql: a file stopped by ON_ERROR_STOP exits with 3, a -c command with 1.
  ShellResult stops = runShell(connectArgs({"-At", "-v", "ON_ERROR_STOP=1", "-f", script, "-c", "select 'never'"}));
  EXPECT_EQ(stops.status, 3);
  EXPECT_EQ(stops.out, "1\n") << "nothing after the failed command runs";
  ShellResult fromInput = runShell(connectArgs({"-At", "-v", "ON_ERROR_STOP=1"}), "select 1/0;\nselect 2;\n");
  EXPECT_EQ(fromInput.status, 3);
  EXPECT_EQ(fromInput.out, "");
  ShellResult fromCommand = runShell(connectArgs({"-At", "-v", "ON_ERROR_STOP=1", "-c", "select 1/0", "-c", "select 2"}));
  EXPECT_EQ(fromCommand.status, 1);
  EXPECT_EQ(fromCommand.out, "");

  // \i runs a file where it stands; its errors name it too.
  std::string outer = dir.path() + "/outer.sql";
  writeText(outer, "select 'first' as f;\n\\i " + script + "\nselect 'last' as l;\n");
  ShellResult included = runShell(connectArgs({"-At", "-f", outer}));
  EXPECT_EQ(included.out, "first\n1\nafter\nlast\n");
  EXPECT_NE(included.err.find(script + ":3: ERROR"), std::string::npos) << included.err;
  ShellResult missing = runShell(connectArgs({"-c", "\\i " + dir.path() + "/none.sql"}));
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, dir.path() + "/none.sql: No such file or directory\n");
}

TEST_F(ShellPsql, OutputToAFileAndBack) {
  TempDir dir;
  std::string file = dir.path() + "/out.txt";
  // The second \o has no argument, which closes the file and sends results back to standard
  // output.
  ShellResult r = runShell(connectArgs({"-At", "-c", "\\o " + file, "-c", "select 'to the file'", "-c", "\\o", "-c",
                                        "select 'to stdout'"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "to stdout\n");
  EXPECT_EQ(readText(file), "to the file\n");
  // The parent directories do not exist, so the file cannot be created and the command fails.
  ShellResult refused = runShell(connectArgs({"-c", "\\o " + dir.path() + "/no/such/dir/x"}));
  EXPECT_EQ(refused.status, 1);
}

// In a script a failed \\c leaves no connection (ConnectionFailuresInLibpqsWords);
// \\c - - - - then connects anew with the session's own settings.
TEST_F(ShellPsql, ReconnectAfterAFailedOneUsesTheSessionsSettings) {
  ShellResult r = runShell(connectArgs({"-At", "-c", "create temporary table mine (n int)", "-c",
                                        "\\c nosuch_database_xyz", "-c", "select count(*) from mine",
                                        "-c", "\\c - - - -", "-c", "select current_database()", "-c",
                                        "select count(*) from mine"}));
  EXPECT_EQ(r.status, 1) << "the last select fails";
  EXPECT_NE(r.err.find("\\connect: connection to server at"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("You are currently not connected to a database.\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("You are now connected to database \"" + env_.database + "\""),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("relation \"mine\" does not exist"), std::string::npos)
      << "a new session: " << r.err;
}

TEST_F(ShellPsql, PrintSettings) {
  const struct {
    std::vector<std::string> commands;
    const char* out;
  } cases[] = {
      {{"\\pset null (none)", "select null::text as n, 1 as o"},
       "Null display is \"(none)\".\n   n    | o \n--------+---\n (none) | 1\n(1 row)\n\n"},
      {{"\\pset format unaligned", "select 1 as a, 'x' as b"}, "Output format is unaligned.\na|b\n1|x\n(1 row)\n"},
      // As psql, \t with a value says nothing; alone it toggles and says so.
      {{"\\t on", "select 1 as a"}, " 1\n\n"},
      {{"\\t", "select 1 as a"}, "Tuples only is on.\n 1\n\n"},
      {{"\\x auto", "select 1 as a"}, "Expanded display is used automatically.\n a \n---\n 1\n(1 row)\n\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = connectArgs();
    for (const std::string& command : c.commands) {
      arguments.push_back("-c");
      arguments.push_back(command);
    }
    ShellResult r = runShell(arguments);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out) << c.commands[0];
  }
}

}  // namespace
}  // namespace shelltest
