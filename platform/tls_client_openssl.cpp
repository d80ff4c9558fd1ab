// The TLS client of tls_client.h over libssl, its ciphertext carried by a BIO
// of our own that calls the caller's transport.
#include "platform/tls_client.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace platform {

// Runs a TLS client session through libssl while the caller moves the ciphertext. tlsClientNew
// sets up a context, creates a session from it and attaches a custom BIO whose read and write call
// the stored transport. tlsHandshake, tlsRead and tlsWrite then drive the session, and statusOf
// turns libssl's answer into a TlsStatus. The BIO, the password callback and the certificate
// callback hold pointers into the heap-allocated client, so it must keep its address until
// tlsClientFree. libssl's error queue belongs to the thread, so these calls empty it before they
// start.
struct TlsClient {
  SSL_CTX* context = nullptr;
  SSL* session = nullptr;
  TlsTransport transport{};
  std::string keyPassword;
  bool certificateRequested = false;  // the server sent a CertificateRequest
  // Set when a certificate file is configured; tlsCertificateSent combines it with
  // certificateRequested.
  bool haveCertificate = false;
};

namespace {

// The BIO's data is the transport; a read with nothing yet asks to be retried,
// which libssl reports as SSL_ERROR_WANT_READ.
int bioRead(BIO* bio, char* buffer, int capacity) {
  auto* transport = static_cast<TlsTransport*>(BIO_get_data(bio));
  // Flags left from an earlier read would make a real end of file look like a retry.
  BIO_clear_retry_flags(bio);
  int32_t n = transport->receive(transport->context, buffer, capacity);
  if (n == 0) {
    BIO_set_retry_read(bio);
    return -1;
  }
  return n < 0 ? 0 : n;  // 0: end of file
}

int bioWrite(BIO* bio, const char* bytes, int count) {
  auto* transport = static_cast<TlsTransport*>(BIO_get_data(bio));
  BIO_clear_retry_flags(bio);
  // No retry flag is set on failure, so libssl takes the -1 as final and does not ask for the
  // write to be repeated.
  return transport->send(transport->context, bytes, count) ? count : -1;
}

long bioControl(BIO*, int command, long, void*) {
  // Any other command, the end-of-file query included, is answered 0, as not supported.
  return command == BIO_CTRL_FLUSH ? 1 : 0;  // every write is out already
}

const BIO_METHOD* transportMethod() {
  // The static initializer runs once, even with several threads, and all sessions share the one
  // method table. It is kept for the life of the process; a null result is kept too, and
  // tlsClientNew checks for it.
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "host transport");
    if (m != nullptr) {
      BIO_meth_set_read(m, bioRead);
      BIO_meth_set_write(m, bioWrite);
      BIO_meth_set_ctrl(m, bioControl);
      BIO_meth_set_create(m, [](BIO* b) {
        // A BIO not marked as initialized refuses reads and writes, so the create hook has to set
        // this.
        BIO_set_init(b, 1);
        return 1;
      });
    }
    return m;
  }();
  return method;
}

// The library's reason for the last failure, the queue emptied.
std::string libraryReason() {
  // ERR_get_error takes the oldest entry, usually the root cause. Later entries are dropped so
  // that they cannot colour the next SSL_get_error.
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "no SSL error reported";
  // Not every code has a text; those without one are reported by number.
  const char* reason = ERR_reason_error_string(code);
  if (reason != nullptr) return reason;
  return "SSL error code " + std::to_string(code);
}

bool fail(std::string* error, const std::string& text) {
  *error = text;
  // The constant false lets a bool function store its message and leave in one return statement.
  return false;
}

