// Connection settings of a new PostgreSQLDatabase: the environment first, then
// a connection string, then the program's own calls; unreadable strings are
// refused and change nothing. Also where the runtime looks for the plugin.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "host/pghost.h"

namespace pghost {
namespace {

// The environment calls of both systems; an empty value unsets on Windows.
void setVariable(const char* name, const char* value) {
#if defined(_WIN32)
  ::_putenv_s(name, value);
#else
  ::setenv(name, value, 1);
#endif
}
// On Windows an empty value removes the variable, so both branches leave the name undefined, not
// defined and empty.
void unsetVariable(const char* name) {
#if defined(_WIN32)
  ::_putenv_s(name, "");
#else
  ::unsetenv(name);
#endif
}

// Holds each variable that the tests below set, plus others that could reach a new object from the
// machine's own environment. A test that sets a further variable needs its name added here, or the
// value stays set for later tests in the same process.
const char* const settingVariables[] = {
    "PGGATE_HOST", "PGGATE_PORT", "PGHOST",        "PGPORT",    "PGDATABASE",      "PGUSER",
    "PGPASSWORD",  "PGPLUGIN_PATH", "PGSSLMODE",   "PGAPPNAME", "PGCONNECT_TIMEOUT", "PGOPTIONS",
    "PGSSLROOTCERT", "PGCHANNELBINDING", "PGTARGETSESSIONATTRS", "PGSERVICE", "PGSERVICEFILE",
    "PGSYSCONFDIR", "PGPASSFILE"};

// Each test starts from a cleared environment and a loaded runtime. A test sets its variables
// first and then calls fresh(), so that the new object starts from them. TearDown clears the
// variables again but doesn't bring back values they had before the run.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : settingVariables) unsetVariable(name);
    std::string error;
    runtime = Runtime::load(PGPLUGIN_FILE, &error);
    ASSERT_NE(runtime, nullptr) << error;
  }
  void TearDown() override {
    for (const char* name : settingVariables) unsetVariable(name);
  }
  // Uses EXPECT and not ASSERT because it returns a value; when creation fails, the caller gets
  // the empty handle.
  Database fresh() {
    std::string error;
    Database db = runtime->newPostgreSQLDatabase(&error);
    EXPECT_TRUE(db) << error;
    return db;
  }
  Runtime* runtime = nullptr;
};

TEST_F(Settings, WithoutEnvironmentTheObjectKeepsItsDefaults) {
  Database db = fresh();
  EXPECT_EQ(db.host(), "");
  EXPECT_EQ(db.port(), 5432);
  EXPECT_EQ(db.databaseName(), "");
}

TEST_F(Settings, EnvironmentFirstTheGatewayBeforeTheServer) {
  setVariable("PGHOST", "server.example");
  setVariable("PGPORT", "6000");
  setVariable("PGDATABASE", "shop");
  setVariable("PGUSER", "clerk");
  Database db = fresh();
  EXPECT_EQ(db.host(), "server.example");
  EXPECT_EQ(db.port(), 6000);
  EXPECT_EQ(db.databaseName(), "shop");
  EXPECT_EQ(db.userName(), "clerk");

  setVariable("PGGATE_HOST", "127.0.0.1");
  setVariable("PGGATE_PORT", "7000");
  db = fresh();
  EXPECT_EQ(db.host(), "127.0.0.1");
  EXPECT_EQ(db.port(), 7000);

  setVariable("PGGATE_PORT", "not a port");   // ignored, PGPORT is not the fallback then either
  EXPECT_EQ(fresh().port(), 5432);
}

TEST_F(Settings, ConnectionStringThenTheProgramsCallsOverride) {
  setVariable("PGDATABASE", "fromenv");
  Database db = fresh();
  // After C++ has read the literal, the parser sees user='o\'brien', where the backslash keeps the
  // quote from ending the value. The spaces around the equals sign after port are allowed as well.
  ASSERT_TRUE(db.configure("host=db.local port = 5555 user='o\\'brien' password='a b\\\\c'"));
  EXPECT_EQ(db.host(), "db.local");
  EXPECT_EQ(db.port(), 5555);
  EXPECT_EQ(db.userName(), "o'brien");
  EXPECT_EQ(db.databaseName(), "fromenv");   // not in the string: the environment's stays
  db.setHost("127.0.0.1");
  EXPECT_EQ(db.host(), "127.0.0.1");
  EXPECT_EQ(db.error().code, 0);
}

