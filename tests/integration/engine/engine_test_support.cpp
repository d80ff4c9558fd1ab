// The engine integration fixture and the expected-value rules.
#include "tests/integration/engine/engine_test_support.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace enginetest {

namespace {

// Gives the engine tests two sessions on one server and a rule for comparing what they read. SetUp
// connects libpq first, then the plugin database, and copies the plugin session's time zone to
// libpq so that time texts agree. Tests prepare and read data with the direct helpers and hand
// plugin values with libpq's text to matchesLibpq, which chooses the expected form by type code.
// createTable records names that TearDown drops after closing the plugin side.
pghost::Runtime* runtime() {
  static std::string error;
  // The load runs on the first call and its result is shared by the whole process. A failed load
  // is not retried: later calls get the same null and report the same stored error.
  static pghost::Runtime* loaded = pghost::Runtime::load(pghost::LoadOptions{}, &error);
  EXPECT_NE(loaded, nullptr) << error;
  return loaded;
}

// Call this before PQclear, which frees the message along with the result; the returned string is
// a copy that outlives it.
std::string errorOf(PGresult* r) {
  const char* m = PQresultErrorMessage(r);
  return m != nullptr ? m : "";
}

}  // namespace

void EngineServerTest::SetUp() {
  std::string error;
  // A failed ASSERT leaves SetUp at once. GoogleTest then skips the test body but still runs
  // TearDown, which must cope with a half-built fixture.
  ASSERT_TRUE(pgtest::loadDevDbEnv(env, error)) << error;
  pq.reset(PQconnectdb(env.upstream.c_str()));
  // PQconnectdb returns an object even when connecting fails, so the status is what tells, not the
  // pointer.
  ASSERT_EQ(PQstatus(pq.get()), CONNECTION_OK) << PQerrorMessage(pq.get());

  pghost::Runtime* rt = runtime();
  ASSERT_NE(rt, nullptr);
  db = rt->newPostgreSQLDatabase(&error);
  ASSERT_TRUE(db) << error;
  db.setHost(env.gatewayHost);
  ASSERT_TRUE(db.setPort(env.gatewayPort));
  db.setDatabaseName(env.database);
  db.setUserName(env.superuser);
  ASSERT_TRUE(db.connect()) << db.errorMessage();

  // Read with the settings the gateway gives its sessions, and in the same
  // time zone, so both sides see the same texts.
  std::unique_ptr<pghost::RecordSet> zone = db.select("select current_setting('TimeZone')");
  ASSERT_NE(zone, nullptr) << db.errorMessage();
  ASSERT_TRUE(zone->next());
  std::string timeZone = zone->value(0).toString();
  // With this off, a backslash in an ordinary literal starts an escape, which also applies to the
  // SQL that tests send through direct.
  direct("set standard_conforming_strings = off");
  // Escape output shows a zero byte as \000, the form withZeroBytes looks for.
  direct("set bytea_output = escape");
  direct("set DateStyle = ISO");
  direct("set IntervalStyle = postgres");
  direct("set TimeZone = '" + timeZone + "'");
}

void EngineServerTest::TearDown() {
  // pq is still null if SetUp stopped before connecting, and without a working connection nothing
  // can be dropped.
  if (pq == nullptr || PQstatus(pq.get()) != CONNECTION_OK) return;
  // A transaction the plugin left open would keep the tables locked.
  db.close();
  for (const std::string& t : tables_) direct("drop table if exists " + quoteIdent(t));
}

void EngineServerTest::direct(const std::string& sql) {
  PGresult* r = PQexec(pq.get(), sql.c_str());
  ExecStatusType status = PQresultStatus(r);
  EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) << sql << ": " << errorOf(r);
  PQclear(r);
}

// A failed query does not stop the test here: the failure is recorded and, as an error result has
// no tuples, an empty list comes back. Check the size before indexing if that can happen.
TextRows EngineServerTest::directRows(const std::string& sql) {
  PGresult* r = PQexec(pq.get(), sql.c_str());
  TextRows rows;
  EXPECT_EQ(PQresultStatus(r), PGRES_TUPLES_OK) << sql << ": " << errorOf(r);
  for (int i = 0; i < PQntuples(r); ++i) {
    rows.emplace_back();
    for (int j = 0; j < PQnfields(r); ++j) {
      // PQgetvalue gives an empty string for NULL as well, so only this check keeps NULL apart
      // from ''.
      if (PQgetisnull(r, i, j))
        rows.back().push_back(std::nullopt);
      else
        rows.back().push_back(std::string(PQgetvalue(r, i, j), PQgetlength(r, i, j)));
    }
  }
  PQclear(r);
  return rows;
}

std::string EngineServerTest::directError(const std::string& sql) {
  PGresult* r = PQexec(pq.get(), sql.c_str());
  EXPECT_EQ(PQresultStatus(r), PGRES_FATAL_ERROR) << sql;
  std::string text = errorOf(r);
  PQclear(r);
  return text;
}

