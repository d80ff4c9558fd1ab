// Shared pieces of the backend integration tests: the runtime with the plugin
// loaded, the cluster's connection facts, and a PostgreSQLDatabase set up for them.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "host/pghost.h"
#include "tests/integration/fixture/devdb_env.h"

namespace backendit {

// The process's runtime; a test whose plugin cannot be loaded fails.
inline pghost::Runtime* runtime() {
  static std::string error;
  static pghost::Runtime* loaded = pghost::Runtime::load(pghost::LoadOptions{}, &error);
  EXPECT_NE(loaded, nullptr) << error;
  if (loaded != nullptr) loaded->setReadTimeout(std::chrono::seconds(60));   // never hang a run
  return loaded;
}

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(pgtest::loadDevDbEnv(env, error)) << error;   // no server: a failure
    rt = runtime();
    ASSERT_NE(rt, nullptr);
  }

  // A PostgreSQLDatabase object aimed at the gateway, not yet connected.
  pghost::Database object(const std::string& user, const std::string& password = "") {
    std::string error;
    pghost::Database db = rt->newPostgreSQLDatabase(&error);
    EXPECT_TRUE(db) << error;
    db.setHost(env.gatewayHost);
    db.setPort(env.gatewayPort);
    db.setDatabaseName(env.database);
    db.setUserName(user);
    db.setPassword(password);
    return db;
  }

  pgtest::DevDbEnv env;
  pghost::Runtime* rt = nullptr;
};

}  // namespace backendit