TEST_F(Settings, EveryOtherKeyFromTheEnvironmentThenTheString) {
  const std::pair<const char*, const char*> variables[] = {
      {"PGSSLMODE", "sslmode"},           {"PGAPPNAME", "application_name"},
      {"PGCONNECT_TIMEOUT", "connect_timeout"}, {"PGOPTIONS", "options"},
      {"PGSSLROOTCERT", "sslrootcert"},   {"PGCHANNELBINDING", "channel_binding"},
      {"PGTARGETSESSIONATTRS", "target_session_attrs"},
  };
  // All the variables get the same text, even the one for connect_timeout, which would normally be
  // a number. A new object therefore has to keep these settings as plain text without checking
  // them.
  for (const auto& [variable, key] : variables) setVariable(variable, "from-env");
  Database db = fresh();
  for (const auto& [variable, key] : variables) EXPECT_EQ(db.setting(key), "from-env") << variable;

  ASSERT_TRUE(db.configure("sslmode=verify-full application_name='my app'"));
  EXPECT_EQ(db.setting("sslmode"), "verify-full");
  EXPECT_EQ(db.setting("application_name"), "my app");
  EXPECT_EQ(db.setting("options"), "from-env") << "a key the string leaves out stays";
  // The same object is configured a second time, now from a URI with two hosts. Hosts and ports
  // become comma-separated lists in matching order, "h,k" and "6001,6002", while the integer Port
  // property can hold just 6001.
  ASSERT_TRUE(db.configure("postgresql://h:6001,k:6002/shop?sslmode=disable"));
  EXPECT_EQ(db.host(), "h,k");
  EXPECT_EQ(db.port(), 6001) << "the Port property holds the first of a list";
  EXPECT_EQ(db.setting("port"), "6001,6002");
  EXPECT_EQ(db.databaseName(), "shop");
  EXPECT_EQ(db.setting("sslmode"), "disable");
  db.setPort(7000);
  EXPECT_EQ(db.setting("port"), std::nullopt) << "a port set alone replaces the list";
  // An empty value is accepted and removes the setting, so reading it gives nullopt and not an
  // empty string. An unknown name is refused with false.
  EXPECT_TRUE(db.setSetting("sslmode", ""));
  EXPECT_EQ(db.setting("sslmode"), std::nullopt);
  EXPECT_FALSE(db.setSetting("nonsense", "1"));
}

#if !defined(_WIN32)
// A service's keys come over the environment's and under the string's own.
TEST_F(Settings, ServiceKeysBetweenTheEnvironmentAndTheString) {
  // The process id in the name keeps test processes that run at the same time from sharing the
  // file.
  const std::string file = "/tmp/pghost_service_" + std::to_string(::getpid()) + ".conf";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before anything reads it.
  std::ofstream(file) << "[shop]\nhost=svc.example\nport=6100\ndbname=svcdb\nsslmode=require\n"
                         "application_name=from-service\n";
  setVariable("PGSERVICEFILE", file.c_str());
  // Keeps a system-wide service file on the machine from supplying a definition.
  setVariable("PGSYSCONFDIR", "/nonexistent");
  setVariable("PGHOST", "env.example");
  setVariable("PGSSLMODE", "disable");
  Database db = fresh();
  // Three sources now compete. The host is svc.example and not env.example, because the service
  // beats the environment; the database name is own and not svcdb, because the string beats the
  // service.
  ASSERT_TRUE(db.configure("service=shop dbname=own"));
  EXPECT_EQ(db.host(), "svc.example");
  EXPECT_EQ(db.port(), 6100);
  EXPECT_EQ(db.databaseName(), "own") << "the string's own key wins";
  EXPECT_EQ(db.setting("sslmode"), "require") << "the service wins over PGSSLMODE";

  // Here the service is named by the environment alone and configure is never called; its host
  // still beats PGHOST.
  setVariable("PGSERVICE", "shop");
  Database fromEnvironment = fresh();
  EXPECT_EQ(fromEnvironment.host(), "svc.example");
  EXPECT_EQ(fromEnvironment.setting("application_name"), "from-service");

  Database missing = fresh();
  // PGSERVICE still names shop, which exists, so the failure shows that the service named in the
  // string is the one looked up.
  EXPECT_FALSE(missing.configure("service=nowhere"));
  EXPECT_EQ(missing.error().text, "definition of service \"nowhere\" not found");
  setVariable("PGSERVICE", "nowhere");
  // Making an object succeeds even when PGSERVICE names an unknown service; the error comes out at
  // connect().
  Database unknown = fresh();
  EXPECT_FALSE(unknown.connect());
  EXPECT_EQ(unknown.error().text, "definition of service \"nowhere\" not found");
  std::remove(file.c_str());
}

