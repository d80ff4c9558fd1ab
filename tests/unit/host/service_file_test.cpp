// Service files: which section a name reads, what a line may hold, and the
// user's file before the system's.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "host/service_file.h"

namespace pghost {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(ServiceFile, SectionsAndLines) {
  // The shop section holds the edge cases: blanks around the header and before a key, a carriage
  // return at a line's end, a value with = and a comma in it, and a repeated host whose first
  // value wins.
  const std::string text =
      "# a comment\n"
      "[other]\n"
      "host=elsewhere\n"
      "\n"
      "  [shop]  \n"
      "host=db.example\n"
      "port=5433\n"
      "  sslmode=verify-full\r\n"
      "options=-c search_path=a,b\n"
      "host=second-is-ignored\n"
      "[after]\n"
      "host=after\n";
  struct Case {
    std::string text, name;
    // 1 when the section was found, 0 when the text has no such section, -1 when a line in it is
    // refused.
    int result;
    Pairs keys;
    const char* error;
  };
  const Case cases[] = {
      {text, "shop", 1,
       {{"host", "db.example"}, {"port", "5433"}, {"sslmode", "verify-full"},
        {"options", "-c search_path=a,b"}},
       nullptr},
      {text, "other", 1, {{"host", "elsewhere"}}, nullptr},
      {text, "missing", 0, {}, nullptr},
      {"[s]\nnonsense\n", "s", -1, {}, "syntax error in service file \"f\", line 2"},
      {"[s]\nhost = spaced\n", "s", -1, {}, "syntax error in service file \"f\", line 2"},
      {"[s]\nbogus=1\n", "s", -1, {}, "syntax error in service file \"f\", line 2"},
      {"[s]\nservice=t\n", "s", -1, {},
       "nested service entries are not supported in service file \"f\", line 2"},
      {"[x]\nnonsense\n[s]\nhost=h\n", "s", 1, {{"host", "h"}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    KeyList keys;
    std::string error;
    EXPECT_EQ(serviceSection(c.text, "f", c.name, &keys, &error), c.result);
    // After a refusal the keys are left unchecked, so callers should not rely on what they hold
    // then.
    if (c.result >= 0) {
      EXPECT_EQ(keys, c.keys);
    }
    if (c.error != nullptr) {
      EXPECT_EQ(error, c.error);
    }
  }
}

#if !defined(_WIN32)
TEST(ServiceFile, TheUsersFileFirstThenTheSystems) {
  char folder[] = "/tmp/pgservice_test_XXXXXX";
  // mkdtemp writes the chosen name over the X's, so folder has to be a writable array.
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string user = std::string(folder) + "/user.conf";
  const std::string system = std::string(folder) + "/pg_service.conf";
  // The temporary stream is closed at the end of the statement, so the text is on disk before
  // serviceKeys reads it.
  std::ofstream(user) << "[both]\nhost=from-user\n";
  std::ofstream(system) << "[both]\nhost=from-system\n[system]\nport=6000\n";
  ::setenv("PGSERVICEFILE", user.c_str(), 1);
  ::setenv("PGSYSCONFDIR", folder, 1);
  KeyList keys;
  std::string error;
  ASSERT_TRUE(serviceKeys("both", &keys, &error)) << error;
  EXPECT_EQ(keys, (Pairs{{"host", "from-user"}}));
  // The same list is passed again while it still holds host; expecting port alone shows that a
  // lookup replaces earlier keys.
  ASSERT_TRUE(serviceKeys("system", &keys, &error)) << error;
  EXPECT_EQ(keys, (Pairs{{"port", "6000"}}));
  EXPECT_FALSE(serviceKeys("nowhere", &keys, &error));
  EXPECT_EQ(error, "definition of service \"nowhere\" not found");
  ::unsetenv("PGSERVICEFILE");
  ::unsetenv("PGSYSCONFDIR");
  // rmdir removes empty folders only, so both files go first.
  std::remove(user.c_str());
  std::remove(system.c_str());
  ::rmdir(folder);
}
#endif

}  // namespace
}  // namespace pghost
