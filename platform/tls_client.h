// A TLS client session from the system's TLS library (libssl on Linux,
// SChannel in the Windows DLL). It owns no socket:
// ciphertext goes in and out through the caller's transport, so the caller's
// own socket routines carry it. Verification of the chain is the library's;
// the host-name rule and every decision of what to verify are the caller's.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct TlsClient;

// Where the ciphertext goes. receive copies up to capacity bytes and answers
// how many (0: none has arrived yet, -1: the connection is gone); send takes
// every byte or answers false.
struct TlsTransport {
  void* context;
  int32_t (*receive)(void* context, void* buffer, int32_t capacity);
  bool (*send)(void* context, const void* bytes, int32_t count);
};

// TLS protocol versions as their wire numbers (0x0303 is TLS 1.2); 0 is no bound.
constexpr int tlsVersion10 = 0x0301, tlsVersion11 = 0x0302, tlsVersion12 = 0x0303,
              tlsVersion13 = 0x0304;

struct TlsOptions {
  std::string serverName;         // sent as SNI when not empty
  std::string alpn;               // the application protocol offered (ALPN), when not empty
  bool verifyChain = false;       // check the server's chain against the trust roots
  bool systemRoots = false;       // the system's trust store instead of rootCertFile
  std::string rootCertFile;       // trust roots (PEM), read when not empty
  std::string crlFile, crlDir;    // revocation lists, each used when not empty
  std::string certFile, keyFile;  // the client certificate and its key, both or neither
  std::string keyPassword;        // for an encrypted key; never asked for on a terminal
  int minVersion = tlsVersion12;
  int maxVersion = 0;
};

enum class TlsStatus {
  done,       // the step finished
  wantInput,  // the step needs ciphertext the peer has not sent yet
  closed,     // the peer ended the session (close_notify or a cut)
  failed,     // the session is unusable; the error text says why
};

// The names a server certificate carries, for the host-name rule.
struct CertificateNames {
  std::vector<std::string> dnsNames;     // subjectAltName dNSName entries, as written
  std::vector<std::string> ipAddresses;  // subjectAltName iPAddress entries, 4 or 16 raw bytes
  std::vector<std::string> commonNames;  // the subject's CN entries
};

// True when this build has a TLS library at all.
[[nodiscard]] bool tlsAvailable();

// A session ready for its handshake; none with the reason in error (a file
// that cannot be read, a key that does not match its certificate).
[[nodiscard]] TlsClient* tlsClientNew(const TlsOptions& options, const TlsTransport& transport,
                                      std::string* error);
void tlsClientFree(TlsClient* client);  // null does nothing

// Runs the handshake as far as the ciphertext at hand allows.
[[nodiscard]] TlsStatus tlsHandshake(TlsClient* client, std::string* error);
// Decrypts up to capacity bytes into buffer; *got is how many (done only with
// *got above 0).
[[nodiscard]] TlsStatus tlsRead(TlsClient* client, void* buffer, int32_t capacity, int32_t* got,
                                std::string* error);
// Encrypts and sends every byte (done) or fails.
[[nodiscard]] TlsStatus tlsWrite(TlsClient* client, const void* bytes, int32_t count,
                                 std::string* error);
// Sends close_notify without waiting for the peer's.
void tlsShutdown(TlsClient* client);

// After the handshake: the names of the server's certificate; false when it sent none.
[[nodiscard]] bool tlsPeerNames(TlsClient* client, CertificateNames* names);
// After the handshake: the hash of the server's certificate that tls-server-end-point
// channel binding signs (the certificate's own signature hash, SHA-256 for MD5 and
// SHA-1); false with the reason when it has none (an Ed25519 certificate).
[[nodiscard]] bool tlsServerEndPoint(TlsClient* client, std::string* hash, std::string* error);
// The protocol version in use ("TLSv1.3"), or "".
std::string tlsProtocolName(TlsClient* client);
// After the handshake: whether the server asked for a client certificate, and
// whether one was sent to it.
[[nodiscard]] bool tlsCertificateRequested(TlsClient* client);
[[nodiscard]] bool tlsCertificateSent(TlsClient* client);
// After the handshake: false when the system's TLS cannot tell whether the
// server asked for a client certificate (SChannel where it does not report it).
[[nodiscard]] bool tlsCertificateRequestKnown(TlsClient* client);
// After the handshake: the application protocol the server chose (ALPN), or "".
std::string tlsChosenProtocol(TlsClient* client);

}  // namespace platform
