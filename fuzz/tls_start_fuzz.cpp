// Fuzz target: the TLS start of a direct connect (the SSLRequest answer, the
// server's first TLS records, the plaintext login after 'N') fed server bytes
// through the fake host's socket, in the sslmode the first byte picks.
#include <stdlib.h>

#include <cstring>
#include <string>

#include "backend/close_conn.h"
#include "backend/db_database.h"
#include "backend/startup.h"
#include "backend/tls_link.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/fake_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using fuzzsupport::require;
  if (size == 0) return 0;
  static const char* const modes[] = {"prefer", "require", "allow", "disable"};
  const char* mode = modes[data[0] & 3];
  setenv("PGPLUGIN_PROTOCOL", "3", 1);
  fakehost::FakeHost host;
  // Nothing verified (no root file): the handshake is fed as it comes.
  host.dbSettings = std::string("sslmode") + '\0' + mode + '\0' + "sslrootcert" + '\0' +
                    "/nonexistent/root.crt" + '\0';
  fuzzsupport::AllocationCeiling ceiling(1 << 24);
  plugin::DBDatabase db{};
  db.port = 5432;
  db.hostOwned = 1;
  int instance = 0;
  host.constructed[&instance] = &db;
  host.dbPassword = "secret";
  for (const std::string& chunk : fuzzsupport::chunksOf(data + 1, size - 1))
    host.nextSocket.queue(chunk);

  bool connected = plugin::Connect(&instance);
  require(connected == (db.conn != nullptr), "Connect answers whether a connection is held");
  require(strnlen(db.message, plugin::messageSize) < plugin::messageSize, "failure text terminated");
  if (std::strcmp(mode, "require") == 0)
    require(!connected || db.conn->tls != nullptr, "require never logs in without TLS");
  for (const fakehost::FakeSocket* s : host.sockets)
    require(s->unlocks == (connected && s == host.sockets.back() ? 0 : 1),
            "every socket but the one in use given back once");
  plugin::closeBackendConn(db.conn);
  db.conn = nullptr;
  require(host.liveStrings() == 0, "every host string given back");
  return 0;
}