// A key readable by group or others is refused: it has to be u=rw (0600) or
// less for its owner, or u=rw,g=r (0640) or less when root owns it.
bool keyPermissionsAllowed(const std::string& path, std::string* error) {
  struct stat info;
  // stat follows symbolic links, so the owner and mode tested are those of the file the link leads
  // to.
  if (::stat(path.c_str(), &info) != 0)
    return fail(error, "could not stat private key file \"" + path + "\"");
  if (!S_ISREG(info.st_mode))
    return fail(error, "private key file \"" + path + "\" is not a regular file");
  // With mode 0640, a root-owned file passes, because group read is not in its mask, while the
  // same mode under another owner fails on S_IRWXG. Mode 0600 passes for both.
  const bool loose = info.st_uid == 0 ? (info.st_mode & (S_IWGRP | S_IXGRP | S_IRWXO)) != 0
                                      : (info.st_mode & (S_IRWXG | S_IRWXO)) != 0;
  if (loose)
    return fail(error, "private key file \"" + path +
                           "\" has group or world access; file must have permissions u=rw (0600) "
                           "or less if owned by the current user, or permissions u=rw,g=r (0640) "
                           "or less if owned by root");
  return true;
}

// An encrypted key's password comes from the settings alone: the library's
// own default would read it from the terminal, inside the host's process.
int keyPassword(char* buffer, int size, int, void* data) {
  const std::string* password = static_cast<const std::string*>(data);
  // A password that does not fit is answered with length 0 instead of being cut. The >= keeps one
  // byte spare: a 1024-byte buffer takes at most 1023 bytes.
  if (password->empty() || password->size() >= static_cast<size_t>(size)) return 0;
  std::memcpy(buffer, password->data(), password->size());
  // libssl goes by the returned length, so no terminating zero is written.
  return static_cast<int>(password->size());
}

