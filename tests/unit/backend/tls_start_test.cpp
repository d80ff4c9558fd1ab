// The TLS start against a scripted peer: each answer a server (or someone in
// between) can give to SSLRequest ('S', 'N', an error, a cut, anything else,
// bytes behind the 'S'), what each sslmode then does, and which connection
// attempts it makes. No handshake succeeds here: the real ones run in
// tests/integration/tls.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "backend/db_database.h"
#include "backend/protocol3_startup.h"
#include "backend/startup.h"
#include "backend/tls_link.h"
#include "protocol/wire_codes.h"
#include "tests/unit/backend/backend_test_support.h"
#include "tests/unit/backend/protocol3_support.h"

namespace {

using namespace backendtest;
using namespace proto3test;
using fakehost::FakeSocket;

void setEnvironment(const char* name, const char* value) {
#if defined(_WIN32)
  _putenv_s(name, value != nullptr ? value : "");
#else
  if (value != nullptr) setenv(name, value, 1);
  else unsetenv(name);
#endif
}

const std::string sslRequest = be32(8) + be32(pgwire::sslRequestCode);

bool isStartupPacket(const std::string& bytes) {
  return bytes.size() > 8 && bytes.compare(4, 4, be32(0x00030000)) == 0;
}

// A peer that answers SSLRequest with `answer`, what the client sends after an
// 'S' (its TLS hello) with `afterHello` (nothing: the connection is cut), and
// a startup packet with a trust login (or `refusal` when set). Every socket
// the plugin makes meets the same peer.
struct Peer {
  std::string answer;
  std::string afterHello;
  std::string refusal;
  std::vector<std::string> received;

