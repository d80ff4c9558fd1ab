// The rules around the handshake that need no server: the certificate's
// names against the host name, and the TLS keys with their defaults and
// refusals.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "backend/tls_link.h"
#include "backend/tls_settings.h"

namespace {

using platform::CertificateNames;

// Exercises plugin::certificateMatchesHost, plugin::isAddressLiteral and
// plugin::resolveTlsSettings without opening a connection. The certificate tests build name lists
// by hand and compare both the verdict and the exact error text. The settings tests run through a
// fixture that points HOME at a fresh temporary folder, so default file lookups see just what the
// test put there. Each table row is one input with its expected error, where a null error means
// success, and the loop below the table names the row in its failures.
std::string ip(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

TEST(CertificateHostName, MatchesAsLibpqDoes) {
  // An IPv6 address is 16 bytes, here 15 zeros and a final 1. Both "::1" and the fully written
  // form have to match it, so the comparison can't be one of text.
  const std::string v6loopback = std::string(15, '\0') + "\x01";
  struct Case {
    const char* name;
    // Filled by position: DNS names from the SANs, then raw IP addresses from the SANs, then
    // common names. Swapping two lists in a row still compiles but tests another rule.
    CertificateNames names;
    const char* host;
    const char* error;   // null: the host matches
  };
  // Refusals quote the first name and count the rest: two DNS names and one address give "(and 2
  // other names)", while a DNS name and a CN give "(and 1 other name)". The zero-byte row passes
  // its length explicitly, 14 + 1 + 9 = 24, because the literal would otherwise stop after
  // "db.example.com" and match.
  const Case cases[] = {
      {"a SAN DNS name", {{"db.example.com"}, {}, {"other"}}, "db.example.com", nullptr},
      {"letter case does not count", {{"DB.Example.COM"}, {}, {}}, "db.example.com", nullptr},
      {"the second SAN", {{"a.example.com", "db.example.com"}, {}, {}}, "db.example.com", nullptr},
      {"a wildcard for one label", {{"*.example.com"}, {}, {}}, "db.example.com", nullptr},
      {"a wildcard is not two labels",
       {{"*.example.com"}, {}, {}},
       "a.db.example.com",
       "server certificate for \"*.example.com\" does not match host name \"a.db.example.com\""},
      {"a wildcard is not the bare domain",
       {{"*.example.com"}, {}, {}},
       "example.com",
       "server certificate for \"*.example.com\" does not match host name \"example.com\""},
      {"a wildcard only in front",
       {{"db.*.com"}, {}, {}},
       "db.example.com",
       "server certificate for \"db.*.com\" does not match host name \"db.example.com\""},
      {"the CN is ignored beside a DNS SAN",
       {{"other.example.com"}, {}, {"db.example.com"}},
       "db.example.com",
       "server certificate for \"other.example.com\" does not match host name \"db.example.com\""},
      {"the CN without SANs", {{}, {}, {"db.example.com"}}, "db.example.com", nullptr},
      {"a wildcard CN", {{}, {}, {"*.example.com"}}, "db.example.com", nullptr},
      {"the CN beside an IP SAN, for a name", {{}, {ip({10, 0, 0, 1})}, {"db"}}, "db", nullptr},
      {"an IPv4 SAN", {{"localhost"}, {ip({127, 0, 0, 1})}, {}}, "127.0.0.1", nullptr},
      {"an IPv6 SAN", {{}, {v6loopback}, {}}, "::1", nullptr},
      {"an IPv6 SAN written in full", {{}, {v6loopback}, {}}, "0:0:0:0:0:0:0:1", nullptr},
      {"another address",
       {{}, {ip({127, 0, 0, 2})}, {"127.0.0.1"}},
       "127.0.0.1",
       "server certificate for \"127.0.0.2\" does not match host name \"127.0.0.1\""},
      {"an address host, DNS SANs only: the CN counts too",
       {{"localhost"}, {}, {"127.0.0.1"}},
       "127.0.0.1",
       nullptr},
      {"an address host against a DNS name and the CN",
       {{"localhost"}, {}, {"localhost"}},
       "127.0.0.1",
       "server certificate for \"localhost\" (and 1 other name) does not match host name "
       "\"127.0.0.1\""},
      {"three names",
       {{"a.example.com", "b.example.com"}, {ip({10, 1, 2, 3})}, {}},
       "c.example.com",
       "server certificate for \"a.example.com\" (and 2 other names) does not match host name "
       "\"c.example.com\""},
      {"no name at all", {{}, {}, {}}, "db", "could not get server's host name from server certificate"},
      {"a zero byte inside a name",
       {{std::string("db.example.com\0.evil.com", 24)}, {}, {}},
       "db.example.com",
       "SSL certificate's name contains embedded null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh for each row, so a message from an earlier refusal can't satisfy a later one.
    std::string error;
    EXPECT_EQ(plugin::certificateMatchesHost(c.names, c.host, &error), c.error == nullptr);
    // The whole text is compared, and a match must leave the error empty.
    EXPECT_EQ(error, c.error != nullptr ? c.error : "");
  }
}

TEST(CertificateHostName, AddressLiterals) {
  for (const char* address : {"127.0.0.1", "0.0.0.0", "::1", "::", "fe80::1:2", "1:2:3:4:5:6:7:8",
                              "::ffff:10.0.0.1", "2001:db8::"})
    EXPECT_TRUE(plugin::isAddressLiteral(address)) << address;
  // Each entry breaks one rule, among them an octet above 255, too few or too many parts, nine
  // groups, a second "::", a group of five digits and a hexadecimal octet. The empty string is not
  // an address either.
  for (const char* name : {"localhost", "db.example.com", "127.0.0.256", "1.2.3", "1.2.3.4.5",
                           "1:2:3:4:5:6:7:8:9", "1::2::3", ":1", "12345::", "", "0x7f.0.0.1"})
    EXPECT_FALSE(plugin::isAddressLiteral(name)) << name;
}

// The keys as a connection gives them, resolved in a home folder of the test's own.
class TlsKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/tls-keys.XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    home = folder;
    // Copied before setenv replaces the variable, since getenv's pointer may not survive that. A
    // null can't initialise a std::string, hence the empty fallback.
    savedHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    ::setenv("HOME", home.c_str(), 1);
  }
  void TearDown() override {
    ::setenv("HOME", savedHome.c_str(), 1);
    std::system(("rm -rf '" + home + "'").c_str());
  }
  // Creates the parent folders first, because ofstream does not. The content is a single "x", so
  // tests that succeed with these files depend on their presence and not on a readable
  // certificate. The path stands in single quotes in the shell command, so relative must not
  // contain one.
  void file(const std::string& relative) {
    std::system(("mkdir -p \"$(dirname '" + home + "/" + relative + "')\"").c_str());
    std::ofstream(home + "/" + relative) << "x";
  }
  bool resolve(const std::map<std::string, std::string>& keys, plugin::TlsSettings* out,
               std::string* error) {
    return plugin::resolveTlsSettings(
        [&](const char* key) -> const std::string* {
          auto at = keys.find(key);
          // Null says the key was not given, which differs from a key given as empty. The pointer
          // leads into the caller's map, which outlives the call.
          return at != keys.end() ? &at->second : nullptr;
        },
        out, error);
  }

  std::string home, savedHome;
};

TEST_F(TlsKeys, DefaultsAreLibpqs) {
  plugin::TlsSettings s;
  std::string error;
  ASSERT_TRUE(resolve({}, &s, &error)) << error;
  EXPECT_EQ(s.mode, plugin::SslMode::prefer);
  EXPECT_EQ(s.channelBinding, plugin::ChannelBinding::prefer);
  EXPECT_TRUE(s.sendServerName);
  EXPECT_EQ(s.options.minVersion, platform::tlsVersion12);
  EXPECT_EQ(s.options.maxVersion, 0);
  // The home folder is still empty here, so there is no root.crt to turn verification on.
  EXPECT_FALSE(s.options.verifyChain) << "nothing to verify against";
  EXPECT_EQ(s.options.certFile, "");

  // The files under ~/.postgresql are found, and a root certificate there is
  // checked in every mode.
  file(".postgresql/root.crt");
  file(".postgresql/root.crl");
  file(".postgresql/postgresql.crt");
  file(".postgresql/postgresql.key");
  // Resolves into the same s as before, so verifyChain has to change from false to true.
  ASSERT_TRUE(resolve({{"sslmode", "require"}}, &s, &error)) << error;
  EXPECT_TRUE(s.options.verifyChain);
  EXPECT_EQ(s.options.rootCertFile, home + "/.postgresql/root.crt");
  EXPECT_EQ(s.options.crlFile, home + "/.postgresql/root.crl");
  EXPECT_EQ(s.options.certFile, home + "/.postgresql/postgresql.crt");
  EXPECT_EQ(s.options.keyFile, home + "/.postgresql/postgresql.key");
}

TEST_F(TlsKeys, ValuesAndRefusals) {
  file("ca.crt");
  file("client.crt");
  // Only these two files exist. The none.crt and none.key paths used below are never created.
  const std::string ca = home + "/ca.crt", clientCert = home + "/client.crt";
  struct Case {
    const char* name;
    std::map<std::string, std::string> keys;
    // Looked for as a part of the message, because some messages include the temporary folder's
    // path, which differs on each run.
    const char* error;   // null: accepted
  };
  // The verify-ca row relies on the fixture's new folder per test: a root.crt left by another test
  // would make it succeed. The none.key path is refused beside a certificate, yet accepted when no
  // certificate is given or sslcertmode is disable.
  const Case cases[] = {
      {"every mode by name", {{"sslmode", "verify-full"}, {"sslrootcert", ca}}, nullptr},
      {"an unknown mode", {{"sslmode", "on"}}, "invalid sslmode value: \"on\""},
      {"an unknown binding", {{"channel_binding", "yes"}}, "invalid channel_binding value: \"yes\""},
      {"an unknown version",
       {{"ssl_min_protocol_version", "TLSv1.4"}},
       "invalid ssl_min_protocol_version value: \"TLSv1.4\""},
      {"a range the wrong way round",
       {{"ssl_min_protocol_version", "TLSv1.3"}, {"ssl_max_protocol_version", "TLSv1.2"}},
       "invalid SSL protocol version range"},
      {"verify-ca without a root file",
       {{"sslmode", "verify-ca"}},
       "/.postgresql/root.crt\" does not exist\nEither provide the file, use the system's trusted "
       "roots with sslrootcert=system, or change sslmode to disable server certificate "
       "verification."},
      {"a given root file that is not there",
       {{"sslmode", "verify-full"}, {"sslrootcert", home + "/none.crt"}},
       "/none.crt\" does not exist"},
      {"a weak mode beside the system store",
       {{"sslmode", "require"}, {"sslrootcert", "system"}},
       "weak sslmode \"require\" may not be used with sslrootcert=system (use \"verify-full\")"},
      {"a certificate without its key",
       {{"sslcert", clientCert}, {"sslkey", home + "/none.key"}},
       "certificate present, but not private key file \""},
      {"a key without a certificate is never read", {{"sslkey", home + "/none.key"}}, nullptr},
      {"direct negotiation", {{"sslnegotiation", "direct"}, {"sslmode", "require"}}, nullptr},
      {"an unknown certificate mode", {{"sslcertmode", "always"}}, "invalid sslcertmode value: \"always\""},
      {"no certificate, no key needed", {{"sslcertmode", "disable"}, {"sslcert", clientCert},
                                          {"sslkey", home + "/none.key"}}, nullptr},
      {"an unknown negotiation", {{"sslnegotiation", "tls"}}, "invalid sslnegotiation value: \"tls\""},
      {"direct negotiation beside a mode that may go on in plaintext",
       {{"sslnegotiation", "direct"}, {"sslmode", "allow"}},
       "weak sslmode \"allow\" may not be used with sslnegotiation=direct"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plugin::TlsSettings s;
    std::string error;
    EXPECT_EQ(resolve(c.keys, &s, &error), c.error == nullptr) << error;
    if (c.error != nullptr) {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }

  // The system store means verify-full unless a mode is given.
  plugin::TlsSettings s;
  std::string error;
  // No sslmode is given, and the result is verifyFull where an empty set of keys gives prefer.
  ASSERT_TRUE(resolve({{"sslrootcert", "system"}}, &s, &error)) << error;
  EXPECT_EQ(s.mode, plugin::SslMode::verifyFull);
  EXPECT_TRUE(s.options.systemRoots);
  // Each of these three keys moves a field away from its default: server name sending from on to
  // off, binding from prefer to require, and the maximum version from 0 to TLS 1.3.
  ASSERT_TRUE(resolve({{"sslsni", "0"}, {"channel_binding", "require"},
                       {"ssl_max_protocol_version", "TLSv1.3"}},
                      &s, &error));
  EXPECT_FALSE(s.sendServerName);
  EXPECT_EQ(s.channelBinding, plugin::ChannelBinding::require);
  EXPECT_EQ(s.options.maxVersion, platform::tlsVersion13);
}

}  // namespace
