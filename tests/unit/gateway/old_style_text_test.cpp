// Tests of the old-style error and notice texts.
#include "gateway/old_style_text.h"

#include <gtest/gtest.h>

namespace {

TEST(OldStyleText, Errors) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"ERROR:  relation \"x\" does not exist\n", "ERROR:  relation \"x\" does not exist\n"},
      {"ERROR:  no line end", "ERROR:  no line end\n"},
      {"server closed the connection unexpectedly\n",
       "ERROR:  server closed the connection unexpectedly\n"},
      {"FATAL:  terminating connection\n", "FATAL:  terminating connection\n"},
      {"", "ERROR:  unknown error\n"},
      {nullptr, "ERROR:  unknown error\n"},
      {"ERROR:  a\nLINE 1: b\n", "ERROR:  a\nLINE 1: b\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(pggate::errorText(c.in), c.out) << (c.in ? c.in : "null");
}

TEST(OldStyleText, Notices) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"NOTICE:  table \"t\" does not exist, skipping\n",
       "NOTICE:  table \"t\" does not exist, skipping\n"},
      {"WARNING:  w\n", "WARNING:  w\n"},
      {"plain", "NOTICE:  plain\n"},
      {"FATAL:  terminating connection due to administrator command\n",
       "FATAL:  terminating connection due to administrator command\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(pggate::noticeText(c.in), c.out) << c.in;
}

}  // namespace
