// COPY through the C++ API, on both paths: the data streams both ways in text
// and CSV (and binary on the direct path), a failing source or sink and a bad
// row leave nothing stored and the connection usable. Through pggate, what
// protocol 1.0's lines cannot carry (binary, a line "\." inside the data) is
// refused with a text that says so, nothing is stored, and the connection
// stays in step.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "host/pghost.h"
#include "tests/integration/api/api_fixture.h"
#include "tests/integration/fixture/devdb_env.h"

namespace {

using apitest::PqFinish;

// A source that hands out `data` in steps of at most `step` bytes, then
// fails after `failAfter` bytes when that is set.
pghost::Database::CopySource sourceOf(const std::string& data, size_t step = 1000,
                                      std::optional<size_t> failAfter = std::nullopt) {
  auto at = std::make_shared<size_t>(0);
  return [data, step, failAfter, at](char* buffer, size_t size) -> int64_t {
    if (failAfter && *at >= *failAfter) return -1;
    size_t n = std::min({step, size, data.size() - *at});
    std::memcpy(buffer, data.data() + *at, n);
    *at += n;
    return static_cast<int64_t>(n);
  };
}

class ApiCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(pgtest::loadDevDbEnv(env, error)) << error;
    pq.reset(PQconnectdb(env.upstream.c_str()));
    ASSERT_EQ(PQstatus(pq.get()), CONNECTION_OK) << PQerrorMessage(pq.get());
    ASSERT_EQ(apitest::connectApiDatabase(env, db), "");
    table = "api_copy_" + std::to_string(::getpid());
    direct("create table " + table + " (id int primary key, t text, b bytea, j jsonb, f float8)");
  }
  void TearDown() override {
    db.close();
    if (pq != nullptr) direct("drop table if exists " + table);
  }
  void direct(const std::string& sql) {
    PGresult* r = PQexec(pq.get(), sql.c_str());
    EXPECT_TRUE(PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK)
        << sql << ": " << PQresultErrorMessage(r);
    PQclear(r);
  }
  // The table's rows as the server's own COPY TO STDOUT writes them, through libpq.
  std::string dumped() {
    std::string out;
    PGresult* r = PQexec(pq.get(), ("copy (select * from " + table + " order by id) to stdout").c_str());
    EXPECT_EQ(PQresultStatus(r), PGRES_COPY_OUT) << PQresultErrorMessage(r);
    PQclear(r);
    char* line = nullptr;
    int n;
    while ((n = PQgetCopyData(pq.get(), &line, 0)) > 0) {
      out.append(line, static_cast<size_t>(n));
      PQfreemem(line);
    }
    r = PQgetResult(pq.get());
    EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQresultErrorMessage(r);
    PQclear(r);
    while ((r = PQgetResult(pq.get())) != nullptr) PQclear(r);
    return out;
  }
  std::string countRows() {
    auto rows = db.select("select count(*) from " + table);
    if (!rows || !rows->next()) return "<no answer: " + db.errorMessage() + ">";
    auto raw = rows->rawValue(0);
    return raw ? std::string(*raw) : "<null>";
  }
  void fillAwkwardRows() {
    direct("insert into " + table + " values "
           "(1, E'tab\\there\\nnew line', '\\x00ff5c2e', '{\"a\": [1, \"\\\\.\"]}', 0.1), "
           "(2, E'back\\\\slash \\\\. and ''quote'' and \"dq\"', '', 'null', -0), "
           "(3, null, null, null, null), "
           "(4, E'\\\\.', '\\x5c2e0a', '\"ünïcødé ✓\"', 1e300), "
           "(5, '', '\\x', '[]', 'NaN')");
  }

  pgtest::DevDbEnv env;
  std::unique_ptr<PGconn, PqFinish> pq;
  pghost::Database db;
  std::string table;
};

// The statements the plugin carries as they are: no wording of ours is needed.
struct FormatCase {
  const char* name;
  const char* options;
  bool throughPggate;  // protocol 1.0's text lines carry it
};
constexpr FormatCase formats[] = {
    {"text", "", true},
    {"csv", " with (format csv, header)", true},
    {"binary", " with (format binary)", false},
};

