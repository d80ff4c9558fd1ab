// The real plugin loaded by the runtime, and a database object connected to a
// scripted peer (trust): the base of the suites that drive it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host/pghost.h"
#include "scripted_peer.h"

namespace pghost {
namespace testing {

class PluginAgainstPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    runtime = Runtime::load(PGPLUGIN_FILE, &error);
    ASSERT_NE(runtime, nullptr) << error;
  }
  // A PostgreSQLDatabase object connected to `peer` (trust); backslash for
  // the plugin's own bytes as host programs get them.
  Database connected(ScriptedPeer& peer, StringLiterals literals = StringLiterals::standard) {
    Database db = runtime->newPostgreSQLDatabase();
    if (literals == StringLiterals::backslash) db.setSetting("string_literals", "backslash");
    db.setHost("127.0.0.1");
    db.setPort(peer.port());
    db.setDatabaseName("shop");
    db.setUserName("ann");
    EXPECT_TRUE(db.connect()) << db.errorMessage();
    return db;
  }
  Runtime* runtime = nullptr;
};

}  // namespace testing
}  // namespace pghost