// Has to run before SSL_new, because a session copies its settings from the context when it is
// created. It stops at the first failure and leaves the client for tlsClientNew to free.
bool configure(TlsClient* client, const TlsOptions& options, std::string* error) {
  SSL_CTX* ctx = client->context;
  client->keyPassword = options.keyPassword;
  SSL_CTX_set_default_passwd_cb(ctx, keyPassword);
  // The callback gets the address of the client's own copy, as the caller's options may be gone
  // later. Both calls come before the key file is loaded, which is when the password is needed.
  SSL_CTX_set_default_passwd_cb_userdata(ctx, &client->keyPassword);
  SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
  // A bound of 0 skips the call and leaves the library's own default in force.
  if (options.minVersion != 0 && !SSL_CTX_set_min_proto_version(ctx, options.minVersion))
    return fail(error, "could not set minimum SSL protocol version");
  if (options.maxVersion != 0 && !SSL_CTX_set_max_proto_version(ctx, options.maxVersion))
    return fail(error, "could not set maximum SSL protocol version");
  // systemRoots wins over rootCertFile. With neither, no roots are loaded, and a chain check has
  // nothing to end at.
  if (options.systemRoots) {
    if (SSL_CTX_set_default_verify_paths(ctx) != 1)
      return fail(error, "could not load system root certificate paths: " + libraryReason());
  } else if (!options.rootCertFile.empty() &&
             SSL_CTX_load_verify_locations(ctx, options.rootCertFile.c_str(), nullptr) != 1) {
    return fail(error, "could not read root certificate file \"" + options.rootCertFile +
                           "\": " + libraryReason());
  }
  X509_STORE* store = SSL_CTX_get_cert_store(ctx);
  bool revocation = false;
  if (!options.crlFile.empty()) {
    // The store owns the lookup it returns, so nothing is freed here.
    X509_LOOKUP* lookup = X509_STORE_add_lookup(store, X509_LOOKUP_file());
    if (lookup == nullptr ||
        X509_load_crl_file(lookup, options.crlFile.c_str(), X509_FILETYPE_PEM) <= 0)
      return fail(error, "could not load SSL certificate revocation list (file \"" +
                             options.crlFile + "\"): " + libraryReason());
    revocation = true;
  }
  if (!options.crlDir.empty()) {
    X509_LOOKUP* lookup = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir());
    // This only registers the directory. Its lists are looked up by issuer hash during
    // verification, so a list that is absent shows up in the handshake and not here.
    if (lookup == nullptr ||
        X509_LOOKUP_add_dir(lookup, options.crlDir.c_str(), X509_FILETYPE_PEM) != 1)
      return fail(error, "could not load SSL certificate revocation list (directory \"" +
                             options.crlDir + "\"): " + libraryReason());
    revocation = true;
  }
  // The first flag checks the server's own certificate, the second extends that to the whole
  // chain. They are set only when a list was given, since a certificate with no list to consult
  // fails verification under them.
  if (revocation) X509_STORE_set_flags(store, X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
  // With SSL_VERIFY_PEER a bad chain ends the handshake. With SSL_VERIFY_NONE the handshake goes
  // on, whatever the chain.
  SSL_CTX_set_verify(ctx, options.verifyChain ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);

  // Called when the server asks for a client certificate: noted for sslcertmode=require.
  SSL_CTX_set_cert_cb(
      ctx,
      [](SSL*, void* data) {
        static_cast<TlsClient*>(data)->certificateRequested = true;
        // 1 lets the handshake continue, with or without a certificate to send.
        return 1;
      },
      client);
  if (!options.certFile.empty()) {
    client->haveCertificate = true;
    // The file holds the client's own certificate first, then any intermediates to send with it.
    if (SSL_CTX_use_certificate_chain_file(ctx, options.certFile.c_str()) != 1)
      return fail(error, "could not read certificate file \"" + options.certFile +
                             "\": " + libraryReason());
    // Checked before the key is loaded, so a key file with loose permissions is never read.
    if (!keyPermissionsAllowed(options.keyFile, error)) return false;
    if (SSL_CTX_use_PrivateKey_file(ctx, options.keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
      return fail(
          error, "could not load private key file \"" + options.keyFile + "\": " + libraryReason());
    if (SSL_CTX_check_private_key(ctx) != 1)
      return fail(error, "certificate does not match private key file \"" + options.keyFile +
                             "\": " + libraryReason());
  }
  return true;
}

// Maps a libssl answer to a status; the error text for a failure.
TlsStatus statusOf(TlsClient* client, int result, std::string* error) {
  // SSL_get_error also looks at the thread's error queue, so it must directly follow the failed
  // call, with no other libssl call between them.
  int kind = SSL_get_error(client->session, result);
  switch (kind) {
    case SSL_ERROR_NONE:
      return TlsStatus::done;
    case SSL_ERROR_WANT_READ:
      return TlsStatus::wantInput;
    case SSL_ERROR_ZERO_RETURN:
      return TlsStatus::closed;
    case SSL_ERROR_SYSCALL:
      // Peeking leaves the entry in place for libraryReason. An empty queue means that the
      // transport, not TLS, ended the session.
      if (ERR_peek_error() == 0) return TlsStatus::closed;  // the transport's end of file
      *error = "SSL SYSCALL error: " + libraryReason();
      return TlsStatus::failed;
    case SSL_ERROR_SSL: {
      // The code is saved first because libraryReason empties the queue, and the test below still
      // needs it.
      unsigned long code = ERR_peek_error();
      std::string reason = libraryReason();
      if (ERR_GET_REASON(code) == SSL_R_CERTIFICATE_VERIFY_FAILED) {
        // Adds the cause to the general text, as in "certificate verify failed: certificate has
        // expired".
        long verify = SSL_get_verify_result(client->session);
        if (verify != X509_V_OK)
          reason += std::string(": ") + X509_verify_cert_error_string(verify);
      }
      *error = "SSL error: " + reason;
      return TlsStatus::failed;
    }
    default:
      // Answers such as SSL_ERROR_WANT_WRITE end here, as the transport either sends everything or
      // fails.
      ERR_clear_error();
      *error = "unrecognized SSL error code: " + std::to_string(kind);
      return TlsStatus::failed;
  }
}

std::string asn1Text(const ASN1_STRING* s) {
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                     static_cast<size_t>(ASN1_STRING_length(s)));
}

}  // namespace

bool tlsAvailable() { return true; }

