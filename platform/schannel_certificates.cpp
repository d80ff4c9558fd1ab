// Certificates for the Windows TLS client, through crypt32.dll and advapi32's
// key containers: PEM reading, chain checks, names, the channel-binding hash
// and client identities.
#include "platform/schannel_certificates.h"

#include <bcrypt.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

namespace platform {

namespace {

// Lets a caller store its reason and return in one statement. The pointer is written
// unconditionally, so error must not be null.
bool fail(std::string* error, const std::string& text) {
  *error = text;
  return false;
}

// Call it straight after the call that failed, because a later system call may replace the
// thread's last error.
std::string lastErrorText(const char* what) {
  // The longest name passed in here has 33 characters and gives 59 characters of text. A longer
  // name would be cut by snprintf, not overrun the buffer.
  char text[64];
  std::snprintf(text, sizeof text, "%s failed (error 0x%08lx)", what,
                static_cast<unsigned long>(GetLastError()));
  return text;
}

std::string narrow(const wchar_t* wide) {
  if (wide == nullptr) return std::string();
  // With a length of -1 the size counts the terminating null: "abc" gives 4, is converted into 4
  // bytes and cut back to 3. A size of 1 is therefore the empty string, and 0 a failed conversion.
  int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return std::string();
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, &out[0], size, nullptr, nullptr);
  out.resize(static_cast<size_t>(size - 1));
  return out;
}

// Frees what CryptDecodeObjectEx allocated with CRYPT_DECODE_ALLOC_FLAG.
struct LocalFreer {
  void operator()(void* p) const { LocalFree(p); }
};
template <typename T>
using Decoded = std::unique_ptr<T, LocalFreer>;

// The decoded structure (its size in *size when asked), or null.
template <typename T>
Decoded<T> decode(LPCSTR type, const BYTE* bytes, DWORD length, DWORD* size = nullptr) {
  void* out = nullptr;
  DWORD got = 0;
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, type, bytes, length,
                           CRYPT_DECODE_ALLOC_FLAG, nullptr, &out, &got))
    return nullptr;
  if (size != nullptr) *size = got;
  // Pointers inside a decoded structure lead into this same allocation, so callers must keep the
  // Decoded alive while they read names or blobs through it. For T = BYTE the result is a bare
  // blob whose length only *size tells.
  return Decoded<T>(static_cast<T*>(out));
}

// A label is the text between beginMark and the next dashes: "-----BEGIN CERTIFICATE-----" gives
// "CERTIFICATE".
const char beginMark[] = "-----BEGIN ";
const char endMark[] = "-----END ";
const char dashes[] = "-----";

// Decodes in two passes: the first call, with no buffer, only asks for the size, and the second
// fills the buffer.
bool base64Bytes(const std::string& text, std::string* out) {
  DWORD size = 0;
  if (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                            nullptr, &size, nullptr, nullptr))
    return false;
  out->assign(size, '\0');
  // On success the second call leaves the number of bytes written in size. The comma expression
  // trims out to that count and yields true, so the trim happens only after a good decode.
  return CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                              reinterpret_cast<BYTE*>(&(*out)[0]), &size, nullptr, nullptr) != 0 &&
         (out->resize(size), true);
}

// A DER element: its tag, and where its contents lie in the buffer.
struct DerItem {
  // body and next point into the buffer that was parsed and own nothing, so an item must not
  // outlive that buffer.
  unsigned tag = 0;
  const BYTE* body = nullptr;
  size_t length = 0;
  const BYTE* next = nullptr;  // the byte after the element
};

// Reads one element without going past end. A length byte below 0x80 is the length itself;
// otherwise its low seven bits count the length bytes that follow. 30 82 01 0A means tag 0x30, two
// length bytes, and a length of 0x010A = 266.
bool readDer(const BYTE* at, const BYTE* end, DerItem* item) {
  if (end - at < 2) return false;
  item->tag = at[0];
  size_t length = at[1];
  const BYTE* p = at + 2;
  if (length & 0x80) {
    size_t count = length & 0x7F;
    // A count of 0 is BER's indefinite form, which DER does not allow. More than 4 bytes are
    // refused so that the shifts below fit a 32-bit size_t.
    if (count == 0 || count > 4 || static_cast<size_t>(end - p) < count) return false;
    length = 0;
    for (size_t i = 0; i < count; ++i) length = (length << 8) | *p++;
  }
  // Compares with the bytes left instead of forming p + length first, since a huge length could
  // carry that pointer past the buffer or wrap it.
  if (static_cast<size_t>(end - p) < length) return false;
  item->body = p;
  item->length = length;
  item->next = p + length;
  return true;
}

