// The system's hashes and random source behind secure_hash.h.
#include "platform/secure_hash.h"

#if defined(_WIN32)
#include <windows.h>
#include <bcrypt.h>
#else
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/random.h>

#include <cerrno>
#endif

#include <climits>

namespace platform {

#if defined(_WIN32)

namespace {

// CNG takes lengths as ULONG, 32 bits on Windows, while size_t has 64 in a 64-bit build. Without
// this check a length of 2^32 + 5 would be cast to 5 and the wrong data hashed.
bool fitsUlong(size_t n) { return n <= ULONG_MAX; }

// One digest (keyed when key is given) through an algorithm provider opened
// for the call: the pseudo-handles are newer than the systems the DLL serves.
bool cngHash(LPCWSTR algorithm, const void* key, size_t keyLength, const void* data, size_t length,
             uint8_t* out, ULONG outLength) {
  if (!fitsUlong(keyLength) || !fitsUlong(length)) return false;
  BCRYPT_ALG_HANDLE alg = nullptr;
  // Whether key is null, not its length, chooses between a plain digest and an HMAC.
  ULONG flags = key != nullptr ? BCRYPT_ALG_HANDLE_HMAC_FLAG : 0;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&alg, algorithm, nullptr, flags))) return false;
  // An HMAC key of zero bytes is still a key: CNG wants a non-null pointer for it.
  static UCHAR noKey = 0;
  // A null key stays null for a plain digest, an empty one becomes a pointer to noKey, and any
  // other is passed as it is.
  PUCHAR keyBytes = key != nullptr ? (keyLength > 0 ? (PUCHAR)key : &noKey) : nullptr;
  NTSTATUS status = BCryptHash(alg, keyBytes, static_cast<ULONG>(keyLength), (PUCHAR)data,
                               static_cast<ULONG>(length), out, outLength);
  BCryptCloseAlgorithmProvider(alg, 0);
  return BCRYPT_SUCCESS(status);
}

}  // namespace

bool md5Digest(const void* data, size_t length, uint8_t* out) {
  return cngHash(BCRYPT_MD5_ALGORITHM, nullptr, 0, data, length, out, md5Size);
}

bool sha256Digest(const void* data, size_t length, uint8_t* out) {
  return cngHash(BCRYPT_SHA256_ALGORITHM, nullptr, 0, data, length, out, sha256Size);
}

bool hmacSha256(const void* key, size_t keyLength, const void* data, size_t length, uint8_t* out) {
  // A null key is replaced by "", since cngHash would take null as a request for plain SHA-256 and
  // return an unkeyed digest.
  return cngHash(BCRYPT_SHA256_ALGORITHM, key != nullptr ? key : "", keyLength, data, length, out,
                 sha256Size);
}

bool pbkdf2Sha256(const void* password, size_t passwordLength, const void* salt, size_t saltLength,
                  uint32_t iterations, uint8_t* out) {
  if (!fitsUlong(passwordLength) || !fitsUlong(saltLength)) return false;
  BCRYPT_ALG_HANDLE alg = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr,
                                                  BCRYPT_ALG_HANDLE_HMAC_FLAG)))
    return false;
  // Stands in for an empty password or salt, so the call gets a valid pointer whatever the caller
  // passed with a zero length.
  static UCHAR empty = 0;
  NTSTATUS status = BCryptDeriveKeyPBKDF2(
      alg, passwordLength > 0 ? (PUCHAR)password : &empty, static_cast<ULONG>(passwordLength),
      saltLength > 0 ? (PUCHAR)salt : &empty, static_cast<ULONG>(saltLength), iterations, out,
      sha256Size, 0);
  BCryptCloseAlgorithmProvider(alg, 0);
  return BCRYPT_SUCCESS(status);
}

bool secureRandom(void* out, size_t length) {
  if (!fitsUlong(length)) return false;
  // The null provider handle is allowed only together with BCRYPT_USE_SYSTEM_PREFERRED_RNG.
  return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, static_cast<PUCHAR>(out),
                                        static_cast<ULONG>(length),
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

#else

bool md5Digest(const void* data, size_t length, uint8_t* out) {
  unsigned int size = 0;
  // The size is compared as well, so true means that exactly md5Size bytes were written.
  return EVP_Digest(data, length, out, &size, EVP_md5(), nullptr) == 1 && size == md5Size;
}

bool sha256Digest(const void* data, size_t length, uint8_t* out) {
  unsigned int size = 0;
  return EVP_Digest(data, length, out, &size, EVP_sha256(), nullptr) == 1 && size == sha256Size;
}

bool hmacSha256(const void* key, size_t keyLength, const void* data, size_t length, uint8_t* out) {
  // HMAC takes the key length as an int; a larger one would change its value in the cast.
  if (keyLength > INT_MAX) return false;
  unsigned int size = 0;
  static const unsigned char noKey = 0;  // HMAC wants a key pointer even for zero bytes
  const void* k = keyLength > 0 ? key : &noKey;
  return HMAC(EVP_sha256(), k, static_cast<int>(keyLength), static_cast<const unsigned char*>(data),
              length, out, &size) != nullptr &&
         size == sha256Size;
}

bool pbkdf2Sha256(const void* password, size_t passwordLength, const void* salt, size_t saltLength,
                  uint32_t iterations, uint8_t* out) {
  // These values are cast to int below, so larger ones are refused first. Zero iterations are
  // refused too, as PBKDF2 needs at least one.
  if (passwordLength > INT_MAX || saltLength > INT_MAX || iterations == 0 || iterations > INT_MAX)
    return false;
  return PKCS5_PBKDF2_HMAC(static_cast<const char*>(password), static_cast<int>(passwordLength),
                           static_cast<const unsigned char*>(salt), static_cast<int>(saltLength),
                           static_cast<int>(iterations), EVP_sha256(), sha256Size, out) == 1;
}

// getrandom may deliver fewer bytes than asked, so the loop goes on from where it stopped: if 256
// of 300 bytes arrive, the next call asks for 44. A length of zero succeeds without a call.
bool secureRandom(void* out, size_t length) {
  auto* at = static_cast<unsigned char*>(out);
  while (length > 0) {
    ssize_t got = getrandom(at, length, 0);
    if (got < 0) {
      // A signal interrupted the call before it delivered anything, so the same request is
      // repeated. Any other error gives up, and out may then be partly filled.
      if (errno == EINTR) continue;
      return false;
    }
    at += got;
    length -= static_cast<size_t>(got);
  }
  return true;
}

#endif

}  // namespace platform
