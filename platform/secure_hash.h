// Hashes and randomness of the password exchanges, from the system: libcrypto
// and getrandom on Linux, CNG (bcrypt.dll) on Windows. No hash code of ours.
#pragma once
#include <cstddef>
#include <cstdint>

namespace platform {

constexpr size_t md5Size = 16;
constexpr size_t sha256Size = 32;

// Each answers true when the system computed the digest into out (md5Size or
// sha256Size bytes), false when it refused.
[[nodiscard]] bool md5Digest(const void* data, size_t length, uint8_t* out);
[[nodiscard]] bool sha256Digest(const void* data, size_t length, uint8_t* out);
[[nodiscard]] bool hmacSha256(const void* key, size_t keyLength, const void* data, size_t length,
                              uint8_t* out);
// PBKDF2 with HMAC-SHA-256, one block: the 32-byte derived key.
[[nodiscard]] bool pbkdf2Sha256(const void* password, size_t passwordLength, const void* salt,
                                size_t saltLength, uint32_t iterations, uint8_t* out);
// Fills out with bytes from the system's secure random source; false when it
// could not deliver them all.
[[nodiscard]] bool secureRandom(void* out, size_t length);

}  // namespace platform