constexpr unsigned derSequence = 0x30, derInteger = 0x02, derOctetString = 0x04, derOid = 0x06;
// The algorithm identifier of rsaEncryption (1.2.840.113549.1.1.1), as DER contents.
const BYTE rsaEncryptionOid[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
// id-ecPublicKey (1.2.840.10045.2.1): a key of a kind the system's TLS is not given here.
const BYTE ecPublicKeyOid[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};

// other is a well-formed PKCS#8 key of another algorithm, malformed one whose structure could not
// be read. loadClientIdentity words its refusal by this difference.
enum class KeyKind { rsa, ec, other, malformed };

// A PKCS#8 PrivateKeyInfo's algorithm, and its inner key (the PKCS#1 key for RSA).
KeyKind unwrapPkcs8(const std::string& der, std::string* inner) {
  const BYTE* start = reinterpret_cast<const BYTE*>(der.data());
  const BYTE* end = start + der.size();
  DerItem info, version, algorithm, oid, key;
  if (!readDer(start, end, &info) || info.tag != derSequence) return KeyKind::malformed;
  // The inner elements are bounded by the outer sequence, not by the whole buffer, so bytes after
  // the sequence are never taken for part of the key.
  const BYTE* bodyEnd = info.body + info.length;
  // Walks version, algorithm and key as siblings, each starting at the previous one's next. The
  // OID is read from inside algorithm, and going on from algorithm.next skips whatever parameters
  // follow it. The || chain stops at the first failure, so no later read uses an item that was not
  // filled.
  if (!readDer(info.body, bodyEnd, &version) || version.tag != derInteger ||
      !readDer(version.next, bodyEnd, &algorithm) || algorithm.tag != derSequence ||
      !readDer(algorithm.body, algorithm.body + algorithm.length, &oid) || oid.tag != derOid ||
      !readDer(algorithm.next, bodyEnd, &key) || key.tag != derOctetString)
    return KeyKind::malformed;
  // The lengths are compared first, which keeps memcmp inside the OID's contents and stops a
  // longer OID with the same start from matching.
  auto is = [&](const BYTE* want, size_t size) {
    return oid.length == size && std::memcmp(oid.body, want, size) == 0;
  };
  // inner is filled for every kind except malformed, but it holds a PKCS#1 key only when the
  // answer is rsa.
  inner->assign(reinterpret_cast<const char*>(key.body), key.length);
  if (is(rsaEncryptionOid, sizeof rsaEncryptionOid)) return KeyKind::rsa;
  if (is(ecPublicKeyOid, sizeof ecPublicKeyOid)) return KeyKind::ec;
  return KeyKind::other;
}

// True when the CSP private key blob's public half is the certificate's key.
bool keyBelongsTo(PCCERT_CONTEXT cert, const BYTE* privateBlob, DWORD privateSize) {
  const CERT_PUBLIC_KEY_INFO& info = cert->pCertInfo->SubjectPublicKeyInfo;
  // A certificate with a key other than RSA cannot match, and its key bits would not decode as an
  // RSA blob below.
  if (info.Algorithm.pszObjId == nullptr || std::strcmp(info.Algorithm.pszObjId, szOID_RSA_RSA))
    return false;
  DWORD size = 0;
  // Brings the certificate's key into the same CSP blob layout as the private key, so that the two
  // can be compared field by field.
  auto publicBlob =
      decode<BYTE>(RSA_CSP_PUBLICKEYBLOB, info.PublicKey.pbData, info.PublicKey.cbData, &size);
  if (publicBlob == nullptr) return false;
  // Both blobs: BLOBHEADER, RSAPUBKEY (its bit length and exponent), then the modulus.
  const size_t head = sizeof(BLOBHEADER) + sizeof(RSAPUBKEY);
  // Both sizes are checked before the headers are copied out, and the modulus length is checked
  // again below once bitlen is known.
  if (size < head || privateSize < head) return false;
  RSAPUBKEY a, b;
  std::memcpy(&a, publicBlob.get() + sizeof(BLOBHEADER), sizeof a);
  std::memcpy(&b, privateBlob + sizeof(BLOBHEADER), sizeof b);
  // The modulus length in bytes: a 2048-bit key has 256, so with the 20-byte head each blob must
  // hold at least 276 bytes. The private blob goes on with its primes and exponents, hence >= and
  // not ==.
  const size_t modulus = a.bitlen / 8;
  return a.bitlen == b.bitlen && a.pubexp == b.pubexp && size >= head + modulus &&
         privateSize >= head + modulus &&
         std::memcmp(publicBlob.get() + head, privateBlob + head, modulus) == 0;
}

// The container is created, linked to the certificate and deleted under this one provider and
// type. They must agree in all three places, or the container will not be found again.
const wchar_t keyProvider[] = MS_ENH_RSA_AES_PROV_W;
constexpr DWORD keyProviderType = PROV_RSA_AES;

// A container name no other connection of any process uses.
std::wstring newContainerName() {
  // The process id separates running processes, and the interlocked counter separates calls from
  // several threads of one process. The random bytes cover a process id that Windows hands out
  // again while an old container still exists.
  static LONG counter = 0;
  unsigned char random[8] = {};
  BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  wchar_t name[96];
  std::swprintf(name, sizeof name / sizeof name[0], L"pgplugin-%lu-%ld-%02x%02x%02x%02x%02x%02x",
                static_cast<unsigned long>(GetCurrentProcessId()), InterlockedIncrement(&counter),
                random[0], random[1], random[2], random[3], random[4], random[5]);
  return name;
}

}  // namespace