  void attach(FakeSocket& s) {
    s.onWrite = [this](FakeSocket& socket, const std::string& bytes) {
      received.push_back(bytes);
      if (bytes.compare(0, 1, "Q") == 0) {   // the session's query after login
        socket.queue(sessionAnswer());
      } else if (bytes == sslRequest) {
        if (!answer.empty()) socket.queue(answer);
      } else if (isStartupPacket(bytes)) {
        socket.queue(!refusal.empty() ? refusal : auth(0) + ready());
      } else if (!afterHello.empty()) {
        socket.queue(afterHello);
      }
      attach(fakehost::FakeHost::current().nextSocket);   // for the next connection
    };
  }
};

class TlsStart : public ::testing::Test {
 protected:
  void SetUp() override {
    setEnvironment("PGPLUGIN_PROTOCOL", "3");
    db.port = 5432;
    db.hostOwned = 1;
    host.constructed[&token] = &db;
    host.dbHost = "db.example";
    // The verify modes need a root file before they send anything; none of
    // these peers gets as far as a certificate.
    rootFile = ::testing::TempDir() + "tls_start_root." + std::to_string(getpid()) + ".crt";
    std::FILE* f = std::fopen(rootFile.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    rootCert = rootFile;
    stringsBefore = host.liveStrings();
  }
  void TearDown() override {
    plugin::closeBackendConn(db.conn);
    db.conn = nullptr;
    setEnvironment("PGPLUGIN_PROTOCOL", nullptr);
    std::remove(rootFile.c_str());
    EXPECT_EQ(host.liveStrings(), stringsBefore) << "host strings left unreleased";
  }
  // Connects with sslmode `mode`; every socket made gets the same peer.
  // Sockets of the last connect are host.sockets from `first` on.
  bool connect(const char* mode, Peer& peer) {
    host.dbSettings = std::string("sslmode") + '\0' + mode + '\0' + "sslrootcert" + '\0' +
                      rootCert + '\0';
    plugin::closeBackendConn(db.conn);
    db.conn = nullptr;
    first = host.sockets.size();
    peer.attach(host.nextSocket);
    bool ok = plugin::Connect(&token);
    for (size_t i = first; i < host.sockets.size(); ++i) {
      EXPECT_EQ(host.sockets[i]->unlocks, ok && i + 1 == host.sockets.size() ? 0 : 1)
          << "every socket but the one in use given back once";
      if (!ok) {
        EXPECT_TRUE(host.sockets[i]->closed);
      }
    }
    return ok;
  }
  size_t made() const { return host.sockets.size() - first; }
  FakeSocket& socket(size_t i) { return *host.sockets[first + i]; }
  std::string message() const { return db.message; }

  fakehost::FakeHost host;
  plugin::DBDatabase db{};
  int token = 0;
  int stringsBefore = 0;
  size_t first = 0;
  std::string rootFile;
  std::string rootCert;   // the connection's sslrootcert
};

const char noTls[] = "server does not support SSL, but SSL was required";
const char closedText[] = "server closed the connection unexpectedly";

// 'N': prefer and allow go on in plaintext on the same connection; require
// and above stop with libpq's text and send nothing more.
TEST_F(TlsStart, AServerWithoutTls) {
  struct Case {
    const char* mode;
    bool connects;
  };
  for (const Case& c : {Case{"prefer", true}, Case{"require", false}, Case{"verify-ca", false},
                        Case{"verify-full", false}}) {
    SCOPED_TRACE(c.mode);
    Peer peer;
    peer.answer = "N";
    EXPECT_EQ(connect(c.mode, peer), c.connects) << message();
    ASSERT_FALSE(peer.received.empty());
    EXPECT_EQ(peer.received[0], sslRequest) << "SSLRequest first, before any name is sent";
    EXPECT_EQ(made(), 1u);
    if (c.connects) {
      ASSERT_GE(peer.received.size(), 2u);   // then the session's query
      EXPECT_TRUE(isStartupPacket(peer.received[1]));
      EXPECT_EQ(db.conn->tls, nullptr);
    } else {
      EXPECT_EQ(peer.received.size(), 1u) << "nothing after the refusal";
      EXPECT_EQ(message(), noTls);
    }
  }
}

// disable never asks; allow asks only after a plaintext login was refused.
TEST_F(TlsStart, DisableAndAllowStartInPlaintext) {
  Peer plain;
  ASSERT_TRUE(connect("disable", plain)) << message();
  ASSERT_GE(plain.received.size(), 1u);
  EXPECT_TRUE(isStartupPacket(plain.received[0]));

  Peer allow;
  ASSERT_TRUE(connect("allow", allow)) << message();
  EXPECT_TRUE(isStartupPacket(allow.received[0]));

  // Refused in plaintext: allow tries once more with TLS, which this server has not.
  Peer refusing;
  refusing.answer = "N";
  refusing.refusal = fields('E', {{'S', "FATAL"}, {'C', "28000"}, {'M', "no pg_hba.conf entry"}});
  EXPECT_FALSE(connect("allow", refusing));
  ASSERT_EQ(made(), 2u);
  EXPECT_TRUE(isStartupPacket(socket(0).writes[0]));
  EXPECT_EQ(socket(1).writes[0], sslRequest);
  EXPECT_EQ(message(), "FATAL:  no pg_hba.conf entry\n\nFATAL:  no pg_hba.conf entry")
      << "both refusals told";
}

// Answers that are not 'S' or 'N' end the attempt in every mode that asked,
// with no plaintext retry: the peer is not behaving as a server does.
TEST_F(TlsStart, AnswersThatEndTheAttempt) {
  struct Case {
    const char* name;
    std::string answer;
    std::string message;
  };
  const Case cases[] = {
      {"an error", fields('E', {{'S', "FATAL"}, {'C', "53300"}, {'M', "sorry, too many clients"}}),
       "FATAL:  sorry, too many clients"},
      {"a cut", "", closedText},
      {"an error cut short", "E" + be32(40) + "SFATAL", closedText},
      {"an error of a nonsense length", "E" + be32(2), closedText},
      {"another byte", "R", "received invalid response to SSL negotiation: R"},
      {"bytes behind the 'S'", "S" + auth(0) + ready(), "received unencrypted data after SSL response"},
  };
  for (const char* mode : {"prefer", "require", "verify-full"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(mode) + ": " + c.name);
      Peer peer;
      peer.answer = c.answer;
      EXPECT_FALSE(connect(mode, peer));
      EXPECT_EQ(made(), 1u) << "no second attempt";
      EXPECT_EQ(peer.received.size(), 1u) << "nothing sent after SSLRequest";
      EXPECT_EQ(message().substr(0, c.message.size()), c.message);
    }
  }
}

// 'S' and then no TLS: a failed handshake. prefer tries once more without
// TLS on a new connection; require does not.
TEST_F(TlsStart, AFailedHandshake) {
  struct Case {
    const char* name;
    std::string afterS;   // a second chunk, as the host gives it
    std::string message;
  };
  const Case cases[] = {
      {"a cut", "", "SSL SYSCALL error: EOF detected"},
      {"plaintext where TLS records belong", auth(0) + ready(), "SSL error: "},
  };
  // A root file that is not there: require goes on unverified, as libpq does.
  rootCert = rootFile + ".none";
  {
    const char* mode = "require";   // an empty root file: only require gets to the handshake
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(mode) + ": " + c.name);
      Peer peer;
      peer.answer = "S";
      peer.afterHello = c.afterS;
      EXPECT_FALSE(connect(mode, peer));
      EXPECT_EQ(made(), 1u);
      EXPECT_EQ(message().substr(0, c.message.size()), c.message) << message();
    }
  }

  // prefer: the second connection goes without TLS and logs in.
  Peer peer;
  peer.answer = "S";
  ASSERT_TRUE(connect("prefer", peer)) << message();
  ASSERT_EQ(made(), 2u);
  EXPECT_EQ(socket(0).writes[0], sslRequest);
  EXPECT_TRUE(isStartupPacket(socket(1).writes[0])) << "plaintext the second time";
  EXPECT_EQ(db.conn->tls, nullptr);
}

