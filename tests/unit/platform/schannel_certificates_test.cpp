// The certificate work of the Windows TLS client against fixtures made with
// the openssl program: the chain rule and its reasons, the names the
// host-name rule reads, the channel-binding hash, and which client keys are
// taken and which refused with what text. The handshakes themselves run
// against real servers in scripts/wine-test.sh.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/schannel_certificates.h"

namespace {

#include "tests/unit/platform/schannel_fixtures.inc"

// Each fixture as a file of its own, as the connection settings name them.
class SchannelCertificates : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const std::string& path : files_) std::remove(path.c_str());
  }
  std::string file(const std::string& text) {
    std::string path = ::testing::TempDir() + "schannel_fixture_" +
                       std::to_string(GetCurrentProcessId()) + "_" +
                       std::to_string(files_.size()) + ".pem";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f != nullptr) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
    files_.push_back(path);
    return path;
  }
  // The first certificate of a PEM text as a context (freed by the test).
  PCCERT_CONTEXT certificate(const char* pem) {
    std::vector<platform::PemBlock> blocks;
    std::string error;
    EXPECT_TRUE(platform::readPemFile(file(pem), &blocks, &error)) << error;
    if (blocks.empty()) return nullptr;
    return CertCreateCertificateContext(X509_ASN_ENCODING,
                                        reinterpret_cast<const BYTE*>(blocks[0].der.data()),
                                        static_cast<DWORD>(blocks[0].der.size()));
  }
  // The server's certificate as a handshake hands it over: in a store with the
  // rest of the chain the server sent (`sent`, PEM; may be empty).
  PCCERT_CONTEXT presented(const char* pem, const std::string& sent) {
    HCERTSTORE store =
        CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
    std::vector<platform::PemBlock> blocks, more;
    std::string error;
    EXPECT_TRUE(platform::readPemFile(file(pem), &blocks, &error)) << error;
    EXPECT_TRUE(platform::readPemFile(file(sent), &more, &error)) << error;
    PCCERT_CONTEXT leaf = nullptr;
    blocks.insert(blocks.end(), more.begin(), more.end());
    for (size_t i = 0; i < blocks.size(); ++i) {
      EXPECT_TRUE(CertAddEncodedCertificateToStore(
          store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(blocks[i].der.data()),
          static_cast<DWORD>(blocks[i].der.size()), CERT_STORE_ADD_ALWAYS,
          i == 0 ? &leaf : nullptr));
    }
    CertCloseStore(store, 0);  // the leaf's context keeps it open
    return leaf;
  }
  std::vector<std::string> files_;
};

std::string hex(const std::string& bytes) {
  std::string out;
  char two[3];
  for (unsigned char c : bytes) {
    std::snprintf(two, sizeof two, "%02x", c);
    out += two;
  }
  return out;
}