TEST_F(ApiCopy, EveryFormatRoundTripsTheAwkwardValuesByteForByte) {
  fillAwkwardRows();
  const std::string before = dumped();
  for (const FormatCase& f : formats) {
    SCOPED_TRACE(f.name);
    std::string data;
    if (!env.direct && !f.throughPggate) {
      // Refused before a byte moves, either way; the connection goes on.
      EXPECT_FALSE(db.copyOut("copy " + table + " to stdout" + f.options,
                              [&data](std::string_view bytes) {
                                data.append(bytes);
                                return true;
                              }));
      EXPECT_NE(db.errorMessage().find("binary COPY cannot be carried"), std::string::npos)
          << db.errorMessage();
      EXPECT_EQ(data, "");
      EXPECT_FALSE(db.copyIn("copy " + table + " from stdin" + f.options, sourceOf("x")));
      EXPECT_NE(db.errorMessage().find("binary COPY cannot be carried"), std::string::npos)
          << db.errorMessage();
      EXPECT_EQ(dumped(), before);
      continue;
    }
    std::optional<int64_t> out = db.copyOut(
        "copy " + table + " to stdout" + f.options, [&data](std::string_view bytes) {
          data.append(bytes);
          return true;
        });
    ASSERT_TRUE(out) << db.errorMessage();
    EXPECT_EQ(*out, 5);
    // libpq's bytes, bytea in hex and floats at their shortest, whatever the
    // plugin's own session settings.
    if (std::string(f.name) == "text") {
      EXPECT_EQ(data, before);
    }
    const std::vector<std::string>& tags = db.commandTags();
    EXPECT_NE(std::find(tags.begin(), tags.end(), "COPY 5"), tags.end());
    ASSERT_TRUE(db.execute("truncate " + table)) << db.errorMessage();
    std::optional<int64_t> in =
        db.copyIn("copy " + table + " from stdin" + f.options, sourceOf(data, 7));
    ASSERT_TRUE(in) << db.errorMessage();
    EXPECT_EQ(*in, 5);
    EXPECT_EQ(dumped(), before);
  }
}

TEST_F(ApiCopy, TwentyThousandRowsStreamInAndOut) {
  std::string data;
  for (int i = 1; i <= 20000; ++i)
    data += std::to_string(i) + "\trow " + std::to_string(i) + "\t\\\\x00\t{}\t" + std::to_string(i) + ".5\n";
  std::optional<int64_t> in = db.copyIn("copy " + table + " from stdin", sourceOf(data, 65536));
  ASSERT_TRUE(in) << db.errorMessage();
  EXPECT_EQ(*in, 20000);
  size_t bytes = 0, calls = 0;
  std::optional<int64_t> out = db.copyOut("copy " + table + " to stdout", [&](std::string_view b) {
    bytes += b.size();
    ++calls;
    return true;
  });
  ASSERT_TRUE(out) << db.errorMessage();
  EXPECT_EQ(*out, 20000);
  EXPECT_EQ(bytes, data.size());
  EXPECT_GT(calls, 1u) << "the bytes came in steps, not as one table";
}

// Each failure ends with the server's (or the plugin's) error, nothing stored,
// and a connection that answers the next statement.
TEST_F(ApiCopy, FailuresStoreNothingAndLeaveTheConnectionUsable) {
  std::string good;
  for (int i = 1; i <= 20000; ++i) good += std::to_string(i) + "\tv\t\\N\t\\N\t\\N\n";
  std::string badAt10001 = good;
  const std::string row = "10001\tv\t\\N\t\\N\t\\N\n";
  badAt10001.replace(badAt10001.find(row), row.size(), "not-a-number\tv\t\\N\t\\N\t\\N\n");

  // A source that fails half-way: the server refuses the COPY (57014).
  EXPECT_FALSE(db.copyIn("copy " + table + " from stdin", sourceOf(good, 4096, good.size() / 2)));
  EXPECT_EQ(db.error().sqlstate, "57014") << db.errorMessage();
  EXPECT_NE(db.errorMessage().find("COPY data source failed"), std::string::npos) << db.errorMessage();
  EXPECT_EQ(countRows(), "0");

  // A bad value at row 10,001 of 20,000: invalid input syntax, row named.
  EXPECT_FALSE(db.copyIn("copy " + table + " from stdin", sourceOf(badAt10001, 65536)));
  EXPECT_EQ(db.error().sqlstate, "22P02") << db.errorMessage();
  EXPECT_NE(db.error().context.find("line 10001"), std::string::npos) << db.error().context;
  EXPECT_EQ(countRows(), "0");

  // COPY FROM STDIN without copyIn: nothing to send, and the reason says how.
  EXPECT_FALSE(db.execute("copy " + table + " from stdin"));
  EXPECT_NE(db.errorMessage().find("Database::copyIn"), std::string::npos) << db.errorMessage();
  EXPECT_EQ(countRows(), "0");

  // A sink that stops after its first step: the request fails with our code.
  ASSERT_TRUE(db.copyIn("copy " + table + " from stdin", sourceOf(good, 65536)));
  size_t calls = 0;
  EXPECT_FALSE(db.copyOut("copy " + table + " to stdout", [&calls](std::string_view) {
    ++calls;
    return false;
  }));
  EXPECT_EQ(calls, 1u);
  EXPECT_EQ(db.errorCode(), pghost::errorCodeCopyFailed) << db.errorMessage();
  EXPECT_EQ(countRows(), "20000");

  // Inside a transaction a failed COPY fails the transaction, as any error does.
  ASSERT_TRUE(db.execute("begin"));
  EXPECT_FALSE(db.copyIn("copy " + table + " from stdin", sourceOf("x\n")));
  EXPECT_EQ(db.error().sqlstate, "22P02");
  ASSERT_TRUE(db.execute("rollback"));
  EXPECT_EQ(countRows(), "20000");
}

