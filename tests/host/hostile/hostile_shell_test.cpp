// pgshell against hostile servers: never-ending texts (a notice, an error at
// login, a field name), a server silent before and after login, one that
// asks for the password without end, one that drips its login answer, and
// one whose texts carry terminal escapes. Each run must end by itself, at
// once or at its own short limit, with a clear error, never abort, and stay
// under its memory bound; the peak memory of each run is printed.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <crypt.h>
#include <unistd.h>
#include <vector>

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

#include "tests/host/hostile/hostile_peer.h"
#include "tests/host/hostile/measured_run.h"

namespace hostile {
namespace {

// The sanitizer's quarantine and shadow memory make resident sizes say
// nothing there, and under valgrind the child's peak counts the copy of the
// valgrind process it was forked from: those runs print, but assert no bound.
// (Elsewhere the figure is an upper bound: it counts the small test process's
// pages the child held before exec.)
bool memoryIsMeasured() {
#if defined(__SANITIZE_ADDRESS__)
  return false;
#elif __has_include(<valgrind/valgrind.h>)
  return RUNNING_ON_VALGRIND == 0;
#else
  return true;
#endif
}
const bool kMemoryIsMeasured = memoryIsMeasured();

// The host holds at most 1 MiB the plugin has not taken, the plugin a chunk
// of that and one message's text: a few MB above the program itself.
constexpr long memoryBoundKb = 64 * 1024;
constexpr int watchdogSeconds = 60;   // far beyond every limit below: a hang fails, not blocks
// Every scenario ends at its ceiling or its own limit of 1 or 2 s: well inside
// pgshell's 30 s login limit and the plugin's 10 s connect wait, so a run that
// waits for either of those fails, however slow the build.
constexpr double promptEndSeconds = 5;
const std::string floodUnit(64 * 1024, 'A');

std::atomic<size_t> floodedBytes{0};
std::atomic<int> passwordsSeen{0};

void noticeWithoutEnd(PeerLink& link) {
  std::string query;
  if (!link.send(authOk()) || !link.readMessage(&query)) return;
  if (link.send("N")) floodedBytes = link.flood(floodUnit);
}

void loginErrorWithoutEnd(PeerLink& link) {
  if (link.send("E")) floodedBytes = link.flood(floodUnit);
}

void fieldNameWithoutEnd(PeerLink& link) {
  std::string query;
  if (!link.send(authOk()) || !link.readMessage(&query)) return;
  if (link.send(std::string("Pblank\0", 7) + "T" + be16(1))) floodedBytes = link.flood(floodUnit);
}

void silentAtLogin(PeerLink& link) { link.waitForClose(); }

void silentAfterLogin(PeerLink& link) {
  std::string query;
  if (link.send(authOk()) && link.readMessage(&query)) link.waitForClose();
}

void passwordWithoutEnd(PeerLink& link) {
  std::string password;
  while (link.send(passwordRequest()) && link.readPassword(&password)) ++passwordsSeen;
}

// One byte of an error text every 300 ms, never its end: each byte resets a
// read timeout, so only the login limit ends it.
void dripAtLogin(PeerLink& link) {
  if (!link.send("E")) return;
  while (link.send("x")) {
    for (int i = 0; i < 6 && !link.stopping(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string withZero(const std::string& text) { return text + std::string(1, '\0'); }

// What a server sends for a text it finds empty: the text's own answer, then
// the answer to the empty query the plugin sent in the same write.
const std::string emptyTextAnswers = "I" + std::string(1, '\0') + "I" + std::string(1, '\0');

void escapesInANotice(PeerLink& link) {
  std::string query;
  if (!link.send(authOk()) || !link.readMessage(&query)) return;
  link.send("N" + withZero("NOTICE:  \x1b]0;owned\x07 title\rover") + emptyTextAnswers);
  link.waitForClose();
}

void escapesInAnError(PeerLink& link) {
  std::string query;
  if (!link.send(authOk()) || !link.readMessage(&query)) return;
  // The error, then the answer to the empty query sent with the text.
  link.send("E" + withZero("ERROR:  \x1b[2J cleared \xc2\x9b" "31m\nDETAIL:  two lines") + "I" +
            withZero(""));
  link.waitForClose();
}

struct Scenario {
  const char* name;
  HostilePeer::Part part;
  std::vector<std::string> options;   // before -c
  std::string input;                  // standard input
  int exitStatus;
  std::vector<std::string> errorHas;  // pieces of standard error
};

std::vector<std::string> arguments(const Scenario& s, int port) {
  std::vector<std::string> args = {"--plugin", PGPLUGIN_FILE, "--host", "127.0.0.1", "--port",
                                   std::to_string(port), "--user", "u", "--dbname", "d"};
  args.insert(args.end(), s.options.begin(), s.options.end());
  args.insert(args.end(), {"-c", "select 1"});
  return args;
}

TEST(HostileServer, EveryScenarioEndsWithItsErrorWithinItsMemoryBound) {
  const char* tooLong =
      "The server sent a message text or name longer than 1 MiB; the connection was closed";
  const std::vector<Scenario> scenarios = {
      {"a notice without end", noticeWithoutEnd, {}, "", 1, {tooLong}},
      {"an error without end at login", loginErrorWithoutEnd, {}, "", 2, {tooLong}},
      {"a field name without end", fieldNameWithoutEnd, {}, "", 1, {tooLong}},
      {"silent before the login answer", silentAtLogin, {"--connect-timeout", "1"}, "", 2,
       {"login within 1 s", "--connect-timeout"}},
      {"a login answer that drips", dripAtLogin, {"--connect-timeout", "2", "--read-timeout", "1"}, "",
       2, {"login within 2 s"}},
      {"silent after login", silentAfterLogin, {"--read-timeout", "1"}, "", 1,
       {"backend closed abnormally", "the server sent nothing for 1 s (--read-timeout)"}},
      {"the password asked for without end", passwordWithoutEnd, {"--password-stdin"}, "secret\n", 2,
       {"asked for the password more than 3 times"}},
      {"terminal escapes in a notice", escapesInANotice, {}, "", 0,
       {"NOTICE:  \\x1b]0;owned\\x07 title\\x0dover"}},
      {"terminal escapes in an error", escapesInAnError, {}, "", 1,
       {"ERROR:  \\x1b[2J cleared \\xc2\\x9b31m\nDETAIL:  two lines"}},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    floodedBytes = 0;
    passwordsSeen = 0;
    HostilePeer peer(s.part);
    ASSERT_NE(peer.port(), 0);
    MeasuredRun run = runMeasured(PGSHELL_BIN, arguments(s, peer.port()), s.input, watchdogSeconds);
    peer.stop();
    std::printf("[ figures  ] %-45s pgshell peak RSS %6.1f MB, %5.1f s, peer sent %zu MB in its flood\n",
                s.name, run.peakRssKb / 1024.0, run.seconds, floodedBytes.load() >> 20);
    EXPECT_FALSE(run.killed) << "still running after " << watchdogSeconds << " s";
    EXPECT_LT(run.seconds, promptEndSeconds) << "waited for a limit, not its own end\n" << run.err;
    EXPECT_EQ(run.signal, 0) << "ended by a signal";
    EXPECT_EQ(run.status, s.exitStatus) << run.err;
    for (const std::string& piece : s.errorHas) EXPECT_NE(run.err.find(piece), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << "a raw escape reached the terminal";
    if (kMemoryIsMeasured) {
      EXPECT_LT(run.peakRssKb, memoryBoundKb);
    }
  }
}

// The password goes out the three times the plugin answers, never more.
TEST(HostileServer, APasswordLoopGetsThePasswordThreeTimes) {
  passwordsSeen = 0;
  HostilePeer peer(passwordWithoutEnd);
  Scenario s{"password", passwordWithoutEnd, {"--password-stdin"}, "secret\n", 2, {}};
  MeasuredRun run = runMeasured(PGSHELL_BIN, arguments(s, peer.port()), "secret\n", watchdogSeconds);
  peer.stop();
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(passwordsSeen.load(), 3);
}

// The same loop on the protocol-3.0 path: three answers, then the same error.
TEST(HostileServer, APasswordLoopOnProtocol3GetsThePasswordThreeTimes) {
  std::atomic<int> seen{0};
  HostilePeer peer(
      [&](PeerLink& link) {
        char type = 0;
        std::string body;
        const std::string request = "R" + be32(8) + be32(3);
        while (link.send(request) && link.readMessage3(&type, &body) && type == 'p') ++seen;
      },
      HostilePeer::Startup::protocol3);
  ASSERT_EQ(::setenv("PGPLUGIN_PROTOCOL", "3", 1), 0);
  Scenario s{"password 3.0", nullptr, {"--password-stdin"}, "secret\n", 2, {}};
  MeasuredRun run = runMeasured(PGSHELL_BIN, arguments(s, peer.port()), s.input, watchdogSeconds);
  ::unsetenv("PGPLUGIN_PROTOCOL");
  peer.stop();
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_NE(run.err.find("asked for the password more than 3 times"), std::string::npos) << run.err;
  EXPECT_EQ(seen.load(), 3);
}

// A server that asks for a crypt password gets the DES form of it, and the
// login goes on (in the sanitizer build too, where crypt must be there at start).
TEST(CryptLogin, TheServerGetsTheDesFormAndTheLoginGoesOn) {
  std::string got;
  HostilePeer peer([&](PeerLink& link) {
    std::string query;
    if (!link.send("R" + be32(4) + "ab") || !link.readPassword(&got)) return;
    if (link.send(authOk()) && link.readMessage(&query)) link.send(emptyTextAnswers);
    link.waitForClose();
  });
  Scenario s{"crypt", nullptr, {"--password-stdin"}, "secret\n", 0, {}};
  MeasuredRun run = runMeasured(PGSHELL_BIN, arguments(s, peer.port()), s.input, watchdogSeconds);
  peer.stop();
  EXPECT_EQ(run.signal, 0) << run.err;
  EXPECT_EQ(run.status, 0) << run.err;
  const char* expected = ::crypt("secret", "ab");
  ASSERT_NE(expected, nullptr);
  EXPECT_EQ(got, expected);
}

// A row whose length says 2 GiB, followed by bytes without end: refused at
// the length on both paths, before its bytes are read (the bound is 1 GiB, no
// server's row is longer), so pgshell stays small. On 3.0 it is a DataRow
// whose length word says it; on 1.0, a text row's value length.
TEST(HostileServer, ARowThatSaysTwoGigabytesIsRefusedAtItsLength) {
  struct Case {
    const char* path;
    HostilePeer::Startup startup;
    std::string error;
    int status;   // 3.0: the row answers the plugin's own first query, so the login fails
  };
  const Case cases[] = {
      {"protocol 1.0", HostilePeer::Startup::protocol1,
       "a row in the row data stream is longer than 1 GiB", 1},
      {"protocol 3.0", HostilePeer::Startup::protocol3,
       "a data row is longer than 1 GiB; the connection was given up", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const bool three = c.startup == HostilePeer::Startup::protocol3;
    floodedBytes = 0;
    HostilePeer peer(
        [&](PeerLink& link) {
          if (three) {
            char type = 0;
            std::string body;
            const std::string ready = "Z" + be32(5) + "I";
            if (!link.send("R" + be32(8) + be32(0) + "K" + be32(12) + be32(7) + be32(9) + ready) ||
                !link.readMessage3(&type, &body))
              return;
            std::string column = withZero("big") + be32(0) + be16(0) + be32(25) + be16(-1) +
                                 be32(-1) + be16(0);
            std::string head = "T" + be32(static_cast<int32_t>(4 + 2 + column.size())) + be16(1) +
                               column + "D" + be32(0x7FFFFFFF) + be16(1) + be32(0x7FFFFFF0);
            if (link.send(head)) floodedBytes = link.flood(floodUnit);
          } else {
            std::string query;
            if (!link.send(authOk()) || !link.readMessage(&query)) return;
            std::string head = std::string("Pblank\0", 7) + "T" + be16(1) + withZero("big") +
                               be32(25) + be16(-1) + "D\x80" + be32(0x7FFFFFFF);
            if (link.send(head)) floodedBytes = link.flood(floodUnit);
          }
        },
        c.startup);
    if (three) {
      ASSERT_EQ(::setenv("PGPLUGIN_PROTOCOL", "3", 1), 0);
    }
    Scenario s{c.path, nullptr, {}, "", 1, {}};
    MeasuredRun run = runMeasured(PGSHELL_BIN, arguments(s, peer.port()), "", watchdogSeconds);
    ::unsetenv("PGPLUGIN_PROTOCOL");
    peer.stop();
    std::printf("[ figures  ] a row that says 2 GiB, %s: pgshell peak RSS %.1f MB, peer sent %zu MB\n",
                c.path, run.peakRssKb / 1024.0, floodedBytes.load() >> 20);
    EXPECT_FALSE(run.killed);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    if (kMemoryIsMeasured) {
      EXPECT_LT(run.peakRssKb, memoryBoundKb);
    }
  }
}

// A server that takes the query and then neither answers nor honours the
// cancel: the first Ctrl-C of a script sends the cancel and waits on; a
// second within a second ends pgshell at once, by the signal, as Ctrl-C ends
// a program. A single Ctrl-C would have it wait (here for its read timeout).
TEST(HostileServer, ASecondCtrlCEndsAScriptWhoseCancelIsIgnored) {
  std::atomic<bool> queried{false};
  HostilePeer peer([&](PeerLink& link) {
    std::string query;
    if (!link.send(authOk()) || !link.readMessage(&query)) return;
    queried = true;
    link.waitForClose();
  });
  Scenario s{"ignored cancel", nullptr, {"--read-timeout", "30"}, "", 0, {}};
  MeasuredRun run = runMeasured(PGSHELL_BIN, arguments(s, peer.port()), "", watchdogSeconds, [&](pid_t child) {
    for (int i = 0; i < 1000 && !queried; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(child, SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(child, SIGINT);
  });
  peer.stop();
  ASSERT_TRUE(queried.load()) << run.err;
  EXPECT_FALSE(run.killed) << "still running after " << watchdogSeconds << " s";
  EXPECT_EQ(run.signal, SIGINT) << run.err;
  EXPECT_NE(run.err.find("Cancel request sent"), std::string::npos) << run.err;
}

// A statement of 100 MB from -f: the line read, the buffer's copy and the
// plugin's and host's copies on the way out are gone (7 times its size
// before); what is left is the shell's command, the engine's text of it and
// the host string the engine gets, about 3 times.
TEST(LargeStatement, AHundredMegabyteFileStatementCostsAboutThreeTimesItsSize) {
  constexpr size_t kStatementBytes = 100u << 20;
  const std::string path = ::testing::TempDir() + "pg_large_statement_" + std::to_string(::getpid()) + ".sql";
  {
    std::string text = "select '" + std::string(kStatementBytes, 'x') + "' as big;\n";
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
    std::fclose(f);
  }
  std::atomic<long long> received{-1};
  HostilePeer peer([&](PeerLink& link) {
    if (!link.send(authOk())) return;
    received = link.readLargeQuery();
    // Empty answers end the response: the text was taken whole.
    if (received > 0) link.send(emptyTextAnswers);
    link.waitForClose();
  });
  std::vector<std::string> args = {"--plugin", PGPLUGIN_FILE, "--host", "127.0.0.1", "--port",
                                   std::to_string(peer.port()), "--user", "u", "--dbname", "d", "-f", path};
  MeasuredRun run = runMeasured(PGSHELL_BIN, args, "", watchdogSeconds);
  peer.stop();
  std::remove(path.c_str());
  const double ratio = static_cast<double>(run.peakRssKb) * 1024 / kStatementBytes;
  std::printf("[ figures  ] a %zu MB statement from -f: pgshell peak RSS %.1f MB, %.2f times the statement\n",
              kStatementBytes >> 20, run.peakRssKb / 1024.0, ratio);
  EXPECT_EQ(run.signal, 0);
  // "select '", the value, "' as big;": the statement whole, its ';' kept as psql sends it.
  EXPECT_EQ(received.load(), static_cast<long long>(kStatementBytes) + 17) << run.err;
  if (kMemoryIsMeasured) {
    EXPECT_LT(ratio, 3.3);
  }
}

}  // namespace
}  // namespace hostile