// Scans for BEGIN marks and ignores all text between blocks. On failure blocks may already hold
// the ones read before the bad one, so callers must go by the return value.
bool readPemFile(const std::string& path, std::vector<PemBlock>* blocks, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return fail(error, "could not open file");
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  blocks->clear();
  for (size_t at = 0; (at = text.find(beginMark, at)) != std::string::npos;) {
    size_t labelStart = at + std::strlen(beginMark);
    size_t labelEnd = text.find(dashes, labelStart);
    if (labelEnd == std::string::npos) return fail(error, "bad PEM block");
    PemBlock block;
    block.label = text.substr(labelStart, labelEnd - labelStart);
    // The END line must repeat the BEGIN line's label, so a block closed under another name is
    // refused as a bad end line.
    const std::string closing = endMark + block.label + dashes;
    size_t bodyStart = labelEnd + std::strlen(dashes);
    size_t bodyEnd = text.find(closing, bodyStart);
    if (bodyEnd == std::string::npos) return fail(error, "bad end line");
    std::string body = text.substr(bodyStart, bodyEnd - bodyStart);
    // Header lines ("Proc-Type: 4,ENCRYPTED") come before a blank line.
    if (body.find(':') != std::string::npos) {
      // A colon is not in the base64 alphabet, so finding one means the body has header lines.
      block.encrypted = body.find("ENCRYPTED") != std::string::npos;
      // The body is cut at the blank line after the headers, with either kind of line ending.
      // Without a blank line there is no telling where the data starts, and the body becomes
      // empty.
      size_t blank = body.find("\n\n");
      if (blank == std::string::npos) blank = body.find("\r\n\r\n");
      body = blank == std::string::npos ? std::string() : body.substr(blank);
    }
    // An encrypted block is kept with an empty der rather than decoded, so that loadClientIdentity
    // can name encryption as the reason for refusing it.
    if (!block.encrypted && !base64Bytes(body, &block.der)) return fail(error, "bad base64 decode");
    blocks->push_back(std::move(block));
    at = bodyEnd + closing.size();
  }
  // A file with no block at all also succeeds, with an empty list. Each caller decides what a
  // missing certificate or key means.
  return true;
}

