// The traditional DES-based crypt(3): 25 encryptions of a zero block under the
// password as key, with the salt swapping pairs of expansion outputs.
#include "platform/des_crypt.h"

#include <cstdint>
#include <cstring>

namespace platform {

namespace {

// Bits are held one per byte, bit 1 of the standard's numbering at index 0.
typedef uint8_t Bit;

// Initial permutation; the final permutation is its inverse, derived below.
const uint8_t initialPermutation[64] = {
    58, 50, 42, 34, 26, 18, 10, 2,  60, 52, 44, 36, 28, 20, 12, 4,  62, 54, 46, 38, 30, 22,
    14, 6,  64, 56, 48, 40, 32, 24, 16, 8,  57, 49, 41, 33, 25, 17, 9,  1,  59, 51, 43, 35,
    27, 19, 11, 3,  61, 53, 45, 37, 29, 21, 13, 5,  63, 55, 47, 39, 31, 23, 15, 7};

// Permuted choice 1: the 56 key bits that form C (first 28) and D.
const uint8_t permutedChoice1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                     10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                     63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                     14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

// Permuted choice 2: the 48 bits of C and D that form one round key.
const uint8_t permutedChoice2[48] = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// Left rotations of C and D before each round.
const uint8_t keyShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// Expansion of the 32-bit half to 48 bits (the E bit-selection table).
const uint8_t expansion[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
                               12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
                               22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};

// Permutation of the S-box outputs.
const uint8_t sboxPermutation[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                     2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

// S-boxes S1..S8, each 4 rows of 16, indexed by row (outer bits) * 16 + column.
const uint8_t sboxes[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8, 3, 10, 6, 12, 5,  9,  0,  7,  0,  15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5, 3, 8,  4, 1,  14, 8,  13, 6,  2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2, 4, 9,  1, 7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4, 9,  7,  2, 13, 12, 0,  5,  10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6,  9, 11, 5,  0, 14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,
     9,  3,  2,  15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7, 11, 4,  2,  8,  13, 7, 0,  9, 3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3,  0, 11, 1, 2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7, 4,  15, 14, 3,  11, 5, 2,  12},
    {7, 13, 14, 3, 0, 6,  9, 10, 1,  2, 8,  5, 11, 12, 4,  15, 13, 8,  11, 5, 6, 15,
     0, 3,  4,  7, 2, 12, 1, 10, 14, 9, 10, 6, 9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5, 2,  8,  4, 3, 15, 0, 6,  10, 1, 13, 8, 9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4, 1,  7,  10, 11, 6, 8, 5,  3, 15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5, 0,  15, 10, 3,  9, 8, 6,  4, 2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0, 14, 11, 8,  12, 7, 1, 14, 2, 13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9,  2,  6, 8,  0, 13, 3,  4,  14, 7,  5, 11, 10, 15, 4, 2, 7, 12,
     9,  5,  6,  1,  13, 14, 0, 11, 3, 8,  9,  14, 15, 5,  2, 8,  12, 3,  7, 0, 4, 10,
     1,  13, 11, 6,  4,  3,  2, 12, 9, 5,  15, 10, 11, 14, 1, 7,  6,  0,  8, 13},
    {4, 11, 2,  14, 15, 0,  8,  13, 3, 12, 9,  7, 5,  10, 6,  1,  13, 0,  11, 7,  4, 9,
     1, 10, 14, 3,  5,  12, 2,  15, 8, 6,  1,  4, 11, 13, 12, 3,  7,  14, 10, 15, 6, 8,
     0, 5,  9,  2,  6,  11, 13, 8,  1, 4,  10, 7, 9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2, 8,  4, 6, 15, 11, 1,  10, 9,  3, 14, 5,  0,  12, 7,  1,  15, 13, 8, 10, 3,
     7,  4, 12, 5, 6, 11, 0,  14, 9,  2,  7, 11, 4,  1,  9,  12, 14, 2,  0,  6, 10, 13,
     15, 3, 5,  8, 2, 1,  14, 7,  4,  10, 8, 13, 15, 12, 9,  0,  3,  5,  6,  11}};

constexpr int rounds = 16;
constexpr int cryptIterations = 25;
const char alphabet[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// The 6-bit value of a salt character, or -1 outside the alphabet.
int saltValue(char c) {
  if (c == 0) return -1;
  const char* at = std::strchr(alphabet, c);
  return at != nullptr ? static_cast<int>(at - alphabet) : -1;
}

// One DES key schedule and a salted expansion table.
struct Des {
  Bit roundKeys[rounds][48];
  uint8_t saltedExpansion[48];

  Des(const Bit key[64], int saltBits) {
    Bit cd[56];
    for (int i = 0; i < 56; ++i) cd[i] = key[permutedChoice1[i] - 1];
    for (int round = 0; round < rounds; ++round) {
      for (int shift = 0; shift < keyShifts[round]; ++shift) {
        rotateLeft(cd, 0);   // C
        rotateLeft(cd, 28);  // D
      }
      for (int i = 0; i < 48; ++i) roundKeys[round][i] = cd[permutedChoice2[i] - 1];
    }
    // Salt bit i exchanges expansion outputs i and i + 24: the 12 salt bits
    // make the same key hash differently under each of 4096 salts.
    std::memcpy(saltedExpansion, expansion, sizeof expansion);
    for (int i = 0; i < 12; ++i) {
      if ((saltBits >> i) & 1) {
        uint8_t held = saltedExpansion[i];
        saltedExpansion[i] = saltedExpansion[i + 24];
        saltedExpansion[i + 24] = held;
      }
    }
  }

  static void rotateLeft(Bit* half, int from) {
    Bit first = half[from];
    std::memmove(half + from, half + from + 1, 27);
    half[from + 27] = first;
  }

  // Encrypts the 64 bits of block in place.
  void encrypt(Bit block[64]) const {
    Bit lr[64];
    for (int i = 0; i < 64; ++i) lr[i] = block[initialPermutation[i] - 1];
    Bit* left = lr;
    Bit* right = lr + 32;
    for (int round = 0; round < rounds; ++round) {
      Bit mixed[48];
      for (int i = 0; i < 48; ++i) mixed[i] = right[saltedExpansion[i] - 1] ^ roundKeys[round][i];
      Bit substituted[32];
      for (int box = 0; box < 8; ++box) {
        const Bit* in = mixed + 6 * box;
        int row = (in[0] << 1) | in[5];
        int column = (in[1] << 3) | (in[2] << 2) | (in[3] << 1) | in[4];
        int value = sboxes[box][row * 16 + column];
        for (int bit = 0; bit < 4; ++bit) substituted[4 * box + bit] = (value >> (3 - bit)) & 1;
      }
      Bit newRight[32];
      for (int i = 0; i < 32; ++i) newRight[i] = left[i] ^ substituted[sboxPermutation[i] - 1];
      std::memcpy(left, right, 32);
      std::memcpy(right, newRight, 32);
    }
    // The halves go out exchanged (R16 L16), then through the inverse permutation.
    Bit preOutput[64];
    std::memcpy(preOutput, right, 32);
    std::memcpy(preOutput + 32, left, 32);
    for (int i = 0; i < 64; ++i) block[initialPermutation[i] - 1] = preOutput[i];
  }
};

}  // namespace

bool desCrypt(const char* key, const char* salt, char result[desCryptLength + 1]) {
  result[0] = 0;
  int salt0 = saltValue(salt[0]);
  int salt1 = salt0 >= 0 ? saltValue(salt[1]) : -1;
  if (salt0 < 0 || salt1 < 0) return false;

  // Each of the first 8 characters gives its low 7 bits, the 8th bit of its byte stays 0.
  Bit keyBits[64] = {};
  for (int i = 0; i < 8 && key[i] != 0; ++i) {
    for (int bit = 0; bit < 7; ++bit) keyBits[8 * i + bit] = (key[i] >> (6 - bit)) & 1;
  }
  Des des(keyBits, salt0 | (salt1 << 6));

  Bit block[66] = {};  // two spare zero bits pad the last 6-bit group
  for (int i = 0; i < cryptIterations; ++i) des.encrypt(block);

  result[0] = salt[0];
  result[1] = salt[1];
  for (int group = 0; group < 11; ++group) {
    int value = 0;
    for (int bit = 0; bit < 6; ++bit) value = (value << 1) | block[6 * group + bit];
    result[2 + group] = alphabet[value];
  }
  result[desCryptLength] = 0;
  return true;
}

}  // namespace platform
