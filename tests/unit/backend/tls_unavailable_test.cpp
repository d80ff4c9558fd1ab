// A build without TLS (the Windows DLL for now) behaves as libpq built
// without it: allow and prefer log in in plaintext without asking for TLS,
// require and above are refused before any socket is made.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "backend/db_database.h"
#include "backend/startup.h"
#include "platform/tls_client.h"
#include "tests/unit/backend/backend_test_support.h"
#include "tests/unit/backend/protocol3_support.h"

namespace {

using namespace proto3test;

TEST(TlsUnavailable, PlaintextForPreferAndARefusalForRequire) {
  ASSERT_FALSE(platform::tlsAvailable());
  _putenv_s("PGPLUGIN_PROTOCOL", "3");
  struct Case {
    const char* mode;
    bool connects;
  };
  for (const Case& c : {Case{"allow", true}, Case{"prefer", true}, Case{"require", false}}) {
    SCOPED_TRACE(c.mode);
    fakehost::FakeHost host;
    plugin::DBDatabase db{};
    db.port = 5432;
    db.hostOwned = 1;
    int token = 0;
    host.constructed[&token] = &db;
    host.dbSettings = std::string("sslmode") + '\0' + c.mode + '\0' + "sslrootcert" + '\0' +
                      "C:\\nowhere\\root.crt" + '\0';
    // The login, then the answer to the query a new session is asked.
    host.nextSocket.queue(auth(0) + ready() + sessionAnswer());
    EXPECT_EQ(plugin::Connect(&token), c.connects) << db.message;
    if (c.connects) {
      ASSERT_EQ(host.sockets.size(), 1u);
      EXPECT_EQ(host.sockets[0]->writes[0].substr(4, 4), be32(0x00030000)) << "no SSLRequest";
    } else {
      EXPECT_TRUE(host.sockets.empty());
      EXPECT_EQ(std::string(db.message),
                std::string("sslmode value \"") + c.mode +
                    "\" invalid when SSL support is not compiled in");
    }
    plugin::closeBackendConn(db.conn);
    db.conn = nullptr;
  }
  _putenv_s("PGPLUGIN_PROTOCOL", "");
}

}  // namespace
