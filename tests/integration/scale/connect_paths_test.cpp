// The direct path connected the ways libpq connects: the password file, a
// service file, URI parameters and the environment against the test server;
// a host list whose first host is down and whose second is a standby; a
// server whose messages are German; pgbouncer in session and transaction
// mode straight in front of the server, and a role whose settings it cannot
// keep refused with the lines that fix it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/pghost.h"
#include "tests/integration/fixture/devdb_env.h"
#include "tests/integration/matrix/matrix_server.h"
#include "tests/integration/reliability/reliability_fixture.h"
#include "tests/integration/scale/scale_fixture.h"

namespace {

using pghost::Database;
using scaletest::Pgbouncer;

// Sets a variable for one test and puts the old value back at its end.
class ScopedVariable {
 public:
  // The old value is copied into old_ before setenv runs, because the pointer getenv returns may
  // no longer hold the old text once the variable changes.
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    // old_ without a value means the variable was unset, which is not the same as set to empty:
    // the first is unset again, the second gets its empty text back.
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  // Holds the caller's pointer and no copy, so the name must outlive the object; the tests here
  // pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

// A file of the test's own with the given mode, removed at the end.
class TempFile {
 public:
  TempFile(const std::string& text, mode_t mode) : path_(scaletest::tempPath("conninfo")) {
    // The unnamed stream is destroyed at the end of this statement, which writes and closes the
    // file before its mode changes and before a connection can read it. Setting the mode with
    // chmod afterwards keeps the umask from altering it.
    std::ofstream(path_) << text;
    ::chmod(path_.c_str(), mode);
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A PostgreSQLDatabase configured by a connection string, connected; the
// error text (empty when it connected) in *why.
Database connectBy(const std::string& conninfo, std::string* why) {
  // There are three places to fail: loading the runtime, parsing the string and connecting. Each
  // puts its reason in *why and answers an empty Database, which the tests see as false.
  std::string error;
  pghost::Runtime* runtime = reltest::runtime(&error);
  if (runtime == nullptr) {
    *why = error;
    return Database();
  }
  Database db = runtime->newPostgreSQLDatabase(&error);
  // An empty db has no message of its own, so the reason then comes from the call that should have
  // made it; a rejected string is explained by the object itself.
  if (!db || !db.configure(conninfo)) {
    *why = db ? db.errorMessage() : error;
    return Database();
  }
  if (!db.connect()) {
    *why = db.errorMessage();
    return Database();
  }
  // Callers reuse one string for several attempts, so success has to wipe the reason left by an
  // earlier failure.
  why->clear();
  return db;
}

// The first value of a one-row select, as text.
std::string firstValue(Database& db, const std::string& sql) {
  std::unique_ptr<pghost::RecordSet> rows = db.select(sql);
  // A failure comes back as text in place of the value, so the caller's comparison fails and
  // prints the database's message with it. Further rows are not looked at.
  if (!rows || !rows->next()) return "(no row: " + db.errorMessage() + ")";
  return rows->value(0).toString();
}

// pgshell with the arguments; its standard output and error, and exit status.
struct ShellRun {
  // Stays -1 when the shell could not be started, and is set to -1 when it did not exit by itself,
  // so a check for 0 fails in both cases.
  int status = -1;
  std::string output;
};
// The arguments become one command line for the shell behind popen, so each is wrapped in single
// quotes to keep spaces, backslashes and dollar signs as they are.
ShellRun runPgshell(const std::vector<std::string>& arguments) {
  std::string command = PGSHELL_BIN;
  for (const std::string& a : arguments) {
    command += " '";
    // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote
    // and opens them again: it's becomes 'it'\''s'.
    for (char c : a) command += c == '\'' ? std::string("'\\''") : std::string(1, c);
    command += "'";
  }
  // Standard error joins the same pipe so that tests can search messages and results in one text.
  // The empty standard input gives a prompt end-of-file instead of leaving it waiting on the
  // terminal of the test run.
  command += " 2>&1 </dev/null";
  ShellRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.output.append(buffer.data(), n);
  int status = ::pclose(pipe);
  // pclose answers a wait status, not an exit code; the code can be taken from it only after a
  // normal exit.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class ConnectPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(pgtest::loadDevDbEnv(env_, error)) << error;
    // The port is the server's own, not pggate's. The user is left out on purpose of the tests,
    // which append their own and, where needed, further keys.
    base_ = "host=127.0.0.1 port=" + std::to_string(env_.upstreamPort) + " dbname=" + env_.database;
  }
  pgtest::DevDbEnv env_;
  std::string base_;
};

TEST_F(ConnectPaths, ThePasswordFileGivesThePasswordAndItsModeIsChecked) {
  const std::string line = "127.0.0.1:" + std::to_string(env_.upstreamPort) + ":" + env_.database +
                           ":" + env_.pwUser + ":" + env_.pwPassword + "\n";
  // The entry stands after a comment line, so it is found only if that line is skipped. Mode 0600
  // is what lets the file be used at all, as the second half of the test shows.
  TempFile file("# the test role\n" + line, 0600);
  ScopedVariable passfile("PGPASSFILE", file.path());
  std::string why;
  Database db = connectBy(base_ + " user=" + env_.pwUser, &why);
  ASSERT_TRUE(db) << why;
  EXPECT_EQ(firstValue(db, "select current_user"), env_.pwUser);

  // Readable by others: not read, and the failure says why.
  ASSERT_EQ(::chmod(file.path().c_str(), 0644), 0);
  // The string and PGPASSFILE are the same as in the connection that worked, so the file's mode is
  // the one thing that can explain the refusal.
  Database refused = connectBy(base_ + " user=" + env_.pwUser, &why);
  EXPECT_FALSE(refused);
  EXPECT_NE(why.find("fe_sendauth: no password supplied"), std::string::npos) << why;
  EXPECT_NE(why.find("has group or world access"), std::string::npos) << why;
}

TEST_F(ConnectPaths, AServiceFileNamesTheConnection) {
  // Where to connect and as whom come from this file, while the password comes from the other one,
  // whose stars match whatever host, port and database the service names. The connection therefore
  // works only when both lookups work together.
  TempFile services("[conninfo_test]\nhost=127.0.0.1\nport=" + std::to_string(env_.upstreamPort) +
                        "\ndbname=" + env_.database + "\nuser=" + env_.pwUser +
                        "\napplication_name=from_service\n",
                    0600);
  TempFile passwords("*:*:*:" + env_.pwUser + ":" + env_.pwPassword + "\n", 0600);
  ScopedVariable serviceFile("PGSERVICEFILE", services.path());
  ScopedVariable passfile("PGPASSFILE", passwords.path());
  std::string why;
  Database db = connectBy("service=conninfo_test", &why);
  ASSERT_TRUE(db) << why;
  EXPECT_EQ(firstValue(db, "select current_user"), env_.pwUser);
  EXPECT_EQ(firstValue(db, "select current_setting('application_name')"), "from_service");
  // The string's own key wins over the service's.
  Database named = connectBy("service=conninfo_test application_name=own", &why);
  ASSERT_TRUE(named) << why;
  EXPECT_EQ(firstValue(named, "select current_setting('application_name')"), "own");
}

TEST_F(ConnectPaths, UriParametersAndTheEnvironmentReachTheSession) {
  // Both variables stay set until the test ends, so the URI connection further down also runs
  // under them.
  ScopedVariable appName("PGAPPNAME", "from_environment");
  ScopedVariable options("PGOPTIONS", "-c work_mem=7MB");
  std::string why;
  Database fromEnvironment = connectBy(base_ + " user=" + env_.superuser, &why);
  ASSERT_TRUE(fromEnvironment) << why;
  EXPECT_EQ(firstValue(fromEnvironment, "select current_setting('application_name')"),
            "from_environment");
  EXPECT_EQ(firstValue(fromEnvironment, "select current_setting('work_mem')"), "7MB");

  // In the URI %20 is a space and %3D an equals sign, so the options read "-c work_mem=9MB".
  // Getting 9MB and from_uri here, with 7MB and from_environment still set, shows that the URI
  // wins over the environment.
  Database fromUri = connectBy("postgresql://" + env_.superuser + "@127.0.0.1:" +
                                   std::to_string(env_.upstreamPort) + "/" + env_.database +
                                   "?application_name=from_uri&options=-c%20work_mem%3D9MB",
                               &why);
  ASSERT_TRUE(fromUri) << why;
  EXPECT_EQ(firstValue(fromUri, "select current_setting('application_name')"), "from_uri");
  EXPECT_EQ(firstValue(fromUri, "select current_setting('work_mem')"), "9MB");
}

TEST_F(ConnectPaths, AFolderHostIsTheServersUnixSocket) {
  ASSERT_FALSE(env_.socketDir.empty()) << "the fixture names the server's socket folder";
  std::string why;
  Database db = connectBy("host=" + env_.socketDir + " port=" +
                              std::to_string(env_.upstreamPort) + " dbname=" + env_.database +
                              " user=" + env_.superuser,
                          &why);
  ASSERT_TRUE(db) << why;
  // inet_server_addr() is null on a Unix-domain socket, so coalesce yields 'socket'; over TCP the
  // server's address would appear instead and fail the comparison.
  EXPECT_EQ(firstValue(db, "select coalesce(inet_server_addr()::text, 'socket')"), "socket");
}

TEST_F(ConnectPaths, ConnectTimeoutBoundsAHostThatNeverAnswers) {
  // A listener that accepts and says nothing.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The test does not call accept: the kernel completes connections into the listen queue by
  // itself. The client's connect thus succeeds, and what it waits for in vain is the first reply,
  // the wait that connect_timeout has to end.
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  // The bind above asked for port 0, so the kernel chose a free one and getsockname had to fetch
  // it.
  const std::string silent = std::to_string(ntohs(address.sin_port));
  std::string why;
  // The silent listener is the first entry and the real server the second. Without a limit the
  // attempt would hang on the first, so a working connection shows that the timeout moved it on to
  // the next host.
  Database db = connectBy("host=127.0.0.1,127.0.0.1 port=" + silent + "," +
                              std::to_string(env_.upstreamPort) + " dbname=" + env_.database +
                              " user=" + env_.superuser + " connect_timeout=2",
                          &why);
  ASSERT_TRUE(db) << why;
  EXPECT_EQ(firstValue(db, "select 1"), "1");
  ::close(listener);
}

// pgshell's -d and \c take connection strings and URIs as psql does.
TEST_F(ConnectPaths, PgshellTakesConnectionStringsInDashDAndBackslashC) {
  const std::string port = std::to_string(env_.upstreamPort);
  // The commands run in order in one pgshell, so the three selects should print from_dash_d,
  // after_c and after_c, one to a line because -A and -t leave out alignment and headings.
  ShellRun run = runPgshell(
      {"-A", "-t", "-d", "postgresql://" + env_.superuser + "@127.0.0.1:" + port + "/" + env_.database +
                             "?application_name=from_dash_d",
       "-c", "select current_setting('application_name')", "-c",
       "\\c 'host=127.0.0.1 port=" + port + " dbname=" + env_.database + " user=" + env_.superuser +
           " application_name=after_c'",
       "-c", "select current_setting('application_name')", "-c",
       "\\c " + env_.database,   // plain \c keeps the keys it had
       "-c", "select current_setting('application_name')"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("from_dash_d\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("after_c\n"), std::string::npos) << run.output;
  // find gives the first place of the text and rfind the last. They are equal when it was printed
  // once, so a greater rfind means that the select after the plain \c printed it a second time.
  EXPECT_EQ(run.output.rfind("after_c\n") > run.output.find("after_c\n"), true)
      << "the second \\c keeps application_name: " << run.output;
  // Unquoted, the words are several arguments: refused with the form that works.
  ShellRun unquoted = runPgshell({"-d", base_ + " user=" + env_.superuser, "-c",
                                  "\\c host=127.0.0.1 port=" + port});
  EXPECT_NE(unquoted.output.find("usage: \\c 'CONNECTION-STRING' (one quoted argument)"),
            std::string::npos)
      << unquoted.output;
  // pgshell names itself when the string does not.
  ShellRun named = runPgshell({"-A", "-t", "-d", base_ + " user=" + env_.superuser, "-c",
                               "select current_setting('application_name')"});
  EXPECT_EQ(named.status, 0) << named.output;
  EXPECT_NE(named.output.find("pgshell"), std::string::npos) << named.output;
}

// OpenPostgreSQLDatabase takes the same keys beside its five arguments.
TEST_F(ConnectPaths, TheGlobalMethodTakesKeysBesideItsArguments) {
  std::string error;
  pghost::Runtime* runtime = reltest::runtime(&error);
  ASSERT_NE(runtime, nullptr) << error;
  // The port key replaces the port argument: its list pairs port 1 with the first host and the
  // server's port with the second, so the open succeeds by passing over the first entry.
  Database db = runtime->openPostgreSQLDatabase(
      "127.0.0.1,127.0.0.1", env_.upstreamPort, env_.database, env_.superuser, "", &error,
      {{"port", "1," + std::to_string(env_.upstreamPort)}, {"application_name", "by_method"}});
  ASSERT_TRUE(db) << error;
  EXPECT_EQ(firstValue(db, "select current_setting('application_name')"), "by_method");
  // Unlike port, dbname is not accepted as an extra key beside the argument: the handle comes back
  // empty and the error names the key.
  EXPECT_FALSE(runtime->openPostgreSQLDatabase("127.0.0.1", env_.upstreamPort, env_.database,
                                               env_.superuser, "", &error, {{"dbname", "x"}}));
  EXPECT_EQ(error, "invalid connection option \"dbname\"");
}

// A saved data source keeps its keys beside the dialog's five fields.
TEST_F(ConnectPaths, ASavedDataSourceCarriesItsKeys) {
  std::string error;
  pghost::Runtime* runtime = reltest::runtime(&error);
  ASSERT_NE(runtime, nullptr) << error;
  char folder[] = "/tmp/conninfo_sources_XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  // The runtime is one object for the whole process, so this folder would stay in force for later
  // tests if it were not set back before the folder is deleted.
  runtime->setDataSourceFolder(folder);
  // The answers must be in place before the dialog is opened, since it takes them instead of
  // asking a user. Their order is host, port, database, user and password.
  runtime->setDialogAnswers({"127.0.0.1", std::to_string(env_.upstreamPort), env_.database,
                             env_.superuser, ""});
  pghost::DataSourceResult added = runtime->newDataSourceDialog();
  ASSERT_TRUE(added.added) << added.error;
  ASSERT_TRUE(runtime->setDataSourceSettings(
      added.name, {{"application_name", "from_the_store"}, {"target_session_attrs", "read-write"}},
      &error))
      << error;
  EXPECT_EQ(runtime->dataSourceSettings(added.name),
            (std::vector<std::pair<std::string, std::string>>{
                {"application_name", "from_the_store"}, {"target_session_attrs", "read-write"}}));
  // A password is refused as a saved key. The open that follows still gets application_name from
  // the store, so the refused call left the earlier settings alone.
  EXPECT_FALSE(runtime->setDataSourceSettings(added.name, {{"password", "x"}}, &error));
  Database db = runtime->openDataSource(added.name, &error);
  ASSERT_TRUE(db) << error;
  EXPECT_EQ(firstValue(db, "select current_setting('application_name')"), "from_the_store");
  // A key the server cannot serve makes the open fail with the server's reason.
  ASSERT_TRUE(runtime->setDataSourceSettings(added.name, {{"target_session_attrs", "standby"}}, &error));
  // Saving the key succeeded although this server is a primary: the demand for a standby is tested
  // against the server when the source is opened, not when it is stored.
  EXPECT_FALSE(runtime->openDataSource(added.name, &error));
  EXPECT_NE(error.find("server is not in hot standby mode"), std::string::npos) << error;
  runtime->setDataSourceFolder("");
  std::system((std::string("rm -rf ") + folder).c_str());
}

// ---- a primary and its standby -------------------------------------------------------------

class HostListOnAPair : public ::testing::Test {
 protected:
  // Runs once before the tests of this class, which share the one pair. The outcome is kept in
  // started_ and startError_ so that SetUp can fail every test with the real reason.
  static void SetUpTestSuite() {
    pair_ = new scaletest::ReplicaPair;
    std::string error;
    started_ = pair_->start(&error);
    startError_ = error;
  }
  static void TearDownTestSuite() {
    delete pair_;
    pair_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(started_) << startError_; }
  // A port on 127.0.0.1 where nothing listens.
  static std::string downPort() {
    // Binding to port 0 gets a number that was free a moment ago, and closing the socket without
    // having listened leaves nobody there, so a connection to it is refused. Calls may give
    // different numbers.
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(s);
    return std::to_string(ntohs(address.sin_port));
  }
  // The order is fixed: the down port, then the standby, then the primary. With ports 40001, 40002
  // and 40003 the string has port=40001,40002,40003, matched one to one with the three hosts.
  std::string list(const std::string& attrs) {
    return "host=127.0.0.1,127.0.0.1,127.0.0.1 port=" + downPort() + "," +
           std::to_string(pair_->standbyPort()) + "," + std::to_string(pair_->primaryPort()) +
           " dbname=" + pair_->database() + " user=" + pair_->superuser() +
           " target_session_attrs=" + attrs;
  }
  static scaletest::ReplicaPair* pair_;
  static bool started_;
  static std::string startError_;
};
scaletest::ReplicaPair* HostListOnAPair::pair_ = nullptr;
bool HostListOnAPair::started_ = false;
std::string HostListOnAPair::startError_;

TEST_F(HostListOnAPair, TargetSessionAttrsLandOnTheRightServer) {
  struct Case {
    const char* attrs;
    bool primary;
  };
  // The flag says whether the primary is expected. The standby comes before it in the list, so
  // any, read-only, standby and prefer-standby stop there, while read-write and primary must pass
  // over it and go on to the last entry.
  const Case cases[] = {{"read-write", true}, {"primary", true},        {"any", false},
                        {"read-only", false}, {"standby", false},       {"prefer-standby", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attrs);
    std::string why;
    Database db = connectBy(list(c.attrs), &why);
    ASSERT_TRUE(db) << why;
    // Both servers have the same address, so the port tells which one answered. The recovery check
    // below confirms it from the server's state: a standby is in recovery, a primary is not.
    EXPECT_EQ(firstValue(db, "select inet_server_port()"),
              std::to_string(c.primary ? pair_->primaryPort() : pair_->standbyPort()));
    EXPECT_EQ(firstValue(db, "select pg_is_in_recovery()"), c.primary ? "false" : "true");
  }
  // The writes a read-write connection was chosen for go through.
  std::string why;
  Database writer = connectBy(list("read-write"), &why);
  ASSERT_TRUE(writer) << why;
  EXPECT_TRUE(writer.execute("create table if not exists conninfo_writes (n int)")) << writer.errorMessage();
  EXPECT_TRUE(writer.execute("insert into conninfo_writes values (1)")) << writer.errorMessage();
}

TEST_F(HostListOnAPair, NoServerThatServesNamesEveryHostTried) {
  // Kept in a variable because the expected message must name the same port as the string, and a
  // second call could give another one.
  const std::string down = downPort();
  std::string why;
  Database db = connectBy("host=127.0.0.1,127.0.0.1 port=" + down + "," +
                              std::to_string(pair_->primaryPort()) + " dbname=" + pair_->database() +
                              " user=" + pair_->superuser() + " target_session_attrs=standby",
                          &why);
  EXPECT_FALSE(db);
  // The whole text is compared: one line for each host, in the order tried and ended by a newline.
  // The first host could not be reached; the second was reached and turned down for its role, and
  // the text keeps those reasons apart.
  EXPECT_EQ(why, "connection to server at \"127.0.0.1\", port " + down +
                     " failed: Invalid port or host\nconnection to server at \"127.0.0.1\", port " +
                     std::to_string(pair_->primaryPort()) +
                     " failed: server is not in hot standby mode\n");
}

// ---- German messages -----------------------------------------------------------------------

TEST(GermanServer, IsReachedDirectlyWhateverLanguageItRefuses1_0In) {
  pgmatrix::MatrixServer server;
  std::string error;
  // The language is set in the server's configuration, so it also holds for refusals sent before a
  // session exists. That needs a server of the test's own, as the shared one keeps its language.
  ASSERT_TRUE(server.start(15, PGGATE_BIN, error, "PGDEV_SERVER_CONF=\"lc_messages = 'de_DE.UTF-8'\""))
      << error;
  const pgtest::DevDbEnv& env = server.env();
  // Its refusals are German: a wrong password says so in its words.
  std::string why;
  const std::string target = "host=127.0.0.1 port=" + std::to_string(env.upstreamPort) +
                             " dbname=" + env.database;
  Database wrong = connectBy(target + " user=" + env.pwUser + " password=wrong", &why);
  EXPECT_FALSE(wrong);
  // This proves that the server really answers in German; without it the successful connection
  // below would say nothing about the language.
  EXPECT_NE(why.find("Passwort-Authentifizierung"), std::string::npos) << why;
  // The plugin starts with 1.0, which the server refuses in German, and goes on with 3.0.
  Database db = connectBy(target + " user=" + env.pwUser + " password=" + env.pwPassword, &why);
  ASSERT_TRUE(db) << why;
  EXPECT_EQ(firstValue(db, "select current_setting('lc_messages')"), "de_DE.UTF-8");
  db.close();
  EXPECT_TRUE(server.stop());
}

// ---- pgbouncer straight in front of the server ---------------------------------------------

struct ModeCase {
  Pgbouncer::Mode mode;
  const char* name;
};
// googletest finds this function through the argument's type and prints the mode's name for a
// parameter, where it would otherwise dump the struct's bytes.
void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

class StraightAtPgbouncer : public ::testing::TestWithParam<ModeCase> {
 protected:
  // Two roles are made: role_ with the settings the plugin needs behind a pooler, and bare_
  // without them for the refusal test. They and the table exist before pgbouncer starts, which is
  // given the list of users.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(pgtest::loadDevDbEnv(env_, error)) << error;
    direct_ = reltest::connectDirect(env_.upstream, &error);
    ASSERT_NE(direct_, nullptr) << error;
    role_ = reltest::uniqueName(std::string("bounced_") + GetParam().name);
    bare_ = role_ + "_bare";
    table_ = reltest::uniqueName(std::string("bounced_rows_") + GetParam().name);
    ASSERT_TRUE(scaletest::createPooledRole(direct_.get(), role_, &error)) << error;
    ASSERT_TRUE(reltest::pq(direct_.get(), "drop role if exists " + bare_ + "; create role " + bare_ + " login").ok);
    ASSERT_TRUE(reltest::pq(direct_.get(), "create table " + table_ +
                                               " (id int primary key, name text, day date)").ok);
    ASSERT_TRUE(reltest::pq(direct_.get(), "insert into " + table_ + " values (1, 'one', '2024-02-29')").ok);
    // The table belongs to the user of the direct connection, so without this grant the pooled
    // role could neither read nor change it.
    ASSERT_TRUE(reltest::pq(direct_.get(), "grant all on " + table_ + " to " + role_).ok);
    ASSERT_TRUE(bouncer_.start(env_.upstreamPort, GetParam().mode, 2, 50,
                               {role_, bare_, env_.superuser}, &error))
        << error;
  }
  // pgbouncer stops first, so that its server sessions do not hold on to what is dropped. The
  // table goes before the roles because a role that still has privileges on a table cannot be
  // dropped. This also runs when SetUp failed halfway, hence the test of direct_ and the "if
  // exists".
  void TearDown() override {
    bouncer_.stop();
    if (direct_) {
      reltest::pq(direct_.get(), "drop table if exists " + table_);
      reltest::pq(direct_.get(), "drop role if exists " + role_);
      reltest::pq(direct_.get(), "drop role if exists " + bare_);
    }
  }
  std::string at(const std::string& user) {
    return "host=127.0.0.1 port=" + std::to_string(bouncer_.port()) + " dbname=" + env_.database +
           " user=" + user;
  }

  pgtest::DevDbEnv env_;
  reltest::PqConn direct_;
  std::string role_, bare_, table_;
  Pgbouncer bouncer_;
};

TEST_P(StraightAtPgbouncer, TypedSelectsInsertAndEdit) {
  std::string why;
  Database db = connectBy(at(role_), &why);
  ASSERT_TRUE(db) << why;
  // One column for each kind of value, so that the typed readers below are tried on what arrives
  // through the pooler; the doubled quote in 'it''s' is SQL for a single one.
  std::unique_ptr<pghost::RecordSet> rows = db.select(
      "select 42::int4, date '2024-02-29', 'it''s'::text, true, '\\x00ff'::bytea::text");
  ASSERT_TRUE(rows && rows->next()) << db.errorMessage();
  EXPECT_EQ(rows->value(0).integer(), 42);
  EXPECT_EQ(rows->value(1).date(), (pghost::Date{2024, 2, 29}));
  EXPECT_EQ(rows->value(2).bytes(), "it's");
  EXPECT_EQ(rows->value(3).boolean(), true);
  rows.reset();
  ASSERT_TRUE(db.insertRecord(table_, {{"id", "2"}, {"name", "two"}, {"day", "2024-03-01"}}))
      << db.errorMessage();
  std::unique_ptr<pghost::RecordSet> edit = db.select("select id, name from " + table_ + " where id = 1");
  ASSERT_TRUE(edit && edit->next()) << db.errorMessage();
  // Columns count from 0, as in value(0), so 1 is name in "select id, name" and the id stays as it
  // was.
  ASSERT_TRUE(edit->updateRow({{1, std::string("uno")}}));
  EXPECT_EQ(db.errorCode(), 0) << db.errorMessage();
  // Other sessions see committed rows only, so the commit has to come before the direct connection
  // reads the table.
  ASSERT_TRUE(db.execute("commit")) << db.errorMessage();
  edit.reset();
  // Read over libpq without pgbouncer or the plugin, so the rows show what the server stored and
  // not what the plugin reports.
  reltest::PqOutcome stored = reltest::pq(direct_.get(), "select id, name, day from " + table_ + " order by id");
  ASSERT_TRUE(stored.ok) << stored.error;
  ASSERT_EQ(stored.rows.size(), 2u);
  EXPECT_EQ(stored.rows[0][1], "uno");
  EXPECT_EQ(stored.rows[1][1], "two");
  EXPECT_EQ(stored.rows[1][2], "2024-03-01");

  // pgshell straight at the pooler, as a user types it.
  ShellRun run = runPgshell({"-h", "127.0.0.1", "-p", std::to_string(bouncer_.port()), "-U", role_,
                             "-d", env_.database, "-c", "select id, name from " + table_ + " order by id",
                             "-c", "\\edit 1 name=dos", "-c",
                             "\\insert " + table_ + " id:integer=3 name:text=tres", "-c", "commit"});
  EXPECT_EQ(run.status, 0) << run.output;
  stored = reltest::pq(direct_.get(), "select name from " + table_ + " order by id");
  ASSERT_TRUE(stored.ok) << stored.error;
  // Stops the test before the lines below index rows that might not be there.
  ASSERT_EQ(stored.rows.size(), 3u) << run.output;
  // The edit named row 1 and the change is expected at id 2, the second row of the ordered select,
  // so pgshell counts result rows from 0 as well.
  EXPECT_EQ(stored.rows[1][0], "dos") << run.output;
  EXPECT_EQ(stored.rows[2][0], "tres") << run.output;
}

TEST_P(StraightAtPgbouncer, ARoleWithoutTheSettingsIsRefusedWithTheLinesThatFixIt) {
  std::string why;
  Database db = connectBy(at(bare_), &why);
  EXPECT_FALSE(db);
  EXPECT_NE(why.find("a pooler is in front of the server"), std::string::npos) << why;
  // The role's name must appear quoted in the statement, so that the advice fits this very role
  // and can be run as it stands.
  EXPECT_NE(why.find("ALTER ROLE \"" + bare_ + "\" SET bytea_output = 'escape'"), std::string::npos)
      << why;
}

// Runs both tests once in each mode. The last argument turns the case's name into the test's
// suffix, as in TypedSelectsInsertAndEdit/session, so a failure shows its mode.
INSTANTIATE_TEST_SUITE_P(Modes, StraightAtPgbouncer,
                         ::testing::Values(ModeCase{Pgbouncer::Mode::Session, "session"},
                                           ModeCase{Pgbouncer::Mode::Transaction, "transaction"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