TEST_F(SchannelCertificates, TheChainMustEndAtARootOfTheFile) {
  struct Case {
    const char* name;
    const char* server;
    std::string sent;  // what the server sent beside its certificate
    std::string roots;
    bool passes;
    const char* reason;
  };
  const Case cases[] = {
      {"its own authority", serverCert, "", caCert, true, ""},
      {"its own authority, sent too", serverCert, caCert, caCert, true, ""},
      {"the authority among others", serverCert, "", std::string(otherCaCert) + caCert, true, ""},
      {"another authority", serverCert, "", otherCaCert, false,
       "unable to get local issuer certificate"},
      // A root the server sends itself is no anchor unless the file has it.
      {"another authority, the server's root sent", serverCert, caCert, otherCaCert, false,
       "self-signed certificate in certificate chain"},
      {"a root sent as the server's certificate", caCert, "", otherCaCert, false,
       "self-signed certificate"},
      {"a certificate for clients only", clientOnlyCert, "", caCert, false,
       "unsupported certificate purpose"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    HCERTSTORE roots = platform::loadRootStore(file(c.roots), &error);
    ASSERT_NE(roots, nullptr) << error;
    PCCERT_CONTEXT server = presented(c.server, c.sent);
    ASSERT_NE(server, nullptr);
    std::string reason;
    EXPECT_EQ(platform::verifyServerChain(server, roots, &reason), c.passes) << reason;
    EXPECT_EQ(reason, c.reason);
    CertFreeCertificateContext(server);
    CertCloseStore(roots, 0);
  }
}

TEST_F(SchannelCertificates, ARootFileWithoutCertificatesIsRefused) {
  struct Case {
    const char* name;
    std::string text;
    const char* why;
  };
  const Case cases[] = {
      {"empty", "", "no certificate or crl found"},
      {"a key only", ecKeyPkcs8, "no certificate or crl found"},
      {"a block cut short", std::string(caCert).substr(0, 200), "bad end line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = file(c.text);
    std::string error;
    EXPECT_EQ(platform::loadRootStore(path, &error), nullptr);
    EXPECT_EQ(error, "could not read root certificate file \"" + path + "\": " + c.why);
  }
  std::string error;
  EXPECT_EQ(platform::loadRootStore(::testing::TempDir() + "no_such_root.crt", &error), nullptr);
  EXPECT_NE(error.find("could not open file"), std::string::npos) << error;
}

TEST_F(SchannelCertificates, NamesAsTheHostNameRuleReadsThem) {
  PCCERT_CONTEXT cert = certificate(serverCert);
  ASSERT_NE(cert, nullptr);
  platform::CertificateNames names;
  platform::certificateNames(cert, &names);
  EXPECT_EQ(names.dnsNames, (std::vector<std::string>{"db.example.com", "*.example.org"}));
  EXPECT_EQ(names.ipAddresses,
            (std::vector<std::string>{std::string("\x7f\x00\x00\x01", 4),
                                      std::string(15, '\0') + std::string(1, '\x01')}));
  EXPECT_EQ(names.commonNames, (std::vector<std::string>{"db"}));
  CertFreeCertificateContext(cert);
}

// The server certificate is signed with ECDSA and SHA-384: the binding hashes
// it with SHA-384 (the value from openssl dgst -sha384 over its DER).
TEST_F(SchannelCertificates, EndPointHashUsesTheSignaturesHash) {
  PCCERT_CONTEXT cert = certificate(serverCert);
  ASSERT_NE(cert, nullptr);
  std::string hash, error;
  ASSERT_TRUE(platform::serverEndPointHash(cert, &hash, &error)) << error;
  EXPECT_EQ(hex(hash),
            "e0d19502db753ba16b0526a730c86efa2c456ea5d99b317bda0850c89efe64a82804e4b12747c661231547"
            "0ed7adcc73");
  CertFreeCertificateContext(cert);
}

TEST_F(SchannelCertificates, ClientKeysTakenAndRefused) {
  struct Case {
    const char* name;
    const char* cert;
    const char* key;
    const char* error;  // after the key file's name; "" when taken
  };
  const Case cases[] = {
      {"RSA as PKCS#8", rsaCert, rsaKeyPkcs8, ""},
      {"RSA as PKCS#1", rsaCert, rsaKeyPkcs1, ""},
      {"an encrypted key", rsaCert, rsaKeyEncrypted,
       "\": an encrypted key (sslpassword) cannot be used by this build's TLS (Windows SChannel); "
       "give the key unencrypted"},
      {"an EC key as PKCS#8", serverCert, ecKeyPkcs8,
       "\": only RSA keys can be used for a client certificate by this build's TLS (Windows "
       "SChannel)"},
      {"an EC key in SEC 1 form", serverCert, ecKeySec1,
       "\": only RSA keys can be used for a client certificate by this build's TLS (Windows "
       "SChannel)"},
      {"another RSA key", rsaCert, otherRsaKey, "\": key values mismatch"},
      {"a file without a key", rsaCert, caCert, "\": no start line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string certFile = file(c.cert), keyFile = file(c.key);
    platform::ClientIdentity identity;
    std::string error;
    const bool taken = platform::loadClientIdentity(certFile, keyFile, &identity, &error);
    EXPECT_EQ(taken, c.error[0] == 0) << error;
    if (taken) {
      ASSERT_NE(identity.cert, nullptr);
      // The system's TLS finds the key through the container the certificate names.
      HCRYPTPROV provider = 0;
      DWORD keySpec = 0;
      BOOL mustFree = FALSE;
      EXPECT_TRUE(CryptAcquireCertificatePrivateKey(identity.cert, 0, nullptr, &provider, &keySpec,
                                                    &mustFree));
      if (mustFree) CryptReleaseContext(provider, 0);
      const std::wstring container = identity.container;
      platform::releaseClientIdentity(&identity);
      HCRYPTPROV gone = 0;
      EXPECT_FALSE(CryptAcquireContextW(&gone, container.c_str(), MS_ENH_RSA_AES_PROV_W,
                                        PROV_RSA_AES, CRYPT_SILENT))
          << "the key container outlived its identity";
    } else {
      const bool mismatch = std::string(c.error) == "\": key values mismatch";
      EXPECT_EQ(error, std::string(mismatch ? "certificate does not match private key file \""
                                            : "could not load private key file \"") +
                           keyFile + c.error);
      EXPECT_EQ(identity.cert, nullptr);
    }
  }
}

}  // namespace
