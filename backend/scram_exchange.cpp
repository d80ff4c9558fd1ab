// SCRAM-SHA-256 client steps over the system's hashes.
#include "backend/scram_exchange.h"

#include <cstdio>
#include <cstring>

#include "platform/secure_hash.h"

namespace plugin::proto3 {

// Builds the client's two messages of a SCRAM-SHA-256 login and checks the server's closing
// signature. The ScramExchange carries the state between the calls: scramClientFirst leaves its
// bare message in clientFirstBare, scramClientFinal takes the nonce back out of it and stores the
// signature to expect, and scramVerifyServer compares the server's answer with that. The calls
// therefore have to come in this order on one exchange. The message builders return the text's
// length, or -1 with the reason in x->error.
static_assert(scramKeySize == platform::sha256Size, "SCRAM-SHA-256 keys are SHA-256 digests");

namespace {

const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// No authorisation identity, and the user name left to the startup packet
// (the server ignores the one in the message).
const char* gs2Of(const ScramExchange* x) {
  return x->gs2Header[0] != 0 ? x->gs2Header : gs2NoBinding;
}

// The inverse of alphabet: 'A' gives 0, 'a' 26, '0' 52. '=' gives -1 too, so base64Decode handles
// padding before calling this.
int decodeChar(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

int32_t failed(ScramExchange* x, const char* why) {
  std::snprintf(x->error, sizeof x->error, "SCRAM authentication failed: %s", why);
  return -1;
}

// The value of attribute `name` ("r", "s", "i", ...) in a comma-separated
// message, as a start and length; false when it is missing.
bool attribute(const char* message, size_t length, char name, const char** value, size_t* n) {
  // Walks from comma to comma, first match winning. In "r=ab,s=cd" the search for 's' skips to
  // index 5 and answers start 7, length 2. Only the '=' right after the name is looked at, so
  // base64 padding stays in the value.
  size_t i = 0;
  while (i < length) {
    size_t end = i;
    while (end < length && message[end] != ',') ++end;
    if (end - i >= 2 && message[i] == name && message[i + 1] == '=') {
      *value = message + i + 2;
      *n = end - i - 2;
      return true;
    }
    i = end + 1;
  }
  return false;
}

// Goes through all n bytes even after a difference, so the time taken does not tell how many
// leading bytes matched.
bool equalInConstantTime(const uint8_t* a, const uint8_t* b, size_t n) {
  uint8_t diff = 0;
  for (size_t i = 0; i < n; ++i) diff |= static_cast<uint8_t>(a[i] ^ b[i]);
  return diff == 0;
}

// Appends text to out at *used; false when it does not fit with its zero byte.
bool append(char* out, size_t capacity, size_t* used, const char* text, size_t n) {
  // The zero byte is not counted in *used, so the next append overwrites it. With capacity 8 and 5
  // used, 2 more bytes fit and 3 do not.
  if (*used + n + 1 > capacity) return false;
  std::memcpy(out + *used, text, n);
  *used += n;
  out[*used] = 0;
  return true;
}

}  // namespace

int32_t base64Encode(const uint8_t* bytes, size_t n, char* out, size_t capacity) {
  // Each started group of 3 bytes takes 4 characters: 32 bytes give 34 / 3 * 4 = 44, so 45 with
  // the zero byte.
  size_t need = (n + 2) / 3 * 4;
  if (capacity < need + 1) return -1;
  size_t o = 0;
  for (size_t i = 0; i < n; i += 3) {
    uint32_t v = static_cast<uint32_t>(bytes[i]) << 16;
    if (i + 1 < n) v |= static_cast<uint32_t>(bytes[i + 1]) << 8;
    if (i + 2 < n) v |= bytes[i + 2];
    out[o++] = alphabet[(v >> 18) & 63];
    out[o++] = alphabet[(v >> 12) & 63];
    out[o++] = i + 1 < n ? alphabet[(v >> 6) & 63] : '=';
    out[o++] = i + 2 < n ? alphabet[v & 63] : '=';
  }
  out[o] = 0;
  return static_cast<int32_t>(o);
}

int32_t base64Decode(const char* text, size_t n, uint8_t* out, size_t capacity) {
  if (n % 4 != 0) return -1;
  size_t o = 0;
  for (size_t i = 0; i < n; i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      // Padding only in the last group's last two places.
      if (c == '=' && i + 4 == n && k >= 2 && (k == 3 || text[i + 3] == '=')) {
        v[k] = 0;
        ++pad;
        continue;
      }
      // An '=' that is not valid padding, as in "A=BC", ends up here and is refused.
      if (pad > 0 || (v[k] = decodeChar(c)) < 0) return -1;
    }
    uint32_t word = (static_cast<uint32_t>(v[0]) << 18) | (static_cast<uint32_t>(v[1]) << 12) |
                    (static_cast<uint32_t>(v[2]) << 6) | static_cast<uint32_t>(v[3]);
    // "TQ==" has two pads, so one byte is written: 19 << 18 | 16 << 12 is 0x4D0000, whose top byte
    // is 0x4D.
    int bytes = 3 - pad;
    if (o + static_cast<size_t>(bytes) > capacity) return -1;
    out[o++] = static_cast<uint8_t>(word >> 16);
    if (bytes > 1) out[o++] = static_cast<uint8_t>(word >> 8);
    if (bytes > 2) out[o++] = static_cast<uint8_t>(word);
  }
  return static_cast<int32_t>(o);
}

bool scramSetBinding(ScramExchange* x, const char* gs2Header, const void* hash, size_t length) {
  if (length > sizeof x->bindingData || std::strlen(gs2Header) >= sizeof x->gs2Header) return false;
  std::snprintf(x->gs2Header, sizeof x->gs2Header, "%s", gs2Header);
  if (length > 0) std::memcpy(x->bindingData, hash, length);
  x->bindingLength = length;
  return true;
}

int32_t scramClientFirst(ScramExchange* x, char* out, size_t capacity) {
  uint8_t random[scramNonceBytes];
  char nonce[2 * scramNonceBytes];
  if (!platform::secureRandom(random, sizeof random))
    return failed(x, "the system's random source gave no nonce");
  if (base64Encode(random, sizeof random, nonce, sizeof nonce) < 0)
    return failed(x, "nonce does not fit");
  // The user name stays empty: the server takes the startup packet's.
  return scramClientFirstWith(x, "", nonce, out, capacity);
}

int32_t scramClientFirstWith(ScramExchange* x, const char* user, const char* nonce, char* out,
                             size_t capacity) {
  int n = std::snprintf(x->clientFirstBare, sizeof x->clientFirstBare, "n=%s,r=%s", user, nonce);
  if (n < 0 || static_cast<size_t>(n) >= sizeof x->clientFirstBare)
    return failed(x, "client-first message does not fit");
  int total = std::snprintf(out, capacity, "%s%s", gs2Of(x), x->clientFirstBare);
  if (total < 0 || static_cast<size_t>(total) >= capacity)
    return failed(x, "client-first message does not fit");
  return total;
}

int32_t scramClientFinal(ScramExchange* x, const char* password, const char* serverFirst,
                         size_t length, char* out, size_t capacity) {
  if (length >= scramMessageSize) return failed(x, "the server's first message is too long");
  if (std::memchr(serverFirst, 0, length) != nullptr)
    return failed(x, "the server's first message holds a zero byte");
  if (length >= 2 && serverFirst[0] == 'm' && serverFirst[1] == '=')
    return failed(x, "the server asks for an extension this client does not know");
  const char *nonce, *salt, *iterations;
  size_t nonceLength, saltLength, iterationsLength;
  if (!attribute(serverFirst, length, 'r', &nonce, &nonceLength) ||
      !attribute(serverFirst, length, 's', &salt, &saltLength) ||
      !attribute(serverFirst, length, 'i', &iterations, &iterationsLength))
    return failed(x, "the server's first message lacks its nonce, salt or iteration count");
  // The combined nonce starts with ours and adds the server's part.
  const char* ourNonce = std::strstr(x->clientFirstBare, ",r=");
  if (ourNonce == nullptr) return failed(x, "no client-first message was sent");
  const char* ours = ourNonce + 3;
  size_t oursLength = std::strlen(ours);
  if (nonceLength <= oursLength || std::memcmp(nonce, ours, oursLength) != 0)
    return failed(x, "the server's nonce does not extend the client's");
  for (size_t i = 0; i < nonceLength; ++i)
    if (nonce[i] < 0x21 || nonce[i] > 0x7E || nonce[i] == ',')
      return failed(x, "the server's nonce holds a character SCRAM does not allow");
  uint8_t saltBytes[scramMessageSize];
  int32_t saltSize = base64Decode(salt, saltLength, saltBytes, sizeof saltBytes);
  if (saltSize <= 0) return failed(x, "the server's salt is not base64");
  uint32_t count = 0;
  if (iterationsLength == 0 || iterationsLength > 9) return failed(x, "bad iteration count");
  for (size_t i = 0; i < iterationsLength; ++i) {
    if (iterations[i] < '0' || iterations[i] > '9') return failed(x, "bad iteration count");
    count = count * 10 + static_cast<uint32_t>(iterations[i] - '0');
  }
  if (count == 0 || count > scramMaxIterations) return failed(x, "bad iteration count");

  // client-final-message-without-proof, then the AuthMessage the proofs sign.
  // Its channel binding is the GS2 header and, when bound, the certificate hash.
  uint8_t binding[sizeof x->gs2Header + scramBindingMax];
  size_t headerLength = std::strlen(gs2Of(x));
  std::memcpy(binding, gs2Of(x), headerLength);
  if (gs2Of(x) == x->gs2Header && std::strcmp(x->gs2Header, gs2EndPoint) == 0) {
    std::memcpy(binding + headerLength, x->bindingData, x->bindingLength);
    headerLength += x->bindingLength;
  }
  char bindingText[2 * sizeof binding];
  int32_t bindingTextLength = base64Encode(binding, headerLength, bindingText, sizeof bindingText);
  size_t used = 0;
  out[0] = 0;
  if (bindingTextLength < 0 || !append(out, capacity, &used, "c=", 2) ||
      !append(out, capacity, &used, bindingText, static_cast<size_t>(bindingTextLength)) ||
      !append(out, capacity, &used, ",r=", 3) || !append(out, capacity, &used, nonce, nonceLength))
    return failed(x, "client-final message does not fit");
  int n = std::snprintf(x->authMessage, sizeof x->authMessage, "%s,%.*s,%s", x->clientFirstBare,
                        static_cast<int>(length), serverFirst, out);
  if (n < 0 || static_cast<size_t>(n) >= sizeof x->authMessage)
    return failed(x, "the exchange's messages do not fit");

  uint8_t salted[platform::sha256Size], clientKey[platform::sha256Size];
  uint8_t storedKey[platform::sha256Size], signature[platform::sha256Size];
  uint8_t serverKey[platform::sha256Size], proof[platform::sha256Size];
  size_t authLength = static_cast<size_t>(n);
  bool hashed =
      platform::pbkdf2Sha256(password, std::strlen(password), saltBytes,
                             static_cast<size_t>(saltSize), count, salted) &&
      platform::hmacSha256(salted, sizeof salted, "Client Key", 10, clientKey) &&
      platform::sha256Digest(clientKey, sizeof clientKey, storedKey) &&
      platform::hmacSha256(storedKey, sizeof storedKey, x->authMessage, authLength, signature) &&
      platform::hmacSha256(salted, sizeof salted, "Server Key", 10, serverKey) &&
      platform::hmacSha256(serverKey, sizeof serverKey, x->authMessage, authLength,
                           x->serverSignature);
  std::memset(salted, 0, sizeof salted);
  if (!hashed) return failed(x, "the system's hash functions refused");
  for (size_t i = 0; i < sizeof proof; ++i) proof[i] = clientKey[i] ^ signature[i];
  std::memset(clientKey, 0, sizeof clientKey);

  char proofText[64];
  if (base64Encode(proof, sizeof proof, proofText, sizeof proofText) < 0 ||
      !append(out, capacity, &used, ",p=", 3) ||
      !append(out, capacity, &used, proofText, std::strlen(proofText)))
    return failed(x, "client-final message does not fit");
  return static_cast<int32_t>(used);
}

bool scramVerifyServer(ScramExchange* x, const char* serverFinal, size_t length) {
  if (length >= 2 && serverFinal[0] == 'e' && serverFinal[1] == '=') {
    char why[200];
    // Cut at 150 characters so that the closing quote still fits: 20 + 150 + 1 and the zero byte
    // make 172 of 200.
    std::snprintf(why, sizeof why, "the server reports \"%.*s\"",
                  static_cast<int>(length - 2 > 150 ? 150 : length - 2), serverFinal + 2);
    failed(x, why);
    return false;
  }
  const char* value;
  size_t n;
  uint8_t signature[platform::sha256Size + 3];
  if (length >= scramMessageSize || !attribute(serverFinal, length, 'v', &value, &n) ||
      base64Decode(value, n, signature, sizeof signature) !=
          static_cast<int32_t>(platform::sha256Size)) {
    failed(x, "the server's final message carries no signature");
    return false;
  }
  // serverSignature is set by a successful scramClientFinal on this exchange. Until this
  // comparison passes, the server has not shown that it holds the key derived from the password.
  if (!equalInConstantTime(signature, x->serverSignature, platform::sha256Size)) {
    failed(x, "the server's signature does not verify (it does not know the password)");
    return false;
  }
  return true;
}

}  // namespace plugin::proto3