void EngineServerTest::createTable(const std::string& name, const std::string& columns) {
  // A run that died before TearDown may have left a table of this name behind.
  direct("drop table if exists " + quoteIdent(name));
  direct("create table " + quoteIdent(name) + " (" + columns + ")");
  tables_.push_back(name);
}

std::string withZeroBytes(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 4, "\\000") == 0) {
      out += '\0';
      // Three here plus the loop's own step pass the four characters: in a\000b the match is at 1,
      // and the next character read is b at 5.
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string quoteIdent(const std::string& name) {
  std::string out = "\"";
  // An inner quote is doubled, so a"b becomes "a""b".
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

bool isPlainIso(const std::string& t, int32_t code) {
  // The layout's digits and separators, then (times only) a fraction and zone.
  const std::string form = code == pghost::fieldTypeDate   ? "dddd-dd-dd"
                           : code == pghost::fieldTypeTime ? "dd:dd:dd"
                                                           : "dddd-dd-dd dd:dd:dd";
  // The loop below indexes t by the layout's length, so shorter texts must be gone first.
  if (t.size() < form.size()) return false;
  for (size_t i = 0; i < form.size(); ++i)
    if (form[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(t[i])) : t[i] != form[i]) return false;
  // A date allows no tail, so '0044-03-15 BC' fails here, while '12345-06-07' already failed at
  // index 4, where a dash is due.
  if (code == pghost::fieldTypeDate) return t.size() == form.size();
  // A tail such as .5+00 passes and so does an empty one; the space in ' BC' does not.
  return t.find_first_not_of("0123456789.+-:", form.size()) == std::string::npos;
}

::testing::AssertionResult matchesLibpq(const pghost::Value& value, int32_t code,
                                        const std::optional<std::string>& text) {
  auto fail = [&](const std::string& what) {
    return ::testing::AssertionFailure() << "code " << code << ", libpq text "
                                         << (text ? "'" + *text + "'" : "NULL") << ": " << what
                                         << " (plugin gave '" << value.toString() << "')";
  };
  // NULL is settled first because everything below dereferences the text.
  if (!text) return value.isNull() ? ::testing::AssertionSuccess() : fail("expected no value");
  const std::string& t = *text;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  // Dates and times outside the plain ISO form with a four-digit year arrive as their text.
  if ((code == pghost::fieldTypeDate || code == pghost::fieldTypeTime ||
       code == pghost::fieldTypeTimestamp) && !isPlainIso(t, code)) {
    if (value.kind() != pghost::Value::Kind::Text || value.bytes() != t) return fail("date as text");
    return ::testing::AssertionSuccess();
  }
  switch (code) {
    case pghost::fieldTypeSmallint:
      if (value.smallint() != static_cast<int16_t>(std::stoi(t))) return fail("smallint");
      break;
    case pghost::fieldTypeInteger: {
      // int8 and oid values outside the 32-bit range arrive as their text.
      long long n = std::stoll(t);
      if (n >= INT32_MIN && n <= INT32_MAX) {
        if (value.integer() != static_cast<int32_t>(n)) return fail("integer");
      } else if (value.kind() != pghost::Value::Kind::Text || value.bytes() != t ||
                 value.integer64() != n) {
        return fail("integer out of the 32-bit range as text");
      }
      break;
    }
    case pghost::fieldTypeBoolean:
      if (value.boolean() != (t == "t")) return fail("boolean");
      break;
    case pghost::fieldTypeDate:
      std::sscanf(t.c_str(), "%d-%d-%d", &y, &mo, &d);
      if (!(value.date() == pghost::Date{int16_t(y), int16_t(mo), int16_t(d)})) return fail("date");
      break;
    case pghost::fieldTypeTime:
      std::sscanf(t.c_str(), "%d:%d:%d", &h, &mi, &s);
      if (!(value.time() == pghost::Time{int16_t(h), int16_t(mi), int16_t(s)})) return fail("time");
      break;
    case pghost::fieldTypeTimestamp:
      // The scan stops after the whole seconds, so 16:26:16.5+00 is compared as 16:26:16; fraction
      // and zone play no part.
      std::sscanf(t.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
      if (!(value.timestamp() == pghost::Timestamp{{int16_t(y), int16_t(mo), int16_t(d)},
                                                   {int16_t(h), int16_t(mi), int16_t(s)}}))
        return fail("timestamp");
      break;
    default:
      if (value.kind() != pghost::Value::Kind::Text) return fail("expected text");
      // Types without a case above, bytea among them, are compared byte for byte once \000 in
      // libpq's text is a real zero byte.
      if (value.bytes() != withZeroBytes(t)) return fail("text bytes");
  }
  return ::testing::AssertionSuccess();
}

}  // namespace enginetest