// On success the caller owns the store and must close it with CertCloseStore. Each failure after
// the store is opened closes it here.
HCERTSTORE loadRootStore(const std::string& path, std::string* error) {
  const std::string prefix = "could not read root certificate file \"" + path + "\": ";
  std::vector<PemBlock> blocks;
  std::string why;
  if (!readPemFile(path, &blocks, &why)) {
    *error = prefix + why;
    return nullptr;
  }
  HCERTSTORE store =
      CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
  if (store == nullptr) {
    *error = prefix + lastErrorText("CertOpenStore");
    return nullptr;
  }
  int added = 0;
  for (const PemBlock& block : blocks) {
    // Blocks with other labels, such as a private key in the same file, are passed over and do not
    // count as added.
    if (block.label != "CERTIFICATE" && block.label != "TRUSTED CERTIFICATE") continue;
    if (!CertAddEncodedCertificateToStore(
            store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(block.der.data()),
            static_cast<DWORD>(block.der.size()), CERT_STORE_ADD_ALWAYS, nullptr)) {
      *error = prefix + lastErrorText("CertAddEncodedCertificateToStore");
      // The error text is built before the store is closed, because closing could change the last
      // error.
      CertCloseStore(store, 0);
      return nullptr;
    }
    ++added;
  }
  // An empty store would make every server fail later with a misleading chain error, so a file
  // without certificates is refused here.
  if (added == 0) {
    *error = prefix + "no certificate or crl found";
    CertCloseStore(store, 0);
    return nullptr;
  }
  return store;
}