TlsClient* tlsClientNew(const TlsOptions& options, const TlsTransport& transport,
                        std::string* error) {
  ERR_clear_error();
  auto* client = new TlsClient;
  // The struct is copied, but its context pointer is the caller's and must stay valid as long as
  // the session is used.
  client->transport = transport;
  client->context = SSL_CTX_new(TLS_client_method());
  if (client->context == nullptr) {
    *error = "could not create SSL context: " + libraryReason();
    tlsClientFree(client);
    return nullptr;
  }
  // configure has already set the error text; only the half-built client is left to free.
  if (!configure(client, options, error)) {
    tlsClientFree(client);
    return nullptr;
  }
  client->session = SSL_new(client->context);
  const BIO_METHOD* method = transportMethod();
  BIO* bio = method != nullptr ? BIO_new(method) : nullptr;
  if (client->session == nullptr || bio == nullptr) {
    // The session does not own the BIO yet, so it is freed separately. BIO_free accepts null.
    BIO_free(bio);
    *error = "could not establish SSL connection: " + libraryReason();
    tlsClientFree(client);
    return nullptr;
  }
  BIO_set_data(bio, &client->transport);
  // Using one BIO for both directions hands over a single reference, so SSL_free releases it once.
  SSL_set_bio(client->session, bio, bio);  // the session owns the BIO now
  if (!options.serverName.empty() &&
      SSL_set_tlsext_host_name(client->session, options.serverName.c_str()) != 1) {
    *error = "could not set SSL Server Name Indication (SNI): " + libraryReason();
    tlsClientFree(client);
    return nullptr;
  }
  if (!options.alpn.empty()) {
    // The list's wire form: each name after its length byte.
    std::string list(1, static_cast<char>(options.alpn.size()));
    // "http/1.1" becomes the byte 8 followed by its eight letters, nine bytes in all.
    list += options.alpn;
    // Unlike most libssl setters, this one returns 0 for success.
    if (SSL_set_alpn_protos(client->session, reinterpret_cast<const unsigned char*>(list.data()),
                            static_cast<unsigned>(list.size())) != 0) {
      *error = "could not set SSL ALPN extension: " + libraryReason();
      tlsClientFree(client);
      return nullptr;
    }
  }
  // Chooses the client role, which SSL_do_handshake needs to know. Nothing is sent until
  // tlsHandshake.
  SSL_set_connect_state(client->session);
  return client;
}

void tlsClientFree(TlsClient* client) {
  if (client == nullptr) return;
  // Also frees the BIO. Null members are accepted, so a client that failed halfway can be passed
  // in. The client itself goes last because the BIO and callbacks point into it.
  SSL_free(client->session);
  SSL_CTX_free(client->context);
  delete client;
}

TlsStatus tlsHandshake(TlsClient* client, std::string* error) {
  ERR_clear_error();
  int result = SSL_do_handshake(client->session);
  // After wantInput the caller calls again once more ciphertext has arrived, and libssl resumes
  // where it stopped.
  return result == 1 ? TlsStatus::done : statusOf(client, result, error);
}

TlsStatus tlsRead(TlsClient* client, void* buffer, int32_t capacity, int32_t* got,
                  std::string* error) {
  *got = 0;
  ERR_clear_error();
  size_t n = 0;
  // May give fewer bytes than capacity; the count always fits int32_t because capacity does.
  int result = SSL_read_ex(client->session, buffer, static_cast<size_t>(capacity), &n);
  if (result == 1) {
    *got = static_cast<int32_t>(n);
    return TlsStatus::done;
  }
  return statusOf(client, result, error);
}

TlsStatus tlsWrite(TlsClient* client, const void* bytes, int32_t count, std::string* error) {
  if (count <= 0) return TlsStatus::done;
  ERR_clear_error();
  size_t n = 0;
  int result = SSL_write_ex(client->session, bytes, static_cast<size_t>(count), &n);
  if (result == 1 && n == static_cast<size_t>(count)) return TlsStatus::done;
  TlsStatus status = statusOf(client, result, error);
  // statusOf sets no text for wantInput or closed, yet a write that stops there is a failure to
  // the caller, so the text is supplied here.
  if (status != TlsStatus::failed) *error = "SSL write stopped: the session needs the peer";
  return TlsStatus::failed;
}

