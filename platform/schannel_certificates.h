// The certificate work of the Windows TLS client, through crypt32.dll: PEM
// files read into certificate contexts, the server's chain checked against
// the roots the connection names, its names and its channel-binding hash, and
// a client certificate given its private key. Windows only.
#pragma once
#include <windows.h>
#include <wincrypt.h>

#include <string>
#include <vector>

#include "platform/tls_client.h"

namespace platform {

// One block of a PEM file: its label ("CERTIFICATE") and its DER bytes;
// encrypted when its headers say so (the bytes are then not the key).
struct PemBlock {
  std::string label;
  std::string der;
  bool encrypted = false;
};

// Every block of the file in order; false with the reason when the file
// cannot be read or a block's body is not base64.
[[nodiscard]] bool readPemFile(const std::string& path, std::vector<PemBlock>* blocks,
                               std::string* error);

// A memory store holding every certificate of a PEM file; null with libpq's
// text when the file cannot be read or holds none.
[[nodiscard]] HCERTSTORE loadRootStore(const std::string& path, std::string* error);

// Checks the server's chain: to a root of `roots` (a file's certificates), or
// with roots null to a root of the system's store. False with the verifier's
// reason in the words libssl uses ("unable to get local issuer certificate").
[[nodiscard]] bool verifyServerChain(PCCERT_CONTEXT server, HCERTSTORE roots, std::string* reason);

// The names the certificate carries, for the host-name rule.
void certificateNames(PCCERT_CONTEXT cert, CertificateNames* names);

// The tls-server-end-point hash: the certificate hashed with its own signature
// hash, SHA-256 in place of MD5 and SHA-1.
[[nodiscard]] bool serverEndPointHash(PCCERT_CONTEXT cert, std::string* hash, std::string* error);

// A client certificate with its private key in a key container of its own;
// the container goes when the identity is released.
struct ClientIdentity {
  PCCERT_CONTEXT cert = nullptr;
  std::wstring container;  // the key container's name, deleted on release
};

// Reads the certificate (the file's first) and the key (PEM, unencrypted
// PKCS#8 or PKCS#1 RSA) and joins them; false with the reason, among them a
// key that does not belong to the certificate and the kinds of key this build
// cannot hand to the system's TLS.
[[nodiscard]] bool loadClientIdentity(const std::string& certFile, const std::string& keyFile,
                                      ClientIdentity* identity, std::string* error);
// Deletes the key container; the certificate stays. Once the handshake is
// over the key is not needed again, so it is kept no longer than that.
void dropKeyContainer(ClientIdentity* identity);
void releaseClientIdentity(ClientIdentity* identity);

}  // namespace platform