// A cancel while the data flows, either way: the server's cancel error, nothing
// stored, and the connection in step for the next request.
TEST_F(ApiCopy, ACancelMidCopyEndsItWithTheServersErrorAndTheSessionGoesOn) {
  auto rows = std::make_shared<int>(0);
  auto in = db.copyIn("copy " + table + " from stdin", [rows](char* buffer, size_t size) -> int64_t {
    if (*rows == 1000) {
      EXPECT_TRUE(pghost::Runtime::cancelRunningRequest());
    }
    if (*rows > 1000) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (*rows >= 1500) return 0;
    const std::string row = std::to_string(++*rows) + "\tv\t\\N\t\\N\t\\N\n";
    if (row.size() > size) return 0;
    std::memcpy(buffer, row.data(), row.size());
    return static_cast<int64_t>(row.size());
  });
  EXPECT_FALSE(in);
  EXPECT_EQ(db.error().sqlstate, "57014") << db.errorMessage();
  EXPECT_EQ(countRows(), "0");

  size_t bytes = 0;
  auto out = db.copyOut("copy (select g, repeat('x', 50) from generate_series(1, 5000000) g) to stdout",
                        [&bytes](std::string_view piece) {
                          if (bytes == 0) {
                            EXPECT_TRUE(pghost::Runtime::cancelRunningRequest());
                          }
                          bytes += piece.size();
                          return true;
                        });
  EXPECT_FALSE(out);
  EXPECT_EQ(db.error().sqlstate, "57014") << db.errorMessage();
  EXPECT_LT(bytes, size_t{5000000} * 58) << "the rows stopped coming";
  EXPECT_EQ(countRows(), "0") << "the next request reads its own answer";
}

// The database's and the role's own output settings shape COPY TO as they
// shape psql's, the plugin's session settings not.
TEST_F(ApiCopy, TheDatabasesAndRolesOwnOutputSettingsShapeCopyTo) {
  const std::string database = table + "_db";
  direct("create database " + database);
  direct("alter database " + database + " set bytea_output = 'escape'");
  direct("alter role " + env.superuser + " in database " + database +
         " set extra_float_digits = 0");
  pgtest::DevDbEnv other = env;
  other.database = database;
  pghost::Database copying;
  ASSERT_EQ(apitest::connectApiDatabase(other, copying), "");
  std::string data;
  auto out = copying.copyOut("copy (select '\\x00ff'::bytea, 0.1::float8 + 0.2) to stdout",
                             [&data](std::string_view bytes) {
                               data.append(bytes);
                               return true;
                             });
  ASSERT_TRUE(out) << copying.errorMessage();
  EXPECT_EQ(data, "\\\\000\\\\377\t0.3\n");  // as psql prints it there
  copying.close();
  direct("alter role " + env.superuser + " in database " + database + " reset all");
  direct("drop database " + database);
}

// A line that reads "\." alone inside the data would end protocol 1.0's
// stream early: through pggate such a COPY is refused either way and nothing
// is stored; on the direct path the server decides as it always does.
TEST_F(ApiCopy, ALineReadingTheEndMarkInsideTheDataIsRefusedThroughPggate) {
  // A CSV value of three lines, the middle one "\.": the server writes it
  // quoted, across lines, so one line of the output reads "\." alone.
  direct("insert into " + table + " values (1, E'a\\n\\\\.\\nb', null, null, null), "
         "(2, 'after', null, null, null)");
  std::string data;
  auto out = db.copyOut("copy (select id, t from " + table + " order by id) to stdout csv",
                        [&data](std::string_view bytes) {
                          data.append(bytes);
                          return true;
                        });
  if (env.direct) {
    ASSERT_TRUE(out) << db.errorMessage();
    EXPECT_EQ(data, "1,\"a\n\\.\nb\"\n2,after\n");
  } else {
    EXPECT_FALSE(out);
    EXPECT_NE(db.errorMessage().find("reads \\. alone"), std::string::npos) << db.errorMessage();
    EXPECT_EQ(data.find("after"), std::string::npos) << "nothing past the refused row";
  }
  EXPECT_EQ(countRows(), "2") << "the connection answers the next request";

  // Data that go on past a line "\.": pggate would take the rest for the
  // next query; the plugin gives the COPY up instead, and nothing is stored.
  direct("truncate " + table);
  auto in = db.copyIn("copy " + table + " (id, t) from stdin csv",
                      sourceOf("1,\"a\n\\.\nb\"\n2,after\n", 3));
  // The direct path's outcome is the server's own rule, which moved between releases.
  if (!env.direct) {
    EXPECT_FALSE(in);
    EXPECT_NE(db.errorMessage().find("reads \\. alone before their end"), std::string::npos)
        << db.errorMessage();
    EXPECT_EQ(countRows(), "0");
  }
  EXPECT_NE(countRows().front(), '<') << "the connection answers the next request";
  // A "\." line at the very end is the end mark itself, as psql writes it.
  direct("truncate " + table);
  auto marked = db.copyIn("copy " + table + " (id, t) from stdin", sourceOf("1\tx\n\\.\n", 2));
  ASSERT_TRUE(marked) << db.errorMessage();
  EXPECT_EQ(*marked, 1);
  EXPECT_EQ(countRows(), "1");
}

}  // namespace
