// Whole TLS sessions against a server of the test's own: libssl's server side
// on memory buffers behind the fake host's socket, with a certificate
// authority and certificates made here. Its records reach the plugin in small
// chunks, so every read crosses record and chunk boundaries; what the plugin
// reads and writes above the TLS layer is checked as plaintext.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "backend/db_database.h"
#include "backend/query.h"
#include "backend/scram_exchange.h"
#include "backend/startup.h"
#include "backend/tls_link.h"
#include "protocol/wire_codes.h"
#include "tests/unit/backend/backend_test_support.h"
#include "tests/unit/backend/protocol3_support.h"

namespace {

using namespace backendtest;
using namespace proto3test;
using fakehost::FakeSocket;

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

Key newKey() { return Key(EVP_EC_gen("P-256")); }

void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  ASSERT_NE(ext, nullptr);
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A certificate for `key` named `cn`, signed by issuer (itself when null),
// valid from now for `days` (negative: expired already).
Cert makeCert(EVP_PKEY* key, const char* cn, X509* issuer, EVP_PKEY* issuerKey, long days,
              const char* altNames, bool authority) {
  Cert cert(X509_new());
  X509_set_version(cert.get(), 2);
  static long serial = 1;
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), days < 0 ? -2 * 86400 : 0);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 86400);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn),
                             -1, -1, 0);
  X509* signer = issuer != nullptr ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  if (authority) {
    addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  }
  if (altNames != nullptr) addExtension(cert.get(), signer, NID_subject_alt_name, altNames);
  X509_sign(cert.get(), issuerKey != nullptr ? issuerKey : key, EVP_sha256());
  return cert;
}

std::string pemOf(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<size_t>(n));
  BIO_free(bio);
  return out;
}

// The test's authority and the server's certificates, made once.
struct Pki {
  Key caKey = newKey(), serverKey = newKey(), otherKey = newKey();
  Cert ca = makeCert(caKey.get(), "test CA", nullptr, nullptr, 30, nullptr, true);
  Cert other = makeCert(otherKey.get(), "other CA", nullptr, nullptr, 30, nullptr, true);
  Cert server = makeCert(serverKey.get(), "db.example", ca.get(), caKey.get(), 30,
                         "DNS:db.example,IP:10.1.2.3", false);
  Cert expired = makeCert(serverKey.get(), "db.example", ca.get(), caKey.get(), -1,
                          "DNS:db.example", false);
  // Named by the process: ctest runs each test as a process of its own, at once.
  std::string caFile = ::testing::TempDir() + "tls_session_ca." + std::to_string(getpid()) + ".crt";
  std::string otherFile =
      ::testing::TempDir() + "tls_session_other." + std::to_string(getpid()) + ".crt";

  ~Pki() {
    std::remove(caFile.c_str());
    std::remove(otherFile.c_str());
  }
  Pki() {
    for (auto [file, cert] : {std::pair{&caFile, ca.get()}, std::pair{&otherFile, other.get()}}) {
      std::FILE* f = std::fopen(file->c_str(), "w");
      std::string pem = pemOf(cert);
      std::fwrite(pem.data(), 1, pem.size(), f);
      std::fclose(f);
    }
  }
};

Pki& pki() {
  static Pki made;
  return made;
}

const std::string sslRequest = be32(8) + be32(pgwire::sslRequestCode);

// A 3.0 server behind TLS: trust logins (or SCRAM offered with -PLUS, whose
// first client message it checks and then refuses), and a query answered
// with `rows` rows of `width` bytes each.
class TlsPeer {
 public:
  X509* cert = pki().server.get();
  size_t chunk = 7;        // ciphertext handed to the plugin in pieces of this many bytes
  bool offerScram = false;
  int rows = 0, width = 0;
  std::string startup;     // the plaintext startup packet it read
  std::string queries;     // the plaintext Query messages it read
  std::string bindingSeen;   // the c= the client's SASL messages would sign, decoded
  std::string gs2Seen;

