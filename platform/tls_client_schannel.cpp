// The TLS client of tls_client.h over the system's SChannel (secur32.dll):
// InitializeSecurityContext for the handshake, EncryptMessage and
// DecryptMessage for the records, every byte of ciphertext through the
// caller's transport. The server's certificate is checked here, after the
// handshake, with crypt32's chain engine (schannel_certificates.cpp).
#define SECURITY_WIN32
#define SCHANNEL_USE_BLACKLISTS  // the SCH_CREDENTIALS form of schannel.h
#include <windows.h>
#include <winternl.h>  // UNICODE_STRING, which that form uses
#include <schannel.h>
#include <security.h>
#include <sspi.h>

#include <cstdio>
#include <cstring>

#include "platform/schannel_certificates.h"
#include "platform/tls_client.h"

namespace platform {

namespace {

// Runs a TLS client session on SChannel, with the phase deciding which calls may act. tlsClientNew
// gathers roots, client identity and credentials. tlsHandshake loops over handshakeStep until
// finishHandshake has checked the version and, if asked, the chain, and only then opens the
// session. Received ciphertext collects in one buffer shared by handshake and reads, so bytes that
// follow the last handshake message are kept for tlsRead. tlsRead decrypts records into a second
// buffer and hands that out piecewise; tlsWrite encrypts and sends record by record.
enum class Phase { start, handshake, open, closed };

}  // namespace

struct TlsClient {
  TlsTransport transport{};
  CredHandle credentials{};
  CtxtHandle context{};
  // The two flags tell tlsClientFree which handles were really obtained and have to be released.
  bool haveCredentials = false;
  bool haveContext = false;
  Phase phase = Phase::start;
  // Not constant: tlsHandshake adds ISC_REQ_USE_SUPPLIED_CREDS when the server asks for a
  // certificate the client does not have.
  DWORD requestFlags = 0;
  std::string serverName;
  std::string alpn;
  bool verifyChain = false;
  HCERTSTORE roots = nullptr;  // a file's roots; null for the system's store
  ClientIdentity identity;
  bool certificateRequested = false;
  bool certificateSent = false;
  bool requestKnown = false;  // the system tells whether the server asked for a certificate
  int minVersion = 0, maxVersion = 0;
  std::string cipher;  // ciphertext received and not yet used, from cipherPos on
  size_t cipherPos = 0;
  bool needInput = false;  // the bytes at hand end inside a record
  std::string plain;       // decrypted and not yet handed out, from plainPos on
  size_t plainPos = 0;
  // Filled by finishHandshake; tlsWrite sizes its records from it, so writing needs a finished
  // handshake.
  SecPkgContext_StreamSizes sizes{};
  // An owned reference, null until finishHandshake obtains it and released by tlsClientFree.
  PCCERT_CONTEXT peer = nullptr;
};

namespace {

// Room for one receive. A TLS record carries at most 16 KB of data plus a small overhead, so a
// full record fits.
constexpr size_t receiveSize = 32 * 1024;

std::string statusText(const char* what, SECURITY_STATUS status) {
  // The failures a user can act on, in the words libssl's texts use.
  struct Known {
    SECURITY_STATUS status;
    const char* text;
  };
  static const Known known[] = {
      {SEC_E_ALGORITHM_MISMATCH, "no protocols available"},
      {SEC_E_UNSUPPORTED_FUNCTION, "unsupported protocol"},
      {SEC_E_ILLEGAL_MESSAGE, "the server sent a TLS alert or a message out of place"},
      {SEC_E_DECRYPT_FAILURE, "decryption failed or bad record mac"},
      {SEC_E_MESSAGE_ALTERED, "decryption failed or bad record mac"},
      {SEC_E_CERT_UNKNOWN, "certificate unknown"},
      {SEC_E_NO_CREDENTIALS, "no credentials for the client certificate"},
      {SEC_E_INTERNAL_ERROR, "internal error"},
  };
  // snprintf cuts a longer text to fit and still terminates it.
  char text[160];
  const char* name = nullptr;
  for (const Known& k : known) {
    if (k.status == status) name = k.text;
  }
  // A known status gives its text first, then the call and code in brackets; an unknown one gives
  // only the call and the code.
  if (name != nullptr)
    std::snprintf(text, sizeof text, "SSL error: %s (%s: 0x%08lx)", name, what,
                  static_cast<unsigned long>(status));
  else
    std::snprintf(text, sizeof text, "SSL error: %s failed (0x%08lx)", what,
                  static_cast<unsigned long>(status));
  return text;
}

// Gives the client-side bit of one wire number. The 0 for an unknown version adds nothing to a
// mask and matches nothing in versionOf.
DWORD protocolBits(int version) {
  switch (version) {
    case tlsVersion10:
      return SP_PROT_TLS1_0_CLIENT;
    case tlsVersion11:
      return SP_PROT_TLS1_1_CLIENT;
    case tlsVersion12:
      return SP_PROT_TLS1_2_CLIENT;
    case tlsVersion13:
      return SP_PROT_TLS1_3_CLIENT;
    default:
      return 0;
  }
}

// The wire number of the protocol SChannel names by its bit (0: none we know).
int versionOf(DWORD bits) {
  // The four wire numbers are consecutive, 0x0301 to 0x0304, so counting visits each version,
  // lowest first.
  for (int v = tlsVersion10; v <= tlsVersion13; ++v) {
    if (bits & protocolBits(v)) return v;
  }
  return 0;
}

std::string versionName(int version) {
  switch (version) {
    case tlsVersion10:
      return "TLSv1";
    case tlsVersion11:
      return "TLSv1.1";
    case tlsVersion12:
      return "TLSv1.2";
    case tlsVersion13:
      return "TLSv1.3";
    default:
      return "an unknown protocol";
  }
}

// The client protocols from minVersion to maxVersion (0: no bound).
DWORD enabledProtocols(const TlsOptions& options) {
  DWORD bits = 0;
  for (int v = tlsVersion10; v <= tlsVersion13; ++v) {
    // With minVersion 0x0303 and maxVersion 0, the bits of TLS 1.2 and 1.3 are set. With both at
    // 0x0303, only that of TLS 1.2 is.
    if ((options.minVersion == 0 || v >= options.minVersion) &&
        (options.maxVersion == 0 || v <= options.maxVersion))
      bits |= protocolBits(v);
  }
  return bits;
}

// Credentials as systems from Windows 10 1809 take them (TLS 1.3 needs
// these), else the older form every system and Wine take.
bool acquireCredentials(TlsClient* client, const TlsOptions& options, std::string* error) {
  // SChannel is told not to judge the server's certificate or name and not to pick a client
  // certificate by itself. The chain is left to finishHandshake and the name to the caller.
  const DWORD flags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS |
                      SCH_CRED_NO_SERVERNAME_CHECK | SCH_USE_STRONG_CRYPTO;
  PCCERT_CONTEXT certs[1] = {client->identity.cert};
  const DWORD certCount = client->identity.cert != nullptr ? 1 : 0;
  const DWORD enabled = enabledProtocols(options);
  TimeStamp expiry;

  TLS_PARAMETERS parameters{};
  // This form lists what is forbidden, the older form what is allowed. If TLS 1.2 and 1.3 are
  // enabled, the mask holds SSL 2, SSL 3, TLS 1.0 and TLS 1.1.
  parameters.grbitDisabledProtocols =
      SP_PROT_SSL2_CLIENT | SP_PROT_SSL3_CLIENT | (SP_PROT_TLS1_X_CLIENT & ~enabled);
  SCH_CREDENTIALS modern{};
  modern.dwVersion = SCH_CREDENTIALS_VERSION;
  modern.dwFlags = flags;
  modern.cCreds = certCount;
  modern.paCred = certs;
  modern.cTlsParameters = 1;
  modern.pTlsParameters = &parameters;
  SECURITY_STATUS status =
      AcquireCredentialsHandleA(nullptr, const_cast<SEC_CHAR*>(UNISP_NAME_A), SECPKG_CRED_OUTBOUND,
                                nullptr, &modern, nullptr, nullptr, &client->credentials, &expiry);
  // Any failure leads to the older form, whatever its cause, so the error reported below is that
  // of the second attempt.
  if (status != SEC_E_OK) {
    SCHANNEL_CRED older{};
    older.dwVersion = SCHANNEL_CRED_VERSION;
    older.dwFlags = flags;
    older.cCreds = certCount;
    older.paCred = certs;
    older.grbitEnabledProtocols = enabled;
    status = AcquireCredentialsHandleA(nullptr, const_cast<SEC_CHAR*>(UNISP_NAME_A),
                                       SECPKG_CRED_OUTBOUND, nullptr, &older, nullptr, nullptr,
                                       &client->credentials, &expiry);
  }
  if (status != SEC_E_OK) {
    *error = statusText("AcquireCredentialsHandle", status);
    return false;
  }
  client->haveCredentials = true;
  return true;
}

// More ciphertext from the transport: how many bytes came (0: none yet, -1: gone).
int32_t receiveMore(TlsClient* client) {
  // With 500 bytes held and cipherPos at 400, the 100 unused bytes move to the front and the new
  // ones are written after them.
  if (client->cipherPos > 0) {  // what was used goes before the buffer grows
    client->cipher.erase(0, client->cipherPos);
    client->cipherPos = 0;
  }
  const size_t had = client->cipher.size();
  client->cipher.resize(had + receiveSize);
  int32_t n = client->transport.receive(client->transport.context, &client->cipher[had],
                                        static_cast<int32_t>(receiveSize));
  // Cuts the buffer back to what really arrived. With 0 or -1 it returns to its former size, so no
  // filler bytes are taken for ciphertext.
  client->cipher.resize(had + (n > 0 ? static_cast<size_t>(n) : 0));
  return n;
}

bool sendAll(TlsClient* client, const void* bytes, unsigned long count) {
  // A count of 0 succeeds without calling the transport.
  return count == 0 ||
         client->transport.send(client->transport.context, bytes, static_cast<int32_t>(count));
}

size_t cipherLeft(const TlsClient* client) { return client->cipher.size() - client->cipherPos; }

// The bytes an SSPI call left unused (a SECBUFFER_EXTRA of `extra` bytes)
// stay at the end of what is at hand; the rest is used up.
void keepExtra(TlsClient* client, unsigned long extra) {
  // With 1000 bytes in the buffer and 300 extra, cipherPos becomes 700. An extra larger than what
  // was at hand counts as 0, so the position never moves back into used bytes.
  client->cipherPos = client->cipher.size() - (extra <= cipherLeft(client) ? extra : 0);
}

// The application protocol list in SSPI's layout: the list's size, then one
// list of the ALPN kind holding each name after its length byte.
std::string alpnBuffer(const std::string& name) {
  std::string wire(1, static_cast<char>(name.size()));
  wire += name;
  const unsigned short listSize = static_cast<unsigned short>(wire.size());
  const unsigned long extension = SecApplicationProtocolNegotiationExt_ALPN;
  // The size covers what follows it, not itself. For "http/1.1" the wire form is 9 bytes, so the
  // total is 4 + 2 + 9 = 15 and the buffer is 19 bytes long.
  const unsigned long total = sizeof extension + sizeof listSize + listSize;
  std::string out;
  out.append(reinterpret_cast<const char*>(&total), sizeof total);
  out.append(reinterpret_cast<const char*>(&extension), sizeof extension);
  out.append(reinterpret_cast<const char*>(&listSize), sizeof listSize);
  out += wire;
  return out;
}

// The server's certificate against the roots and the chain rules; the
// host-name rule is the caller's.
TlsStatus finishHandshake(TlsClient* client, std::string* error) {
  // Comes before the checks, so it runs whichever way they end.
  dropKeyContainer(&client->identity);
  SECURITY_STATUS status =
      QueryContextAttributesA(&client->context, SECPKG_ATTR_STREAM_SIZES, &client->sizes);
  if (status != SEC_E_OK) {
    *error = statusText("QueryContextAttributes", status);
    return TlsStatus::failed;
  }
  // Some systems ignore the protocol bounds of the credentials (Wine takes
  // only its own settings): the version chosen is checked here.
  SecPkgContext_ConnectionInfo info{};
  status = QueryContextAttributesA(&client->context, SECPKG_ATTR_CONNECTION_INFO, &info);
  // A failed query and an unknown protocol bit both give 0, which is refused below even when no
  // bounds are set.
  const int version = status == SEC_E_OK ? versionOf(info.dwProtocol) : 0;
  if (version == 0 || (client->minVersion != 0 && version < client->minVersion) ||
      (client->maxVersion != 0 && version > client->maxVersion)) {
    *error = "SSL error: the server chose " + versionName(version) +
             ", outside ssl_min_protocol_version and ssl_max_protocol_version";
    return TlsStatus::failed;
  }
  PCCERT_CONTEXT peer = nullptr;
  // Failure is not an error yet: peer stays null, and that matters only if the chain is to be
  // verified or the caller asks for the certificate.
  if (QueryContextAttributesA(&client->context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &peer) == SEC_E_OK)
    client->peer = peer;
  PCCERT_CONTEXT local = nullptr;
  status = QueryContextAttributesA(&client->context, SECPKG_ATTR_LOCAL_CERT_CONTEXT, &local);
  // The unsupported status means the system cannot answer this query. The request then counts as
  // known only if the handshake itself saw it.
  client->requestKnown = client->certificateRequested || status != SEC_E_UNSUPPORTED_FUNCTION;
  if (status == SEC_E_OK && local != nullptr) {
    client->certificateSent = true;
    // The query returns a counted reference. Only its presence matters here, so it is released at
    // once.
    CertFreeCertificateContext(local);
  }
  if (client->verifyChain) {
    std::string reason;
    if (client->peer == nullptr) {
      *error = "SSL error: peer did not return a certificate";
      return TlsStatus::failed;
    }
    // Null roots stand for the system's store. The reason is collected separately so that it can
    // follow the fixed text.
    if (!verifyServerChain(client->peer, client->roots, &reason)) {
      *error = "SSL error: certificate verify failed: " + reason;
      return TlsStatus::failed;
    }
  }
  // Reached only after the checks have passed. On an earlier return the phase stays at handshake,
  // so tlsShutdown sends nothing and tlsProtocolName answers "".
  client->phase = Phase::open;
  return TlsStatus::done;
}

// One InitializeSecurityContext step over the ciphertext at hand.
SECURITY_STATUS handshakeStep(TlsClient* client, std::string* error, bool* sendFailed) {
  SecBuffer in[2];
  SecBufferDesc inDesc{SECBUFFER_VERSION, 2, in};
  std::string protocols;
  // The first call creates the context and has no server bytes to offer; its only possible input
  // is the protocol list.
  const bool first = !client->haveContext;
  if (first) {
    protocols = client->alpn.empty() ? std::string() : alpnBuffer(client->alpn);
    in[0] = {static_cast<unsigned long>(protocols.size()), SECBUFFER_APPLICATION_PROTOCOLS,
             &protocols[0]};
    inDesc.cBuffers = 1;
  } else {
    in[0] = {static_cast<unsigned long>(cipherLeft(client)), SECBUFFER_TOKEN,
             &client->cipher[client->cipherPos]};
    // SChannel uses this spare buffer to report, as SECBUFFER_EXTRA, how many bytes at the end it
    // did not use.
    in[1] = {0, SECBUFFER_EMPTY, nullptr};
  }
  // The null pointer goes with ISC_REQ_ALLOCATE_MEMORY: SChannel allocates the token, and
  // FreeContextBuffer has to release it.
  SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
  SecBufferDesc outDesc{SECBUFFER_VERSION, 1, out};
  unsigned long attributes = 0;
  // The first call passes no existing context and receives a new one in client->context; later
  // calls pass that one and update it in place.
  SECURITY_STATUS status = InitializeSecurityContextA(
      &client->credentials, first ? nullptr : &client->context,
      client->serverName.empty() ? nullptr : const_cast<SEC_CHAR*>(client->serverName.c_str()),
      client->requestFlags, 0, 0, (first && protocols.empty()) ? nullptr : &inDesc, 0,
      &client->context, &outDesc, &attributes, nullptr);
  // Only these results leave a context behind. Setting the flag after a failure would make
  // tlsClientFree delete a handle that was never created.
  if (first && (status == SEC_I_CONTINUE_NEEDED || status == SEC_E_OK)) client->haveContext = true;
  // A token made is sent whatever the status: an alert tells the server why.
  if (out[0].pvBuffer != nullptr) {
    if (out[0].cbBuffer > 0 && !sendAll(client, out[0].pvBuffer, out[0].cbBuffer))
      *sendFailed = true;
    FreeContextBuffer(out[0].pvBuffer);
  }
  // In the two excluded cases the input was not used up and must be offered again: an incomplete
  // message with more bytes added, incomplete credentials with the same bytes. Otherwise only the
  // extra remains, which after the last step can already be application data.
  if (!first && status != SEC_E_INCOMPLETE_MESSAGE && status != SEC_I_INCOMPLETE_CREDENTIALS)
    keepExtra(client, in[1].BufferType == SECBUFFER_EXTRA ? in[1].cbBuffer : 0);
  if (*sendFailed) *error = "SSL SYSCALL error: could not send data to server";
  return status;
}

// DecryptMessage over the record at hand; decrypted bytes join client->plain.
SECURITY_STATUS decryptRecord(TlsClient* client) {
  // The whole rest goes in as one buffer. DecryptMessage works in place and rewrites the four
  // entries to describe header, data, trailer and extra, so their types have to be read again
  // afterwards.
  SecBuffer buffers[4] = {{static_cast<unsigned long>(cipherLeft(client)), SECBUFFER_DATA,
                           &client->cipher[client->cipherPos]},
                          {0, SECBUFFER_EMPTY, nullptr},
                          {0, SECBUFFER_EMPTY, nullptr},
                          {0, SECBUFFER_EMPTY, nullptr}};
  SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
  SECURITY_STATUS status = DecryptMessage(&client->context, &desc, 0, nullptr);
  // The part of a record stays where it is, and the next receiveMore appends to it.
  if (status == SEC_E_INCOMPLETE_MESSAGE) return status;
  unsigned long extra = 0;
  for (const SecBuffer& b : buffers) {
    // The data lies inside client->cipher, which receiveMore later shifts and resizes, so it is
    // copied out now.
    if (b.BufferType == SECBUFFER_DATA && b.cbBuffer > 0 && status == SEC_E_OK)
      client->plain.append(static_cast<const char*>(b.pvBuffer), b.cbBuffer);
    if (b.BufferType == SECBUFFER_EXTRA) extra = b.cbBuffer;
  }
  // If 1000 bytes were at hand and the first record took 600, the remaining 400 stay for the next
  // call. After SEC_I_RENEGOTIATE the extra is the handshake message that handshakeStep is given.
  keepExtra(client, extra);
  return status;
}

}  // namespace

bool tlsAvailable() { return true; }

TlsClient* tlsClientNew(const TlsOptions& options, const TlsTransport& transport,
                        std::string* error) {
  // Refused before anything is allocated, so there is no client to free. Going on would silently
  // skip a check the caller asked for.
  if (!options.crlFile.empty() || !options.crlDir.empty()) {
    *error =
        "certificate revocation lists (sslcrl, sslcrldir, or a root.crl file) cannot be "
        "checked by this build's TLS (Windows SChannel)";
    return nullptr;
  }
  auto* client = new TlsClient;
  client->transport = transport;
  client->serverName = options.serverName;
  client->alpn = options.alpn;
  client->verifyChain = options.verifyChain;
  client->minVersion = options.minVersion;
  client->maxVersion = options.maxVersion;
  // With systemRoots, or with no verification, roots stays null and no file is read.
  if (options.verifyChain && !options.systemRoots) {
    client->roots = loadRootStore(options.rootCertFile, error);
    if (client->roots == nullptr) {
      tlsClientFree(client);
      return nullptr;
    }
  }
  // Has to come before acquireCredentials, which puts the identity's certificate into the
  // credentials.
  if (!options.certFile.empty() &&
      !loadClientIdentity(options.certFile, options.keyFile, &client->identity, error)) {
    tlsClientFree(client);
    return nullptr;
  }
  if (!acquireCredentials(client, options, error)) {
    tlsClientFree(client);
    return nullptr;
  }
  // ISC_REQ_ALLOCATE_MEMORY is why tokens are released with FreeContextBuffer, and
  // ISC_REQ_EXTENDED_ERROR makes a failed step produce an alert that can be sent to the server.
  client->requestFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                         ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_EXTENDED_ERROR |
                         ISC_REQ_MANUAL_CRED_VALIDATION;
  // With a certificate of ours, the one given is the one sent; without, the
  // first request for one is seen (SEC_I_INCOMPLETE_CREDENTIALS) and noted.
  if (client->identity.cert != nullptr) client->requestFlags |= ISC_REQ_USE_SUPPLIED_CREDS;
  return client;
}

void tlsClientFree(TlsClient* client) {
  if (client == nullptr) return;
  if (client->peer != nullptr) CertFreeCertificateContext(client->peer);
  // The context was made from the credentials, so it is deleted before them. The guards let a
  // client that failed halfway be passed in.
  if (client->haveContext) DeleteSecurityContext(&client->context);
  if (client->haveCredentials) FreeCredentialsHandle(&client->credentials);
  if (client->roots != nullptr) CertCloseStore(client->roots, 0);
  releaseClientIdentity(&client->identity);
  delete client;
}

TlsStatus tlsHandshake(TlsClient* client, std::string* error) {
  // A repeated call after success does nothing, so the checks in finishHandshake are not run
  // twice.
  if (client->phase == Phase::open) return TlsStatus::done;
  if (client->phase == Phase::closed) return TlsStatus::closed;
  for (;;) {
    // In the start phase nothing is awaited, because the client speaks first. Later, new bytes are
    // fetched only if none are left or those left end inside a record.
    if (client->phase == Phase::handshake && (client->needInput || cipherLeft(client) == 0)) {
      int32_t n = receiveMore(client);
      // needInput keeps its value, so the next call comes straight back to the receive.
      if (n == 0) return TlsStatus::wantInput;
      if (n < 0) {
        client->phase = Phase::closed;
        return TlsStatus::closed;
      }
      client->needInput = false;
    }
    client->phase = Phase::handshake;
    bool sendFailed = false;
    SECURITY_STATUS status = handshakeStep(client, error, &sendFailed);
    // Tested before the status, because handshakeStep has already stored the error text and the
    // step itself may have succeeded.
    if (sendFailed) return TlsStatus::failed;
    switch (status) {
      case SEC_E_OK:
        return finishHandshake(client, error);
      case SEC_I_CONTINUE_NEEDED:
        // Back at the top, unused bytes are processed before the transport is asked for more.
        continue;
      case SEC_E_INCOMPLETE_MESSAGE:
        // Without this the loop would offer the same partial record again and again, since
        // cipherLeft is not 0.
        client->needInput = true;
        continue;
      case SEC_I_INCOMPLETE_CREDENTIALS:
        // The server asked for a certificate and we have none: go on without.
        client->certificateRequested = true;
        // The flag tells SChannel to proceed with the credentials it has, that is, with no
        // certificate. The input was kept, so the next step sees the same server message again.
        client->requestFlags |= ISC_REQ_USE_SUPPLIED_CREDS;
        continue;
      default:
        *error = statusText("InitializeSecurityContext", status);
        return TlsStatus::failed;
    }
  }
}

TlsStatus tlsRead(TlsClient* client, void* buffer, int32_t capacity, int32_t* got,
                  std::string* error) {
  *got = 0;
  for (;;) {
    // Decrypted bytes are handed out before the phase is looked at, so data that came ahead of the
    // server's close still reaches the caller.
    if (client->plainPos < client->plain.size()) {
      size_t left = client->plain.size() - client->plainPos;
      // With 5000 bytes decrypted and a capacity of 4096, the first call gives 4096 and the second
      // the remaining 904, after which the buffer is emptied.
      size_t n = left < static_cast<size_t>(capacity) ? left : static_cast<size_t>(capacity);
      std::memcpy(buffer, client->plain.data() + client->plainPos, n);
      client->plainPos += n;
      if (client->plainPos == client->plain.size()) {
        client->plain.clear();
        client->plainPos = 0;
      }
      *got = static_cast<int32_t>(n);
      return TlsStatus::done;
    }
    if (client->phase == Phase::closed) return TlsStatus::closed;
    if (client->needInput || cipherLeft(client) == 0) {
      int32_t n = receiveMore(client);
      if (n == 0) return TlsStatus::wantInput;
      if (n < 0) {
        client->phase = Phase::closed;
        return TlsStatus::closed;
      }
      client->needInput = false;
    }
    SECURITY_STATUS status = decryptRecord(client);
    switch (status) {
      case SEC_E_OK:
        // The top of the loop hands out what was added. A record without data adds nothing, so the
        // loop goes on to the next one instead of answering done with no bytes.
        continue;
      case SEC_E_INCOMPLETE_MESSAGE:
        client->needInput = true;
        continue;
      case SEC_I_CONTEXT_EXPIRED:  // the server's close_notify
        client->phase = Phase::closed;
        continue;  // what came before it is still handed out
      case SEC_I_RENEGOTIATE: {
        // A handshake message after the handshake (a TLS 1.3 ticket or key
        // update): the context takes it through InitializeSecurityContext.
        bool sendFailed = false;
        // Uses the same function as the handshake, so any reply is sent and the bytes after the
        // message stay in the buffer for decryption.
        SECURITY_STATUS step = handshakeStep(client, error, &sendFailed);
        if (sendFailed) return TlsStatus::failed;
        if (step != SEC_E_OK && step != SEC_I_CONTINUE_NEEDED) {
          *error = statusText("InitializeSecurityContext", step);
          return TlsStatus::failed;
        }
        continue;
      }
      default:
        *error = statusText("DecryptMessage", status);
        return TlsStatus::failed;
    }
  }
}

// Sends the data as one or more records. An error in a later record does not undo the earlier
// ones, so after a failure the caller cannot tell how much the server received.
TlsStatus tlsWrite(TlsClient* client, const void* bytes, int32_t count, std::string* error) {
  const char* from = static_cast<const char*>(bytes);
  const SecPkgContext_StreamSizes& sizes = client->sizes;
  std::string record;
  while (count > 0) {
    // If cbMaximumMessage is 16384, a count of 40000 goes out as 16384, 16384 and 7232 bytes.
    unsigned long n = static_cast<unsigned long>(count) < sizes.cbMaximumMessage
                          ? static_cast<unsigned long>(count)
                          : sizes.cbMaximumMessage;
    // Header, data and trailer share one string, because EncryptMessage encrypts in place and the
    // record has to leave in one piece.
    record.resize(sizes.cbHeader + n + sizes.cbTrailer);
    std::memcpy(&record[sizes.cbHeader], from, n);
    SecBuffer buffers[4] = {
        {sizes.cbHeader, SECBUFFER_STREAM_HEADER, &record[0]},
        {n, SECBUFFER_DATA, &record[sizes.cbHeader]},
        {sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, &record[sizes.cbHeader + n]},
        {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
    SECURITY_STATUS status = EncryptMessage(&client->context, 0, &desc, 0);
    if (status != SEC_E_OK) {
      *error = statusText("EncryptMessage", status);
      return TlsStatus::failed;
    }
    // The lengths are read back from the buffers, since EncryptMessage may use less trailer than
    // was reserved. record.size() could send stray bytes.
    if (!sendAll(client, record.data(),
                 buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer)) {
      *error = "SSL SYSCALL error: could not send data to server";
      return TlsStatus::failed;
    }
    from += n;
    count -= static_cast<int32_t>(n);
  }
  return TlsStatus::done;
}

void tlsShutdown(TlsClient* client) {
  // Acts only on an open session, so a second call, or one before the handshake has finished,
  // sends nothing.
  if (client == nullptr || client->phase != Phase::open) return;
  DWORD token = SCHANNEL_SHUTDOWN;
  SecBuffer control[1] = {{sizeof token, SECBUFFER_TOKEN, &token}};
  SecBufferDesc controlDesc{SECBUFFER_VERSION, 1, control};
  // The control token only marks the context for shutdown. The InitializeSecurityContext call that
  // follows builds the message itself.
  if (ApplyControlToken(&client->context, &controlDesc) != SEC_E_OK) return;
  SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
  SecBufferDesc outDesc{SECBUFFER_VERSION, 1, out};
  unsigned long attributes = 0;
  InitializeSecurityContextA(&client->credentials, &client->context, nullptr, client->requestFlags,
                             0, 0, nullptr, 0, &client->context, &outDesc, &attributes, nullptr);
  // The token's presence decides, not the call's status, which is not kept.
  if (out[0].pvBuffer != nullptr) {
    sendAll(client, out[0].pvBuffer, out[0].cbBuffer);  // close_notify, not waited on
    FreeContextBuffer(out[0].pvBuffer);
  }
  // From here tlsRead gives out what is already decrypted and then answers closed.
  client->phase = Phase::closed;
}

bool tlsPeerNames(TlsClient* client, CertificateNames* names) {
  // peer is set by finishHandshake, so before that the answer is false and names is left
  // untouched.
  if (client->peer == nullptr) return false;
  certificateNames(client->peer, names);
  return true;
}

bool tlsServerEndPoint(TlsClient* client, std::string* hash, std::string* error) {
  if (client->peer == nullptr) {
    *error = "could not get server certificate";
    return false;
  }
  return serverEndPointHash(client->peer, hash, error);
}

std::string tlsProtocolName(TlsClient* client) {
  // Unlike the decrypted data, the version is no longer available once the session has closed.
  if (client == nullptr || client->phase != Phase::open) return std::string();
  SecPkgContext_ConnectionInfo info{};
  if (QueryContextAttributesA(&client->context, SECPKG_ATTR_CONNECTION_INFO, &info) != SEC_E_OK)
    return std::string();
  return versionName(versionOf(info.dwProtocol));
}

bool tlsCertificateRequested(TlsClient* client) {
  // A certificate that was sent implies a request, even if the handshake never reported one. With
  // a certificate supplied, SEC_I_INCOMPLETE_CREDENTIALS may not appear.
  return client->certificateRequested || client->certificateSent;
}

bool tlsCertificateSent(TlsClient* client) { return client->certificateSent; }

bool tlsCertificateRequestKnown(TlsClient* client) { return client->requestKnown; }

std::string tlsChosenProtocol(TlsClient* client) {
  SecPkgContext_ApplicationProtocol chosen{};
  if (client->phase != Phase::open ||
      QueryContextAttributesA(&client->context, SECPKG_ATTR_APPLICATION_PROTOCOL, &chosen) !=
          SEC_E_OK ||
      chosen.ProtoNegoStatus != SecApplicationProtocolNegotiationStatus_Success)
    return std::string();
  // ProtocolId is a fixed array without a terminating zero, so its size field sets the length.
  return std::string(reinterpret_cast<const char*>(chosen.ProtocolId), chosen.ProtocolIdSize);
}

}  // namespace platform
