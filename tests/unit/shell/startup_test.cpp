// Which start-up file a session reads.
#include "shell/startup.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace pgshell {
namespace {

TEST(StartupFile, TheMostSpecificThereIs) {
  struct Case {
    std::map<std::string, std::string> environment;
    std::set<std::string> files;
    std::optional<std::string> chosen;
  };
  const std::set<std::string> all = {"/h/.psqlrc", "/h/.psqlrc-15", "/h/.psqlrc-15.4", "/rc"};
  const Case cases[] = {
      {{{"HOME", "/h"}}, all, "/h/.psqlrc-15.4"},
      {{{"HOME", "/h"}}, {"/h/.psqlrc", "/h/.psqlrc-15"}, "/h/.psqlrc-15"},
      {{{"HOME", "/h"}}, {"/h/.psqlrc", "/h/.psqlrc-14"}, "/h/.psqlrc"},
      {{{"HOME", "/h"}}, {}, std::nullopt},
      // $PSQLRC names the file, with ~ for the home folder; none when it is missing.
      {{{"HOME", "/h"}, {"PSQLRC", "/rc"}}, all, "/rc"},
      {{{"HOME", "/h"}, {"PSQLRC", "~/.psqlrc-15"}}, all, "/h/.psqlrc-15"},
      {{{"HOME", "/h"}, {"PSQLRC", "/missing"}}, all, std::nullopt},
      {{}, all, std::nullopt},
  };
  for (const Case& c : cases) {
    auto environment = [&](const char* name) -> std::optional<std::string> {
      auto found = c.environment.find(name);
      if (found == c.environment.end()) return std::nullopt;
      return found->second;
    };
    auto exists = [&](const std::string& path) { return c.files.count(path) > 0; };
    auto anyNamed = [&](const std::string& prefix) {
      for (const std::string& file : c.files)
        if (file.rfind(prefix, 0) == 0) return true;
      return false;
    };
    bool asked = false;
    auto version = [&] {
      asked = true;
      return std::string("15.4 (Debian 15.4-1)");
    };
    EXPECT_EQ(startupFile(environment, exists, anyNamed, version), c.chosen)
        << c.chosen.value_or("none");
    // The server is asked its release only where a file for one is there.
    EXPECT_EQ(asked, anyNamed("/h/.psqlrc-") && !c.environment.count("PSQLRC") &&
                         c.environment.count("HOME"))
        << c.chosen.value_or("none");
  }
}

}  // namespace
}  // namespace pgshell
