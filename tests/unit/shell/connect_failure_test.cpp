// A failed connection in libpq's words, from what a second look at the host found.
#include "shell/connect_failure.h"

#include <gtest/gtest.h>

namespace pgshell {
namespace {

TEST(ConnectFailure, LibpqsLinesForWhatTheSecondLookFound) {
  const std::string running = "\tIs the server running on that host and accepting TCP/IP connections?";
  struct Case {
    const char* host;
    const char* message;  // the plugin's
    ReachResult reached;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"127.0.0.1", "Invalid port or host", {"", {{"127.0.0.1", "Connection refused"}}},
       "connection to server at \"127.0.0.1\", port 5433 failed: Connection refused\n" + running},
      // A name: each address tried, in the resolver's order.
      {"db", "Invalid port or host",
       {"", {{"::1", "Connection refused"}, {"10.0.0.5", "No route to host"}}},
       "connection to server at \"db\" (::1), port 5433 failed: Connection refused\n" + running +
           "\nconnection to server at \"db\" (10.0.0.5), port 5433 failed: No route to host\n" +
           running},
      {"db", "Socket timed out", {"", {{"10.0.0.5", "timeout expired"}}},
       std::string("connection to server at \"db\" (10.0.0.5), port 5433 failed: timeout expired")},
      {"nosuch", "Invalid port or host", {"Name or service not known", {}},
       std::string("could not translate host name \"nosuch\" to address: Name or service not known")},
      {"/run/pg", "Invalid port or host", {"", {{"/run/pg/.s.PGSQL.5433", "No such file or directory"}}},
       std::string("connection to server on socket \"/run/pg/.s.PGSQL.5433\" failed: No such file "
                   "or directory\n\tIs the server running locally and accepting connections on "
                   "that socket?")},
      // The server answered and refused: its words after the place.
      {"db", "FATAL:  database \"x\" does not exist\n", {"", {{"10.0.0.5", ""}}},
       std::string("connection to server at \"db\" (10.0.0.5), port 5433 failed: FATAL:  "
                   "database \"x\" does not exist")},
      {"10.0.0.5", "fe_sendauth: no password supplied", {"", {{"10.0.0.5", ""}}},
       std::string("connection to server at \"10.0.0.5\", port 5433 failed: fe_sendauth: no "
                   "password supplied")},
      // It answers now: nothing can be told, the plugin's text stands.
      {"db", "Invalid port or host", {"", {{"10.0.0.5", ""}}}, std::nullopt},
      // A host list: the plugin named each attempt itself.
      {"a,b", "connection to server at \"a\", port 5433 failed: x\n", {}, 
       std::string("connection to server at \"a\", port 5433 failed: x")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.host) + ": " + c.message);
    const ReachResult reached = c.reached;
    auto reach = [&reached](const std::string&, int32_t port) {
      EXPECT_EQ(port, 5433);
      return reached;
    };
    EXPECT_EQ(libpqConnectFailure(c.host, 5433, c.message, reach), c.text);
  }
}

}  // namespace
}  // namespace pgshell
