// Fuzz target: the protocol 3.0 path fed server bytes through the fake host's
// socket. The first byte picks the stage: the startup and authentication
// exchange (then a query on what it left), or the query cycle and its message
// reader on a connection already open, run twice to see it stays in step.
#include <cstdlib>
#include <cstring>

#include "backend/close_conn.h"
#include "backend/db_database.h"
#include "backend/message_io.h"
#include "backend/protocol3_startup.h"
#include "backend/query.h"
#include "backend/startup.h"
#include "fuzz/fuzz_support.h"
#include "binding/host_routines.h"
#include "tests/support/fake_host.h"

namespace {

using fuzzsupport::require;

void runStartup(const uint8_t* data, size_t size) {
  fakehost::FakeHost host;
  // The login itself, unencrypted: tls_start_fuzz feeds the TLS start.
  host.dbSettings = std::string("sslmode\0disable\0", 16);
  fuzzsupport::AllocationCeiling ceiling(1 << 24);
  plugin::DBDatabase db{};
  db.port = 5432;
  db.hostOwned = 1;
  int instance = 0;
  host.constructed[&instance] = &db;
  host.dbPassword = "secret";
  for (const std::string& chunk : fuzzsupport::chunksOf(data, size)) host.nextSocket.queue(chunk);

  bool connected = plugin::Connect(&instance);
  require(connected == (db.conn != nullptr), "Connect answers whether a connection is held");
  require(connected || strnlen(db.message, plugin::messageSize) < plugin::messageSize,
          "failure text zero-terminated in its buffer");
  if (!host.sockets.empty() && !connected)
    require(host.lastSocket().unlocks == 1, "a failed exchange gives its socket back once");
  if (connected) {
    require(db.conn->protocol3 == 1, "a 3.0 exchange leaves a 3.0 connection");
    plugin::PGresult* result = plugin::PQexec(&db, db.conn, "select 1");
    fuzzsupport::checkResult(result);
    plugin::freePGresult(result);
    plugin::closeBackendConn(db.conn);
    db.conn = nullptr;
  }
  require(host.liveStrings() == 0, "every host string given back");
}

void runQueries(const uint8_t* data, size_t size) {
  fakehost::FakeHost host;
  fuzzsupport::AllocationCeiling ceiling(1 << 24);
  // This goes in before PluginNewInstance makes the socket; from then on the bytes are queued on
  // lastSocket.
  host.nextSocket.connectCalled = true;
  auto* conn = static_cast<plugin::BackendConn*>(std::calloc(1, sizeof(plugin::BackendConn)));
  plugin::resetBackendConn(conn);
  conn->socket = plugin::PluginNewInstance("socket");
  conn->protocol3 = 1;
  for (const std::string& chunk : fuzzsupport::chunksOf(data, size)) host.lastSocket().queue(chunk);
  plugin::DBDatabase db{};
  db.conn = conn;
  // Both statements read the same stream, so bytes the first leaves unread are where the second
  // starts.
  for (const char* sql : {"select 'a', 1", "update t set a = 1"}) {
    plugin::PGresult* result = plugin::PQexec(&db, conn, sql);
    fuzzsupport::checkResult(result);
    require(result != nullptr || db.errorCode != 0, "no result comes with a code");
    require(strnlen(conn->message, plugin::messageSize) < plugin::messageSize,
            "message zero-terminated in its buffer");
    plugin::freePGresult(result);
  }
  plugin::closeBackendConn(conn);
  require(host.liveStrings() == 0, "every host string given back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A static initialiser runs once per process, here before either driver, so the first input
  // already finds the variable set.
  static const bool requested = [] {
    setenv(plugin::proto3::protocolSetting, "3", 1);
    return true;
  }();
  (void)requested;
  if (size == 0) return 0;
  // Leading bytes 1 and 4 run the query driver with chunks of 4 bytes: the stage byte is stripped,
  // and chunksOf takes the next one as its step.
  if (data[0] & 1) runQueries(data + 1, size - 1);
  else runStartup(data + 1, size - 1);
  return 0;
}
