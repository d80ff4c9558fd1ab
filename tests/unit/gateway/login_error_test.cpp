// Login failures as a client that has not logged in sees them: the server's
// reason, never the upstream's host, socket or port.
#include "gateway/login_error.h"

#include <gtest/gtest.h>

namespace {

TEST(LoginErrorForClient, KeepsTheReasonAndDropsTheUpstream) {
  struct Case {
    const char* name;
    const char* libpq;
    const char* client;
  } cases[] = {
      {"a refused password",
       "connection to server at \"127.0.0.1\", port 56300 failed: FATAL:  password authentication "
       "failed for user \"ann\"\n",
       "FATAL:  password authentication failed for user \"ann\"\n"},
      {"a local socket",
       "connection to server on socket \"/run/pg/.s.PGSQL.5432\" failed: FATAL:  database \"x\" does "
       "not exist\n",
       "FATAL:  database \"x\" does not exist\n"},
      {"a server that is down",
       "connection to server at \"10.0.0.5\", port 5432 failed: Connection refused\n"
       "\tIs the server running on that host and accepting TCP/IP connections?\n",
       "Connection refused\n"},
      {"every address of a name, the same reason",
       "connection to server at \"db\" (10.0.0.5), port 5432 failed: Connection refused\n"
       "\tIs the server running on that host and accepting TCP/IP connections?\n"
       "connection to server at \"db\" (10.0.0.6), port 5432 failed: Connection refused\n"
       "\tIs the server running on that host and accepting TCP/IP connections?\n",
       "Connection refused\n"},
      {"libpq before 14",
       "could not connect to server: Connection refused\n\tIs the server running on host "
       "\"10.0.0.5\" and accepting\n\tTCP/IP connections on port 5432?\n",
       "Connection refused\n"},
      {"a name that does not resolve", "could not translate host name \"dbhost\" to address: Name "
       "or service not known\n",
       "ERROR:  could not connect to the server\n"},
      {"a head without its reason", "connection to server at \"10.0.0.5\", port 5432 fa",
       "ERROR:  could not connect to the server\n"},
      {"nothing at all", "", "ERROR:  could not connect to the server\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pggate::loginErrorForClient(c.libpq), c.client) << c.name;
  }
  EXPECT_EQ(pggate::loginErrorForClient(nullptr), "ERROR:  could not connect to the server\n");
}

}  // namespace