TEST_F(Settings, ThePasswordFileIsPGPASSFILEElseTheHomeOne) {
  setVariable("PGPASSFILE", "/somewhere/pgpass");
  EXPECT_EQ(fresh().setting("passfile"), "/somewhere/pgpass");
  unsetVariable("PGPASSFILE");
  const char* home = std::getenv("HOME");
  // Building a std::string from a null pointer is undefined, so the test stops here when HOME is
  // not set.
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(fresh().setting("passfile"), std::string(home) + "/.pgpass");
}
#endif

TEST_F(Settings, UnreadableConnectionStringsChangeNothing) {
  // why is a fragment searched for in the error text, not the whole message, so an entry may leave
  // out the rejected value.
  struct Case {
    const char* text;
    const char* why;
  };
  // Entries such as "host=a port=0" begin with a readable key, so a host that stays empty shows
  // that nothing is applied until the whole string is accepted. Ports 0 and 65536 lie just outside
  // the valid range of 1 to 65535, and "5432,x" has its bad port in second place in a list.
  const Case cases[] = {
      {"host", "missing \"=\""},
      {"host=a sslfoo=require", "invalid connection option \"sslfoo\""},
      {"host=a port=0", "invalid port number: \"0\""},
      {"host=a port=65536", "invalid port number"},
      {"host=a port=12x", "invalid port number"},
      {"host=a port=5432,x", "invalid port number"},
      {"host=a user='unterminated", "unterminated quoted string"},
      {"postgresql://a/b?nokey=1", "invalid URI query parameter"},
  };
  for (const Case& c : cases) {
    // Each case gets a new object, so an earlier string can't affect the values checked here.
    Database db = fresh();
    EXPECT_FALSE(db.configure(c.text)) << c.text;
    EXPECT_EQ(db.host(), "") << c.text;
    EXPECT_EQ(db.port(), 5432) << c.text;
    Error e = db.error();
    EXPECT_EQ(e.code, -1) << c.text;
    EXPECT_NE(e.text.find(c.why), std::string::npos) << c.text << ": " << e.text;
    // A refused string is not reported as a broken connection, even though this object has never
    // connected.
    EXPECT_TRUE(e.connectionUsable);
  }
}

TEST_F(Settings, TheThrowingStyleThrowsTheErrorValue) {
  Database db = fresh();
  // From here on a failure that would otherwise make configure return false is thrown as a
  // DatabaseError, which carries the same code -1 and text.
  db.setThrowOnError(true);
  try {
    static_cast<void>(db.configure("port=none"));
    FAIL() << "no exception";
  } catch (const DatabaseError& e) {
    EXPECT_EQ(e.error().code, -1);
    EXPECT_NE(std::string(e.what()).find("port number: \"none\""), std::string::npos) << e.what();
  }
  // A placeholder count that does not match throws before anything is sent.
  EXPECT_THROW(static_cast<void>(db.execute("select ?", {})), DatabaseError);
}

// The plugin is looked for beside the runtime, never at a path of the build;
// PGPLUGIN_PATH comes first.
TEST_F(Settings, PluginPathIsPGPLUGIN_PATHElseBesideTheRuntime) {
  setVariable("PGPLUGIN_PATH", "/somewhere/libpgplugin.so");
  EXPECT_EQ(Runtime::defaultPluginPath(), "/somewhere/libpgplugin.so");
  unsetVariable("PGPLUGIN_PATH");
  // With the variable gone, just the end of the path is compared, because the directory before it
  // depends on where the runtime is installed.
  std::string path = Runtime::defaultPluginPath();
#if defined(_WIN32)
  EXPECT_NE(path.find("pgplugin.dll"), std::string::npos) << path;
#else
  EXPECT_NE(path.find("pgplugin/libpgplugin.so"), std::string::npos) << path;
#endif
}

}  // namespace
}  // namespace pghost