  ~TlsPeer() {
    // Sockets still open (a close_notify yet to come) must not call a peer that is gone.
    for (FakeSocket* s : fakehost::FakeHost::current().sockets) s->onWrite = nullptr;
    SSL_free(ssl_);
    SSL_CTX_free(ctx_);
  }
  void attach(FakeSocket& s) {
    s.onWrite = [this](FakeSocket& socket, const std::string& bytes) { onWrite(socket, bytes); };
  }
  std::string endPointHash() const {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    X509_digest(cert, EVP_sha256(), out, &n);
    return std::string(reinterpret_cast<char*>(out), n);
  }

 private:
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  std::string plain_;   // plaintext received and not yet used

  void start() {
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx_, cert);
    SSL_CTX_use_PrivateKey(ctx_, pki().serverKey.get());
    ssl_ = SSL_new(ctx_);
    SSL_set_bio(ssl_, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
    SSL_set_accept_state(ssl_);
  }
  void sendPlain(const std::string& bytes) { SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())); }
  void flush(FakeSocket& s) {
    char buffer[4096];
    int n;
    std::string out;
    while ((n = BIO_read(SSL_get_wbio(ssl_), buffer, sizeof buffer)) > 0) out.append(buffer, n);
    for (size_t at = 0; at < out.size(); at += chunk) s.queue(out.substr(at, chunk));
  }
  void onWrite(FakeSocket& s, const std::string& bytes) {
    if (ssl_ == nullptr) {
      ASSERT_EQ(bytes, sslRequest);
      start();
      s.queue("S");
      return;
    }
    BIO_write(SSL_get_rbio(ssl_), bytes.data(), static_cast<int>(bytes.size()));
    if (!SSL_is_init_finished(ssl_)) SSL_do_handshake(ssl_);
    if (SSL_is_init_finished(ssl_)) {
      char buffer[65536];
      int n;
      while ((n = SSL_read(ssl_, buffer, sizeof buffer)) > 0) plain_.append(buffer, n);
      serve();
    }
    flush(s);
  }
  // Answers each whole message of the plaintext.
  void serve() {
    for (;;) {
      if (startup.empty()) {
        if (plain_.size() < 4) return;
        size_t length = static_cast<uint8_t>(plain_[2]) * 256u + static_cast<uint8_t>(plain_[3]);
        if (plain_.size() < length) return;
        startup = plain_.substr(0, length);
        plain_.erase(0, length);
        if (offerScram) {
          sendPlain(auth(10, cstr("SCRAM-SHA-256-PLUS") + cstr("SCRAM-SHA-256") + std::string(1, '\0')));
        } else {
          sendPlain(auth(0) + parameter("server_version", "15.4") + m3('K', be32(7) + be32(8)) + ready());
        }
        continue;
      }
      if (plain_.size() < 5) return;
      size_t length = (static_cast<uint8_t>(plain_[1]) << 24 | static_cast<uint8_t>(plain_[2]) << 16 |
                       static_cast<uint8_t>(plain_[3]) << 8 | static_cast<uint8_t>(plain_[4])) + 1u;
      if (plain_.size() < length) return;
      std::string message = plain_.substr(0, length);
      plain_.erase(0, length);
      if (message[0] == 'p') {   // SASLInitialResponse: mechanism, length, client-first
        std::string body = message.substr(5);
        std::string mechanism = body.substr(0, body.find('\0'));
        std::string first = body.substr(mechanism.size() + 1 + 4);
        gs2Seen = mechanism + " " + first.substr(0, first.find(",,") + 2);
        // What its c= will carry: the GS2 header and, bound, the certificate's hash.
        bindingSeen = first.substr(0, first.find(",,") + 2);
        sendPlain(fields('E', {{'S', "FATAL"}, {'C', "28P01"}, {'M', "scram checked"}}));
      } else if (message[0] == 'Q') {
        queries += message;
        if (message.find("pg_is_in_recovery") != std::string::npos) {
          sendPlain(sessionAnswer());
          continue;
        }
        std::string reply = rowDescription({{"v", 25, -1}});
        for (int i = 0; i < rows; ++i) reply += dataRow({std::string(static_cast<size_t>(width), static_cast<char>('a' + i % 26))});
        sendPlain(reply + complete("SELECT " + std::to_string(rows)) + ready());
      }
    }
  }
};

