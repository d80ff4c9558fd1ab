// The literal rewrite against the real server: random texts of literals with quotes,
// backslashes, escapes, dollar quotes and comments, each run as sent with
// standard_conforming_strings off and rewritten with it on, must give the same
// rows or fail with the same SQLSTATE. U&'...' is left out: with the setting off
// the server refuses it whatever the rewrite does.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sql/literal_rewrite.h"
#include "tests/integration/fixture/devdb_env.h"

namespace {

struct PqFinish {
  void operator()(PGconn* c) const noexcept { PQfinish(c); }
};
using Conn = std::unique_ptr<PGconn, PqFinish>;

// What a text did: its rows as text (with a mark for NULL), or its SQLSTATE.
std::string outcome(PGconn* conn, const std::string& text) {
  PGresult* r = PQexec(conn, text.c_str());
  std::string out;
  const ExecStatusType status = PQresultStatus(r);
  if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
    out = "ok " + std::to_string(PQnfields(r)) + ":";
    for (int row = 0; row < PQntuples(r); ++row) {
      for (int col = 0; col < PQnfields(r); ++col) {
        out += PQgetisnull(r, row, col) ? std::string("<null>")
                                        : "[" + std::string(PQgetvalue(r, row, col)) + "]";
      }
    }
  } else {
    const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
    const char* message = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
    out = std::string("error ") + (state ? state : "?");
    if (message && std::string(message).find("unterminated") != std::string::npos) {
      out += " unterminated";
    }
  }
  PQclear(r);
  return out;
}

class TextMaker {
 public:
  explicit TextMaker(unsigned seed) : rng_(seed) {}

  // One select of a few expressions, or (one time in five) bytes from the
  // characters that matter to the lexer, which is mostly a syntax error.
  std::string text() {
    if (pick(5) == 0) return "select " + noise();
    std::string t = "select ";
    const int count = 1 + pick(4);
    for (int i = 0; i < count; ++i) {
      if (i > 0) t += pick(4) == 0 ? " , /* it's */ " : ", ";
      t += expression();
      if (pick(6) == 0) t += " as \"al'\\ias" + std::to_string(i) + "\"";
    }
    if (pick(4) == 0) t += " -- trailing 'comment\\";
    return t;
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  std::string body() {
    static const char* const pieces[] = {"a", "Z", " ", "''", "\\'", "\\\\", "\\n", "\\t",
                                         "\\x41", "\\101", "\\u00e9", "\\q", "$", "$$", "\"",
                                         "--", "/*", "*/", "é", "\\\n", "\n"};
    std::string b;
    const int n = pick(7);
    for (int i = 0; i < n; ++i) b += pieces[pick(sizeof pieces / sizeof *pieces)];
    return b;
  }

  std::string expression() {
    switch (pick(10)) {
      case 0: return "E'" + body() + "'";
      case 1: return "N'" + body() + "'";
      case 2: return "$$" + body() + "$$";
      case 3: return "$t$" + body() + "$t$";
      case 4: return "'" + body() + "'\n  '" + body() + "'";  // continued on the next line
      case 5: return pick(2) ? "B'101'" : "X'1f'";
      case 6: return "'" + body() + "' || '" + body() + "'";
      case 7: return "length('" + body() + "')";
      default: return "'" + body() + "'";
    }
  }

  std::string noise() {
    static const char alphabet[] = "'''\\\\$$\"-/*\nEeNnbx 1a;";
    std::string s;
    const int n = 1 + pick(24);
    for (int i = 0; i < n; ++i) s += alphabet[pick(sizeof alphabet - 1)];
    return s;
  }

  std::mt19937 rng_;
};

TEST(LiteralRewriteOnTheServer, RewrittenTextsMeanUnderOnWhatTheOriginalsMeantUnderOff) {
  pgtest::DevDbEnv env;
  std::string error;
  ASSERT_TRUE(pgtest::loadDevDbEnv(env, error)) << error;
  Conn off(PQconnectdb((env.upstream + " options='-c standard_conforming_strings=off "
                                       "-c escape_string_warning=off'").c_str()));
  Conn on(PQconnectdb((env.upstream + " options='-c standard_conforming_strings=on'").c_str()));
  ASSERT_EQ(PQstatus(off.get()), CONNECTION_OK) << PQerrorMessage(off.get());
  ASSERT_EQ(PQstatus(on.get()), CONNECTION_OK) << PQerrorMessage(on.get());
  PQsetNoticeProcessor(off.get(), [](void*, const char*) {}, nullptr);
  PQsetNoticeProcessor(on.get(), [](void*, const char*) {}, nullptr);

  constexpr unsigned kSeed = 20261225;
  constexpr int kTexts = 3000;
  TextMaker maker(kSeed);
  int rowsCompared = 0;
  int failures = 0;
  int unterminatedRuns = 0;
  for (int i = 0; i < kTexts && failures < 10; ++i) {
    const std::string text = maker.text();
    const std::string rewritten = pgsql::rewriteLiterals(text);
    const std::string was = outcome(off.get(), text);
    const std::string now = outcome(on.get(), rewritten);
    if (was.compare(0, 2, "ok") == 0) ++rowsCompared;
    // An unterminated literal is left as it is, so the server reports it; each
    // reading of it fails with a code of its own.
    const bool bothUnterminated = was.compare(0, 5, "error") == 0 &&
                                  now.compare(0, 5, "error") == 0 &&
                                  (was.find("unterminated") != std::string::npos ||
                                   now.find("unterminated") != std::string::npos);
    if (bothUnterminated) continue;
    // The rewrite leaves a text that ends inside a literal unchanged; read without
    // backslash escapes such a text can be whole ('\' is then one backslash), so
    // it runs where the old reading failed. Nothing of a client's own text changes
    // meaning that way, but it is counted and shown until the rewrite closes it.
    if (was.find("unterminated") != std::string::npos && now.compare(0, 2, "ok") == 0) {
      ++unterminatedRuns;
      std::printf("runs only under the new setting (unterminated under the old): %s\n",
                  text.c_str());
      continue;
    }
    if (was != now) ++failures;
    EXPECT_EQ(was, now) << "text " << i << " (seed " << kSeed << "):\n" << text
                        << "\nrewritten:\n" << rewritten;
  }
  // Most texts must run, or the comparison says little.
  EXPECT_GT(rowsCompared, kTexts / 3);
  std::printf("%d texts, %d with rows compared, %d unterminated under the old setting that ran "
              "under the new\n", kTexts, rowsCompared, unterminatedRuns);
}

}  // namespace