// Windows builds the chain and judges it against the system's trust. The result is then adjusted
// for roots, and the first bit left in status picks the reason. The caller keeps ownership of
// server and roots.
bool verifyServerChain(PCCERT_CONTEXT server, HCERTSTORE roots, std::string* reason) {
  // The issuers the chain may use: what the server sent, and the roots given.
  HCERTSTORE extra = CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr);
  if (extra == nullptr) return fail(reason, lastErrorText("CertOpenStore"));
  // The store the server's context came from can supply its intermediates. The collection only
  // refers to both stores and does not take them over.
  if (server->hCertStore != nullptr) CertAddStoreToCollection(extra, server->hCertStore, 0, 0);
  if (roots != nullptr) CertAddStoreToCollection(extra, roots, 0, 0);
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  // Asks that the chain be good for server authentication. Otherwise
  // CERT_TRUST_IS_NOT_VALID_FOR_USAGE is set, which ends as "unsupported certificate purpose".
  LPSTR usages[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  // Nothing is fetched from the network to finish a chain.
  const BOOL built = CertGetCertificateChain(nullptr, server, nullptr, extra, &para,
                                             CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL, nullptr, &chain);
  // Flag 0 gives up only this handle; the chain keeps the certificates it refers to.
  CertCloseStore(extra, 0);
  if (!built || chain == nullptr || chain->cChain == 0)
    return fail(reason, lastErrorText("CertGetCertificateChain"));
  const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
  // No revocation check is requested, so the two bits for an unknown or offline revocation status
  // are dropped, as is the one for validity periods that do not nest.
  DWORD status =
      chain->TrustStatus.dwErrorStatus &
      ~static_cast<DWORD>(CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION |
                          CERT_TRUST_IS_NOT_TIME_NESTED);
  // Elements run from the server's certificate at index 0 up to the top, so the last one is where
  // the chain ends.
  const CERT_CHAIN_ELEMENT* top = simple->rgpElement[simple->cElement - 1];
  const bool topSelfSigned = (top->TrustStatus.dwInfoStatus & CERT_TRUST_IS_SELF_SIGNED) != 0;
  // With a root file, a self-signed top found in it clears the untrusted-root bit, so a private CA
  // unknown to Windows passes. A self-signed top not in the file sets that bit, even if Windows
  // trusts it. A top that is not self-signed counts as a partial chain, even when the file holds
  // it. A chain already partial stays as it is.
  if (roots != nullptr && !(status & CERT_TRUST_IS_PARTIAL_CHAIN)) {
    // A file's roots are the only anchors: the system's trust does not count.
    PCCERT_CONTEXT found = CertFindCertificateInStore(
        roots, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, top->pCertContext, nullptr);
    if (found != nullptr) CertFreeCertificateContext(found);
    // found has been freed by now and serves only as a yes or no; it must not be dereferenced.
    if (found != nullptr && topSelfSigned)
      status &= ~static_cast<DWORD>(CERT_TRUST_IS_UNTRUSTED_ROOT);
    else status |= topSelfSigned ? CERT_TRUST_IS_UNTRUSTED_ROOT : CERT_TRUST_IS_PARTIAL_CHAIN;
  }
  // The first failing element's validity, for the expired/not-yet-valid word.
  bool notYetValid = false;
  // CERT_TRUST_IS_NOT_TIME_VALID does not say which side of the period was missed.
  // CertVerifyTimeValidity does: against the current time it gives -1 before the start and 1 after
  // the end.
  for (DWORD i = 0; i < simple->cElement; ++i) {
    const CERT_CHAIN_ELEMENT* element = simple->rgpElement[i];
    if (element->TrustStatus.dwErrorStatus & CERT_TRUST_IS_NOT_TIME_VALID) {
      notYetValid = CertVerifyTimeValidity(nullptr, element->pCertContext->pCertInfo) < 0;
      break;
    }
  }
  // simple and its elements belong to the chain, so the length needed for the wording below is
  // copied before the chain is freed.
  const DWORD chainLength = simple->cElement;
  CertFreeCertificateChain(chain);
  if (status == CERT_TRUST_NO_ERROR) return true;
  // In the order a chain is judged: can it be built, does it end at a trusted
  // root, is every signature good, then each certificate's own dates and uses.
  struct Reason {
    DWORD bits;
    const char* text;
  };
  const Reason reasons[] = {
      {CERT_TRUST_IS_PARTIAL_CHAIN, "unable to get local issuer certificate"},
      {CERT_TRUST_IS_UNTRUSTED_ROOT, chainLength == 1
                                         ? "self-signed certificate"
                                         : "self-signed certificate in certificate chain"},
      {CERT_TRUST_IS_NOT_SIGNATURE_VALID, "certificate signature failure"},
      {CERT_TRUST_IS_CYCLIC, "unable to get local issuer certificate"},
      {CERT_TRUST_IS_NOT_TIME_VALID,
       notYetValid ? "certificate is not yet valid" : "certificate has expired"},
      {CERT_TRUST_IS_REVOKED, "certificate revoked"},
      {CERT_TRUST_INVALID_BASIC_CONSTRAINTS, "invalid CA certificate"},
      {CERT_TRUST_IS_NOT_VALID_FOR_USAGE, "unsupported certificate purpose"},
  };
  // The first matching row wins, so the table's order decides what is reported when several bits
  // are set. A lone self-signed certificate that has also expired is reported as "self-signed
  // certificate", not as expired.
  for (const Reason& r : reasons) {
    if (status & r.bits) return fail(reason, r.text);
  }
  // Bits that no row names still fail the check, with the remaining status shown in hex.
  char text[64];
  std::snprintf(text, sizeof text, "certificate chain error 0x%08lx",
                static_cast<unsigned long>(status));
  return fail(reason, text);
}