class TlsSession : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("PGPLUGIN_PROTOCOL", "3", 1);
    db.port = 5432;
    db.hostOwned = 1;
    host.constructed[&token] = &db;
    host.dbHost = "db.example";
    host.dbPassword = "secret";
    stringsBefore = host.liveStrings();
  }
  void TearDown() override {
    plugin::closeBackendConn(db.conn);
    db.conn = nullptr;
    unsetenv("PGPLUGIN_PROTOCOL");
    EXPECT_EQ(host.liveStrings(), stringsBefore) << "host strings left unreleased";
  }
  bool connect(TlsPeer& peer, const std::string& keys) {
    host.dbSettings = keys;
    peer.attach(host.nextSocket);
    return plugin::Connect(&token);
  }
  static std::string key(const std::string& name, const std::string& value) {
    return name + '\0' + value + '\0';
  }

  fakehost::FakeHost host;
  plugin::DBDatabase db{};
  int token = 0;
  int stringsBefore = 0;
};

// verify-full against the authority: the login and a result larger than
// any chunk or record read as plaintext, and a long query goes out whole.
TEST_F(TlsSession, RowsAndALongQueryCrossRecordsAndChunks) {
  TlsPeer peer;
  peer.rows = 300;
  peer.width = 700;   // 210 kB of rows: many records, many 64 kB plaintext chunks
  ASSERT_TRUE(connect(peer, key("sslmode", "verify-full") + key("sslrootcert", pki().caFile)))
      << db.message;
  ASSERT_NE(db.conn->tls, nullptr);
  EXPECT_EQ(plugin::tlsProtocol(db.conn), "TLSv1.3");
  EXPECT_NE(peer.startup.find(cstr("user")), std::string::npos);

  const std::string sql = "select '" + std::string(400000, 'q') + "'";
  plugin::PGresult* result = plugin::PQexec(&db, db.conn, sql.c_str());
  ASSERT_NE(result, nullptr) << db.conn->message;
  EXPECT_EQ(result->status, plugin::statusRowsOk);
  ASSERT_EQ(result->rowCount, 300);
  EXPECT_EQ(std::string(result->rows[299][0].value), std::string(700, 'a' + 299 % 26));
  plugin::freePGresult(result);
  // The literal goes out rewritten (E'...'), its 400 kB whole.
  EXPECT_NE(peer.queries.find("'" + std::string(400000, 'q') + "'"), std::string::npos);
}