// sslnegotiation=direct sends no SSLRequest: the first bytes are the TLS
// hello (a handshake record, type 22).
TEST_F(TlsStart, DirectNegotiationStartsWithTheHandshake) {
  rootCert = rootFile + ".none";
  Peer peer;
  std::string keys = std::string("sslmode") + '\0' + "require" + '\0' + "sslnegotiation" + '\0' +
                     "direct" + '\0';
  host.dbSettings = keys;
  peer.attach(host.nextSocket);
  EXPECT_FALSE(plugin::Connect(&token));
  ASSERT_EQ(host.sockets.size(), 1u);
  ASSERT_FALSE(host.sockets[0]->writes.empty());
  EXPECT_EQ(host.sockets[0]->writes[0][0], '\x16');
  EXPECT_NE(host.sockets[0]->writes[0].find("postgresql"), std::string::npos) << "ALPN offered";
  EXPECT_EQ(std::string(db.message), "SSL SYSCALL error: EOF detected");
}

// Keys the connection refuses before any socket is made.
TEST_F(TlsStart, SettingsRefusedBeforeConnecting) {
  const std::pair<const char*, std::string> cases[] = {
      {"verify", "invalid sslmode value: \"verify\""},
      {"Require", "invalid sslmode value: \"Require\""},
  };
  for (const auto& [mode, text] : cases) {
    SCOPED_TRACE(mode);
    Peer peer;
    EXPECT_FALSE(connect(mode, peer));
    EXPECT_EQ(message(), text);
    EXPECT_EQ(made(), 0u);
  }
}

// require and above never send the plaintext 1.0 startup, even when 3.0 was
// not asked for: the first bytes on the wire are SSLRequest.
TEST_F(TlsStart, RequireSkipsTheProtocol1Startup) {
  setEnvironment("PGPLUGIN_PROTOCOL", nullptr);
  Peer peer;
  peer.answer = "N";
  EXPECT_FALSE(connect("require", peer));
  ASSERT_EQ(made(), 1u);
  EXPECT_EQ(socket(0).writes[0], sslRequest);
}

}  // namespace