void certificateNames(PCCERT_CONTEXT cert, CertificateNames* names) {
  *names = CertificateNames{};
  // A missing or undecodable extension or subject just leaves its lists empty. The function
  // reports no error, so the host-name rule must cope with a certificate that yields no names.
  const CERT_INFO* info = cert->pCertInfo;
  const CERT_EXTENSION* extension =
      CertFindExtension(szOID_SUBJECT_ALT_NAME2, info->cExtension, info->rgExtension);
  if (extension != nullptr) {
    auto alternatives = decode<CERT_ALT_NAME_INFO>(X509_ALTERNATE_NAME, extension->Value.pbData,
                                                   extension->Value.cbData);
    for (DWORD i = 0; alternatives != nullptr && i < alternatives->cAltEntry; ++i) {
      const CERT_ALT_NAME_ENTRY& entry = alternatives->rgAltEntry[i];
      if (entry.dwAltNameChoice == CERT_ALT_NAME_DNS_NAME)
        names->dnsNames.push_back(narrow(entry.pwszDNSName));
      // Addresses are kept as the raw bytes of the certificate, 4 for IPv4 and 16 for IPv6, not as
      // text.
      if (entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS)
        names->ipAddresses.emplace_back(reinterpret_cast<const char*>(entry.IPAddress.pbData),
                                        entry.IPAddress.cbData);
    }
  }
  auto subject =
      decode<CERT_NAME_INFO>(X509_UNICODE_NAME, info->Subject.pbData, info->Subject.cbData);
  for (DWORD r = 0; subject != nullptr && r < subject->cRDN; ++r) {
    const CERT_RDN& rdn = subject->rgRDN[r];
    // One relative name can hold several attributes, and a subject several common names; they are
    // all collected in the order they are encoded.
    for (DWORD a = 0; a < rdn.cRDNAttr; ++a) {
      const CERT_RDN_ATTR& attr = rdn.rgRDNAttr[a];
      if (attr.pszObjId != nullptr && std::strcmp(attr.pszObjId, szOID_COMMON_NAME) == 0) {
        // cbData counts bytes and wchar_t has two on Windows, so a value of 22 bytes is 11
        // characters.
        std::wstring value(reinterpret_cast<const wchar_t*>(attr.Value.pbData),
                           attr.Value.cbData / sizeof(wchar_t));
        names->commonNames.push_back(narrow(value.c_str()));
      }
    }
  }
}

// Looks up the hash by the certificate's signature algorithm and digests the whole encoded
// certificate with it. hash is written only on success.
bool serverEndPointHash(PCCERT_CONTEXT cert, std::string* hash, std::string* error) {
  // Signature algorithms by object identifier, with the hash the binding uses.
  struct SignatureHash {
    const char* oid;
    LPCWSTR hash;
  };
  static const SignatureHash table[] = {
      {"1.2.840.113549.1.1.4", BCRYPT_SHA256_ALGORITHM},    // md5WithRSAEncryption
      {"1.2.840.113549.1.1.5", BCRYPT_SHA256_ALGORITHM},    // sha1WithRSAEncryption
      {"1.2.840.113549.1.1.11", BCRYPT_SHA256_ALGORITHM},   // sha256WithRSAEncryption
      {"1.2.840.113549.1.1.12", BCRYPT_SHA384_ALGORITHM},   // sha384WithRSAEncryption
      {"1.2.840.113549.1.1.13", BCRYPT_SHA512_ALGORITHM},   // sha512WithRSAEncryption
      {"1.2.840.10045.4.1", BCRYPT_SHA256_ALGORITHM},       // ecdsa-with-SHA1
      {"1.2.840.10045.4.3.2", BCRYPT_SHA256_ALGORITHM},     // ecdsa-with-SHA256
      {"1.2.840.10045.4.3.3", BCRYPT_SHA384_ALGORITHM},     // ecdsa-with-SHA384
      {"1.2.840.10045.4.3.4", BCRYPT_SHA512_ALGORITHM},     // ecdsa-with-SHA512
      {"1.2.840.10040.4.3", BCRYPT_SHA256_ALGORITHM},       // dsa-with-sha1
      {"2.16.840.1.101.3.4.3.2", BCRYPT_SHA256_ALGORITHM},  // dsa-with-sha256
  };
  const char* oid = cert->pCertInfo->SignatureAlgorithm.pszObjId;
  LPCWSTR algorithm = nullptr;
  for (const SignatureHash& row : table) {
    // The identifiers in the table are all different, so at most one row matches. A null or
    // unlisted identifier leaves algorithm null and ends in the error below.
    if (oid != nullptr && std::strcmp(oid, row.oid) == 0) algorithm = row.hash;
  }
  if (algorithm == nullptr)
    return fail(error, "could not determine server certificate signature algorithm");
  BCRYPT_ALG_HANDLE provider = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&provider, algorithm, nullptr, 0)))
    return fail(error, "could not generate peer certificate hash");
  DWORD length = 0, got = 0;
  // Room for SHA-512, the longest hash in the table.
  UCHAR out[64];
  NTSTATUS status = BCryptGetProperty(provider, BCRYPT_HASH_LENGTH,
                                      reinterpret_cast<PUCHAR>(&length), sizeof length, &got, 0);
  if (BCRYPT_SUCCESS(status) && length <= sizeof out)
    status =
        BCryptHash(provider, nullptr, 0, cert->pbCertEncoded, cert->cbCertEncoded, out, length);
  BCryptCloseAlgorithmProvider(provider, 0);
  // The length is tested again because a length too big for out skips the hashing while status
  // still reports success.
  if (!BCRYPT_SUCCESS(status) || length > sizeof out)
    return fail(error, "could not generate peer certificate hash");
  hash->assign(reinterpret_cast<const char*>(out), length);
  return true;
}

