// Shared pieces of the engine's integration tests: a plugin database through
// pggate and a libpq connection straight to the same server, and the value a
// column should arrive as, worked out from libpq's text.
#pragma once
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/pghost.h"
#include "tests/integration/fixture/devdb_env.h"

namespace enginetest {

using TextRows = std::vector<std::vector<std::optional<std::string>>>;

struct PqFinish {
  void operator()(PGconn* c) const noexcept { PQfinish(c); }
};

// Connects both sides in SetUp; a missing server fails the test, never skips it.
class EngineServerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs SQL through libpq; fails the test on a server error.
  void direct(const std::string& sql);
  // Every row of a libpq query as text (none for NULL).
  TextRows directRows(const std::string& sql);
  // The libpq error text of a statement that must fail.
  std::string directError(const std::string& sql);

  // Tables dropped (through libpq) when the test ends; created fresh by the test.
  void createTable(const std::string& name, const std::string& columns);

  pgtest::DevDbEnv env;
  pghost::Database db;   // through the plugin and pggate
  std::unique_ptr<PGconn, PqFinish> pq;

 private:
  std::vector<std::string> tables_;
};

// True when t is the plain ISO form of a date, time or timestamp (by code) with
// a four-digit year, which the plugin delivers as a record; else it gives text.
bool isPlainIso(const std::string& t, int32_t code);

// What the plugin should deliver for a column of host field type code `code`
// whose value libpq reads as `text` from the same server.
::testing::AssertionResult matchesLibpq(const pghost::Value& value, int32_t code,
                                        const std::optional<std::string>& text);

// The bytes a bytea text in escape form stands for as the plugin keeps them:
// every backslash-000 turned into a zero byte, everything else as received.
std::string withZeroBytes(const std::string& text);

// A quoted identifier or literal for setting up tables through libpq.
std::string quoteIdent(const std::string& name);

}  // namespace enginetest
