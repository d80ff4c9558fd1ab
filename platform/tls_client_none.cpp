// A build without a TLS library (the Windows DLL for now): every session fails
// to start, so the connection's rules decide between plaintext and refusal.
#include "platform/tls_client.h"

namespace platform {

namespace {
const char unavailableText[] = "this build of the plugin has no TLS support";
}  // namespace

bool tlsAvailable() { return false; }

TlsClient* tlsClientNew(const TlsOptions&, const TlsTransport&, std::string* error) {
  *error = unavailableText;
  return nullptr;
}

void tlsClientFree(TlsClient*) {}

TlsStatus tlsHandshake(TlsClient*, std::string* error) {
  *error = unavailableText;
  return TlsStatus::failed;
}

TlsStatus tlsRead(TlsClient*, void*, int32_t, int32_t* got, std::string* error) {
  *got = 0;
  *error = unavailableText;
  return TlsStatus::failed;
}

TlsStatus tlsWrite(TlsClient*, const void*, int32_t, std::string* error) {
  *error = unavailableText;
  return TlsStatus::failed;
}

void tlsShutdown(TlsClient*) {}

bool tlsPeerNames(TlsClient*, CertificateNames*) { return false; }

bool tlsServerEndPoint(TlsClient*, std::string*, std::string* error) {
  *error = unavailableText;
  return false;
}

std::string tlsProtocolName(TlsClient*) { return std::string(); }

std::string tlsChosenProtocol(TlsClient*) { return std::string(); }

bool tlsCertificateRequested(TlsClient*) { return false; }

bool tlsCertificateSent(TlsClient*) { return false; }

}  // namespace platform
