// Fuzz target: Connect's startup and authentication exchange fed server bytes
// through the fake host's socket, then one query on what the exchange left.
#include <cstring>

#include "backend/close_conn.h"
#include "backend/db_database.h"
#include "backend/query.h"
#include "backend/startup.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/fake_host.h"

// Connect runs against a fake server whose answers are the fuzz bytes, queued up front in chunks
// because it reads them during the call. Its return value, the held connection and the error code
// must agree, and a connection that came up is used for one query and closed before the host
// strings are counted.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using fuzzsupport::require;
  fakehost::FakeHost host;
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
  require(connected == (db.errorCode == 0), "a failed Connect leaves code 1");
  // The text is checked only after a failure; a successful Connect passes whatever the buffer
  // holds.
  require(strnlen(db.message, plugin::messageSize) < plugin::messageSize || connected,
          "failure text zero-terminated in its buffer");
  // Connect may fail before a socket is made, and then there is none whose unlocks could be
  // counted.
  if (!host.sockets.empty() && !connected) {
    const fakehost::FakeSocket& socket = host.lastSocket();
    require(socket.unlocks == 1, "a failed exchange gives its socket back once");
  }
  if (connected) {
    plugin::PGresult* result = plugin::PQexec(&db, db.conn, "select 1");
    fuzzsupport::checkResult(result);
    plugin::freePGresult(result);
    plugin::closeBackendConn(db.conn);
    db.conn = nullptr;
  }
  require(host.liveStrings() == 0, "every host string given back");
  return 0;
}
