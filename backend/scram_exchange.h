// SCRAM-SHA-256 and SCRAM-SHA-256-PLUS, the client's side: the three messages
// it sends or checks, with no I/O (the startup exchange carries them).
#pragma once
#include <cstddef>
#include <cstdint>

namespace plugin::proto3 {

constexpr size_t scramKeySize = 32;                // SHA-256 digests and keys
constexpr size_t scramNonceBytes = 18;             // random bytes; 24 characters in base64
constexpr size_t scramMessageSize = 1024;          // bound on each SCRAM message, either way
constexpr uint32_t scramMaxIterations = 10000000;  // beyond this a server only makes us spin
constexpr size_t scramBindingMax = 64;             // the largest certificate hash (SHA-512)

// The GS2 headers: no channel binding ("n": none, "y": the client could bind but
// the server offered no -PLUS), and tls-server-end-point binding ("p").
constexpr char gs2NoBinding[] = "n,,";
constexpr char gs2BindingUnoffered[] = "y,,";
constexpr char gs2EndPoint[] = "p=tls-server-end-point,,";

struct ScramExchange {
  // The GS2 header and, for "p=", the certificate hash; an empty header is "n,,".
  char gs2Header[32];
  uint8_t bindingData[scramBindingMax];
  size_t bindingLength;
  char clientFirstBare[scramMessageSize];  // "n=,r=<client nonce>"
  char authMessage[3 * scramMessageSize];
  uint8_t serverSignature[scramKeySize];
  char error[256];  // why a step failed
};

// Sets the GS2 header (one of the gs2 constants) and, for gs2EndPoint, the
// server certificate's hash; false when the hash is larger than any known.
[[nodiscard]] bool scramSetBinding(ScramExchange* x, const char* gs2Header, const void* hash,
                                   size_t length);
// Writes the client-first message (the GS2 header, then "n=,r=<nonce>") into out, with a fresh
// nonce from the system's random source. Answers its length, or -1 (error set).
[[nodiscard]] int32_t scramClientFirst(ScramExchange* x, char* out, size_t capacity);
// The same with a given user name and nonce, for tests against published exchanges.
[[nodiscard]] int32_t scramClientFirstWith(ScramExchange* x, const char* user, const char* nonce,
                                           char* out, size_t capacity);
// Checks the server-first message (length bytes, no zero byte needed) and
// writes the client-final message with its proof into out. Answers its
// length, or -1 with the reason in error.
[[nodiscard]] int32_t scramClientFinal(ScramExchange* x, const char* password,
                                       const char* serverFirst, size_t length, char* out,
                                       size_t capacity);
// True when the server-final message carries the signature the server's key
// gives; false (error set) for any other answer.
[[nodiscard]] bool scramVerifyServer(ScramExchange* x, const char* serverFinal, size_t length);

// Base64 of the standard alphabet with padding. encode answers the length
// written (capacity must hold 4 * ceil(n / 3) + 1); decode the bytes written, or
// -1 for text that is not base64 or does not fit.
int32_t base64Encode(const uint8_t* bytes, size_t n, char* out, size_t capacity);
int32_t base64Decode(const char* text, size_t n, uint8_t* out, size_t capacity);

}  // namespace plugin::proto3