void tlsShutdown(TlsClient* client) {
  if (client == nullptr || client->session == nullptr) return;
  ERR_clear_error();
  // libssl treats a shutdown during the handshake as an error, so it is skipped then. The result
  // is ignored, and the clear below removes any error it queued.
  if (SSL_is_init_finished(client->session)) SSL_shutdown(client->session);
  ERR_clear_error();
}

bool tlsPeerNames(TlsClient* client, CertificateNames* names) {
  // A get0 call lends the certificate; the session keeps ownership, so it must not be freed here.
  X509* cert = SSL_get0_peer_certificate(client->session);
  if (cert == nullptr) return false;
  *names = CertificateNames{};
  // This call allocates the list, which is why it is freed below; asn1Text has copied the names by
  // then. Null means no usable extension, and the lists stay empty.
  auto* alternatives =
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  if (alternatives != nullptr) {
    for (int i = 0; i < sk_GENERAL_NAME_num(alternatives); ++i) {
      const GENERAL_NAME* name = sk_GENERAL_NAME_value(alternatives, i);
      if (name->type == GEN_DNS) names->dnsNames.push_back(asn1Text(name->d.dNSName));
      if (name->type == GEN_IPADD) names->ipAddresses.push_back(asn1Text(name->d.iPAddress));
    }
    GENERAL_NAMES_free(alternatives);
  }
  const X509_NAME* subject = X509_get_subject_name(cert);
  // Each search starts after the index passed in, so -1 begins at the first entry. With CNs at
  // entries 2 and 4, at runs through 2, 4 and -1, which ends the loop.
  for (int at = -1; (at = X509_NAME_get_index_by_NID(subject, NID_commonName, at)) >= 0;) {
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at));
    if (value != nullptr) names->commonNames.push_back(asn1Text(value));
  }
  return true;
}

bool tlsServerEndPoint(TlsClient* client, std::string* hash, std::string* error) {
  X509* cert = SSL_get0_peer_certificate(client->session);
  if (cert == nullptr) return fail(error, "could not get server certificate");
  int digestNid = NID_undef;
  // Splits the signature algorithm into digest and key type: ecdsa-with-SHA384 gives SHA-384 and
  // so a 48-byte hash.
  if (!OBJ_find_sigid_algs(X509_get_signature_nid(cert), &digestNid, nullptr) ||
      digestNid == NID_undef)
    return fail(error, "could not determine server certificate signature algorithm");
  // The binding's own rule: MD5 and SHA-1 are replaced by SHA-256.
  if (digestNid == NID_md5 || digestNid == NID_sha1) digestNid = NID_sha256;
  const EVP_MD* digest = EVP_get_digestbynid(digestNid);
  if (digest == nullptr)
    return fail(error, std::string("could not find digest for NID ") + OBJ_nid2sn(digestNid));
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Hashes the whole encoded certificate, not only its signed part.
  if (!X509_digest(cert, digest, out, &length))
    return fail(error, "could not generate peer certificate hash");
  hash->assign(reinterpret_cast<char*>(out), length);
  return true;
}

bool tlsCertificateRequested(TlsClient* client) { return client->certificateRequested; }

bool tlsCertificateSent(TlsClient* client) {
  return client->certificateRequested && client->haveCertificate;
}

bool tlsCertificateRequestKnown(TlsClient*) { return true; }

std::string tlsChosenProtocol(TlsClient* client) {
  const unsigned char* name = nullptr;
  unsigned int length = 0;
  SSL_get0_alpn_selected(client->session, &name, &length);
  // The name points into the session and has no terminating zero, so it is copied by length.
  return name != nullptr ? std::string(reinterpret_cast<const char*>(name), length) : std::string();
}

std::string tlsProtocolName(TlsClient* client) {
  if (client == nullptr || client->session == nullptr) return std::string();
  return SSL_get_version(client->session);
}

}  // namespace platform
