// The password file: which line a connection takes, escapes, comments, and
// the permission rule (a file others may read is not read at all).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "backend/password_file.h"

namespace {

using plugin::PasswordLookup;

TEST(PasswordFile, TheFirstMatchingLineWins) {
  // C++ doubles each backslash, so the file holds on\:the\\socket, which unescapes to
  // on:the\socket. The password is the last field and takes the rest of its line, so carol's keeps
  // its bare colons and loses only the line ending.
  const std::string file =
      "# comment:*:*:*:no\n"
      "db.example:5432:shop:ann:first\n"
      "db.example:5432:shop:ann:second\n"
      "*:5433:*:*:any-host\n"
      "localhost:5432:*:bob:on\\:the\\\\socket\n"
      "esc\\:aped:5432:*:*:colon host\n"
      "short:5432:shop\n"
      "*:*:*:carol:pass:with:colons\r\n";
  struct Case {
    PasswordLookup want;
    const char* password;   // null: no line matches
  };
  // ann matches two lines and gets the upper one. dave fits the host, port and database of ann's
  // lines but no user, and no wildcard line covers him. The line with three fields matches nobody.
  const Case cases[] = {
      {{"db.example", "5432", "shop", "ann"}, "first"},
      {{"other", "5433", "x", "y"}, "any-host"},
      {{"db.example", "5432", "shop", "dave"}, nullptr},
      {{"/var/run/postgresql", "5432", "x", "bob"}, "on:the\\socket"},   // the default socket folder is localhost
      {{"/tmp", "5432", "x", "bob"}, nullptr},
      {{"esc:aped", "5432", "x", "y"}, "colon host"},
      {{"short", "5432", "shop", "ann"}, nullptr},
      {{"h", "1", "d", "carol"}, "pass:with:colons"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want.host + " " + c.want.user);
    std::string password;
    bool found = plugin::findPassword(file, c.want, &password);
    // The return value is compared on its own, so a lookup that should fail is caught even if it
    // leaves the password empty.
    EXPECT_EQ(found, c.password != nullptr);
    if (c.password != nullptr) {
      EXPECT_EQ(password, c.password);
    }
  }
}

#if !defined(_WIN32)
TEST(PasswordFile, AFileOthersMayReadIsNotRead) {
  char path[] = "/tmp/pgpass_test_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::string line = "*:*:*:*:secret\n";
  ASSERT_EQ(write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  close(fd);
  const PasswordLookup want{"h", "5432", "d", "u"};
  std::string password, warning;
  // The same file is accepted first, so the refusal below can only come from the mode change.
  ASSERT_EQ(chmod(path, 0600), 0);
  EXPECT_TRUE(plugin::passwordFromFile(path, want, &password, &warning));
  EXPECT_EQ(password, "secret");
  EXPECT_EQ(warning, "");
  // 0640 adds nothing but read access for the group, and that is enough to refuse the file.
  ASSERT_EQ(chmod(path, 0640), 0);
  // Emptied so that the check below proves the refused call stored no password.
  password.clear();
  EXPECT_FALSE(plugin::passwordFromFile(path, want, &password, &warning));
  EXPECT_EQ(password, "");
  EXPECT_EQ(warning, "WARNING: password file \"" + std::string(path) +
                         "\" has group or world access; permissions should be u=rw (0600) or less");
  // A folder exists but is not a regular file, so it is refused with its own warning.
  EXPECT_FALSE(plugin::passwordFromFile("/tmp", want, &password, &warning));
  EXPECT_NE(warning.find("is not a plain file"), std::string::npos);
  EXPECT_FALSE(plugin::passwordFromFile("/nonexistent/pgpass", want, &password, &warning));
  // warning still held the folder's text before this call, so an empty one shows that each call
  // starts it afresh.
  EXPECT_EQ(warning, "") << "a missing file is no fault";
  std::remove(path);
}
#endif

}  // namespace