// Works from the cheap checks to the lasting ones: certificate, key block, key kind and key match
// all come before a container is created, so those refusals leave nothing on the system. identity
// is overwritten without being released, so pass an empty one.
bool loadClientIdentity(const std::string& certFile, const std::string& keyFile,
                        ClientIdentity* identity, std::string* error) {
  std::vector<PemBlock> blocks;
  std::string why;
  const std::string certPrefix = "could not read certificate file \"" + certFile + "\": ";
  if (!readPemFile(certFile, &blocks, &why)) return fail(error, certPrefix + why);
  PCCERT_CONTEXT cert = nullptr;
  for (const PemBlock& block : blocks) {
    if (block.label == "CERTIFICATE" || block.label == "TRUSTED CERTIFICATE") {
      cert = CertCreateCertificateContext(X509_ASN_ENCODING,
                                          reinterpret_cast<const BYTE*>(block.der.data()),
                                          static_cast<DWORD>(block.der.size()));
      if (cert == nullptr)
        return fail(error, certPrefix + lastErrorText("CertCreateCertificateContext"));
      break;
    }
  }
  if (cert == nullptr) return fail(error, certPrefix + "no start line");

  const std::string keyPrefix = "could not load private key file \"" + keyFile + "\": ";
  // For failures while this function still owns the certificate. Once identity holds it,
  // releaseClientIdentity must be used instead, or the certificate would be freed twice.
  auto refuse = [&](const std::string& text) {
    CertFreeCertificateContext(cert);
    return fail(error, text);
  };
  // blocks is used again for the key file. The certificate context keeps its own copy of the
  // encoded bytes, so clearing the list does not disturb it.
  if (!readPemFile(keyFile, &blocks, &why)) return refuse(keyPrefix + why);
  const PemBlock* keyBlock = nullptr;
  for (const PemBlock& block : blocks) {
    // 11 is the length of "PRIVATE KEY". Matching the end of the label finds "RSA PRIVATE KEY" and
    // "ENCRYPTED PRIVATE KEY" too, so unusable kinds get their own message instead of "no start
    // line".
    if (block.label.size() >= 11 &&
        block.label.compare(block.label.size() - 11, 11, "PRIVATE KEY") == 0) {
      keyBlock = &block;
      break;
    }
  }
  if (keyBlock == nullptr) return refuse(keyPrefix + "no start line");
  // Encryption shows in two ways: the older formats say it in header lines, PKCS#8 in the label.
  if (keyBlock->encrypted || keyBlock->label == "ENCRYPTED PRIVATE KEY")
    return refuse(keyPrefix +
                  "an encrypted key (sslpassword) cannot be used by this build's TLS "
                  "(Windows SChannel); give the key unencrypted");
  std::string rsaKey;
  // Stays malformed for a label none of the branches knows: "DSA PRIVATE KEY" ends as "unsupported
  // key format".
  KeyKind kind = KeyKind::malformed;
  if (keyBlock->label == "RSA PRIVATE KEY") {
    rsaKey = keyBlock->der;
    kind = KeyKind::rsa;
  } else if (keyBlock->label == "EC PRIVATE KEY") {
    kind = KeyKind::ec;
  } else if (keyBlock->label == "PRIVATE KEY") {
    kind = unwrapPkcs8(keyBlock->der, &rsaKey);
  }
  if (kind == KeyKind::malformed) return refuse(keyPrefix + "unsupported key format");
  if (kind != KeyKind::rsa)
    return refuse(keyPrefix +
                  "only RSA keys can be used for a client certificate by this build's "
                  "TLS (Windows SChannel)");
  DWORD blobSize = 0;
  // Turns the PKCS#1 key into the private key blob that both keyBelongsTo and CryptImportKey take.
  auto blob = decode<BYTE>(PKCS_RSA_PRIVATE_KEY, reinterpret_cast<const BYTE*>(rsaKey.data()),
                           static_cast<DWORD>(rsaKey.size()), &blobSize);
  if (blob == nullptr || blobSize == 0) return refuse(keyPrefix + "bad RSA key");
  if (!keyBelongsTo(cert, blob.get(), blobSize))
    return refuse("certificate does not match private key file \"" + keyFile +
                  "\": key values mismatch");

  // The system's TLS finds a key by its container: one of our own, made here
  // and deleted when the connection ends.
  const std::wstring container = newContainerName();
  HCRYPTPROV provider = 0;
  if (!CryptAcquireContextW(&provider, container.c_str(), keyProvider, keyProviderType,
                            CRYPT_NEWKEYSET | CRYPT_SILENT))
    return refuse(keyPrefix + lastErrorText("CryptAcquireContext"));
  HCRYPTKEY key = 0;
  // Exportable: some systems' TLS reads the key out of the container to sign with it.
  const BOOL imported = CryptImportKey(provider, blob.get(), blobSize, 0, CRYPT_EXPORTABLE, &key);
  // Saved at once because the two cleanup calls below may change it. The failure branch puts it
  // back for lastErrorText.
  const DWORD importError = GetLastError();
  // This frees only the handle. The imported key stays in the container, and the container
  // outlasts the release of the provider below.
  if (imported) CryptDestroyKey(key);
  CryptReleaseContext(provider, 0);
  // identity takes over the certificate and the container before the import result is examined, so
  // that releaseClientIdentity can undo both.
  identity->cert = cert;
  identity->container = container;
  if (!imported) {
    releaseClientIdentity(identity);
    SetLastError(importError);
    return fail(error, keyPrefix + lastErrorText("CryptImportKey"));
  }
  CRYPT_KEY_PROV_INFO where{};
  where.pwszContainerName = const_cast<LPWSTR>(identity->container.c_str());
  where.pwszProvName = const_cast<LPWSTR>(keyProvider);
  where.dwProvType = keyProviderType;
  where.dwKeySpec = AT_KEYEXCHANGE;
  // The property records only where the key is, by container, provider and key slot. The container
  // must therefore exist for as long as the key is to be used.
  if (!CertSetCertificateContextProperty(cert, CERT_KEY_PROV_INFO_PROP_ID, 0, &where)) {
    // The text is made before the release, whose own calls could replace the last error.
    std::string text = keyPrefix + lastErrorText("CertSetCertificateContextProperty");
    releaseClientIdentity(identity);
    return fail(error, text);
  }
  return true;
}

void dropKeyContainer(ClientIdentity* identity) {
  // An empty name means that no container was made or that it is already gone, so a second call
  // does nothing.
  if (!identity->container.empty()) {
    HCRYPTPROV gone = 0;
    // With CRYPT_DELETEKEYSET the call deletes the container and gives back no usable handle, so
    // gone is not released.
    CryptAcquireContextW(&gone, identity->container.c_str(), keyProvider, keyProviderType,
                         CRYPT_DELETEKEYSET | CRYPT_SILENT);
  }
  identity->container.clear();
}

void releaseClientIdentity(ClientIdentity* identity) {
  // Both members are reset after being given up, so releasing an identity twice, or one that was
  // never filled, is harmless.
  if (identity->cert != nullptr) CertFreeCertificateContext(identity->cert);
  identity->cert = nullptr;
  dropKeyContainer(identity);
}

}  // namespace platform