// What the certificate checks refuse, in libpq's words, and what they let by.
TEST_F(TlsSession, CertificateChecks) {
  struct Case {
    const char* name;
    std::string keys;
    std::string dbHost;
    bool expired;
    const char* error;   // null: connects
  };
  const Case cases[] = {
      {"verify-full by name", key("sslmode", "verify-full") + key("sslrootcert", pki().caFile),
       "db.example", false, nullptr},
      {"verify-full by address", key("sslmode", "verify-full") + key("sslrootcert", pki().caFile),
       "10.1.2.3", false, nullptr},
      {"another name", key("sslmode", "verify-full") + key("sslrootcert", pki().caFile),
       "other.example", false,
       "server certificate for \"db.example\" (and 1 other name) does not match host name "
       "\"other.example\""},
      {"another name is fine for verify-ca",
       key("sslmode", "verify-ca") + key("sslrootcert", pki().caFile), "other.example", false,
       nullptr},
      {"another authority", key("sslmode", "verify-ca") + key("sslrootcert", pki().otherFile),
       "db.example", false, "SSL error: certificate verify failed"},
      {"expired", key("sslmode", "verify-ca") + key("sslrootcert", pki().caFile), "db.example",
       true, "SSL error: certificate verify failed: certificate has expired"},
      {"expired but nothing verified", key("sslmode", "require"), "db.example", true, nullptr},
      {"a certificate required of a server that asks for none",
       key("sslmode", "require") + key("sslcertmode", "require"), "db.example", false,
       "server did not request an SSL certificate"},
      {"a TLS 1.2 ceiling the server meets",
       key("sslmode", "require") + key("ssl_max_protocol_version", "TLSv1.2"), "db.example", false,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plugin::closeBackendConn(db.conn);
    db.conn = nullptr;
    host.dbHost = c.dbHost;
    TlsPeer peer;
    if (c.expired) peer.cert = pki().expired.get();
    EXPECT_EQ(connect(peer, c.keys), c.error == nullptr) << db.message;
    if (c.error != nullptr) {
      EXPECT_EQ(std::string(db.message).substr(0, std::strlen(c.error)), c.error);
    }
    EXPECT_TRUE(c.error != nullptr || db.conn->tls != nullptr);
  }
}

// SCRAM over TLS: -PLUS with the certificate's hash unless binding is
// disabled; required binding refuses a login that skips it.
TEST_F(TlsSession, ChannelBindingSignsTheCertificate) {
  struct Case {
    const char* binding;
    const char* gs2;   // mechanism and GS2 header the client chose
  };
  for (const Case& c : {Case{"prefer", "SCRAM-SHA-256-PLUS p=tls-server-end-point,,"},
                        Case{"require", "SCRAM-SHA-256-PLUS p=tls-server-end-point,,"},
                        Case{"disable", "SCRAM-SHA-256 n,,"}}) {
    SCOPED_TRACE(c.binding);
    TlsPeer peer;
    peer.offerScram = true;
    EXPECT_FALSE(connect(peer, key("sslmode", "require") + key("channel_binding", c.binding)));
    EXPECT_EQ(std::string(db.message), "FATAL:  scram checked");
    EXPECT_EQ(peer.gs2Seen, c.gs2);
  }

  // The client-final message's c= is base64 of the header and the certificate's hash.
  plugin::proto3::ScramExchange x{};
  TlsPeer peer;
  const std::string hash = peer.endPointHash();
  ASSERT_TRUE(plugin::proto3::scramSetBinding(&x, plugin::proto3::gs2EndPoint, hash.data(),
                                              hash.size()));
  char first[256], final[1024];
  ASSERT_GT(plugin::proto3::scramClientFirstWith(&x, "", "abc", first, sizeof first), 0);
  const std::string serverFirst = "r=abcdef,s=" + std::string("c2FsdA==") + ",i=4096";
  ASSERT_GT(plugin::proto3::scramClientFinal(&x, "pw", serverFirst.data(), serverFirst.size(),
                                             final, sizeof final),
            0);
  std::string binding = std::string(plugin::proto3::gs2EndPoint) + hash;
  char expected[256];
  plugin::proto3::base64Encode(reinterpret_cast<const uint8_t*>(binding.data()), binding.size(),
                               expected, sizeof expected);
  EXPECT_EQ(std::string(final).substr(0, 2 + std::strlen(expected)), "c=" + std::string(expected));

  // A trust login over TLS skips SCRAM altogether: refused when binding is required.
  TlsPeer trusting;
  EXPECT_FALSE(connect(trusting, key("sslmode", "require") + key("channel_binding", "require")));
  EXPECT_EQ(std::string(db.message),
            "channel binding required, but server authenticated client without channel binding");
}

// The server's close in the middle of a result: the read fails cleanly, the
// connection counts as broken, and nothing is left held.
TEST_F(TlsSession, ACutInsideTheRecordsBreaksTheConnection) {
  TlsPeer peer;
  ASSERT_TRUE(connect(peer, key("sslmode", "require"))) << db.message;
  FakeSocket& s = host.lastSocket();
  s.onWrite = [](FakeSocket& socket, const std::string&) {
    socket.queue(std::string("\x17\x03\x03\x01\x00", 5) + std::string(40, 'x'));   // half a record
  };
  plugin::PGresult* result = plugin::PQexec(&db, db.conn, "select 1");
  EXPECT_TRUE(result == nullptr || result->status != plugin::statusRowsOk);
  EXPECT_EQ(db.conn->closed, 1);
  EXPECT_EQ(db.conn->inChunk, nullptr);
  plugin::freePGresult(result);
}

}  // namespace
