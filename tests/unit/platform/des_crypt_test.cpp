// desCrypt: known hashes, refused salts, and on Linux agreement with libcrypt.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "platform/des_crypt.h"
#include "platform/password_crypt.h"

#if !defined(_WIN32)
#include <crypt.h>
#endif

namespace {

std::string hashOf(const char* key, const char* salt) {
  char result[platform::desCryptLength + 1];
  std::memset(result, 'x', sizeof result);
  bool ok = platform::desCrypt(key, salt, result);
  EXPECT_EQ(ok, result[0] != 0) << "an answer exactly when the salt is taken";
  return result;
}

// Hashes libcrypt gives; fixed here so the Windows build checks them too.
TEST(DesCrypt, KnownHashes) {
  struct Case {
    const char* key;
    const char* salt;
    const char* hash;
  };
  const Case cases[] = {
      {"secret", "ab", "abNANd1rDfiNc"},
      {"secret", "./", "./17m29LFAflg"},
      {"secret", "zz", "zz1T8N4tWvmbE"},
      {"secret", "Z9", "Z9QrkD/2Zwzhk"},
      {"", "ab", "abmF1QH4PEr.E"},
      {"it", "ab", "ab4IpBxC34DYs"},
      {"12345678", "ab", "ab1iBa.N.U2C6"},
      {"12345678abc", "ab", "ab1iBa.N.U2C6"},   // only 8 characters count
      {"secret", "abc", "abNANd1rDfiNc"},       // only 2 salt characters count
      {"\xE9t\xE9", "ab", "abGXCZdt888ZI"},     // the 8th bit of a byte is dropped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "/" + c.salt);
    EXPECT_EQ(hashOf(c.key, c.salt), c.hash);
    const char* seam = platform::cryptPassword(c.key, c.salt);
    ASSERT_NE(seam, nullptr);
    EXPECT_STREQ(seam, c.hash);
  }
}

// A salt character outside ./0-9A-Za-z gets no hash, the way libxcrypt
// refuses it; the backend then sends no password.
TEST(DesCrypt, SaltsOutsideTheAlphabetAreRefused) {
  for (const char* salt : {"a!", "!a", "a", "", "a:", "a\x80", "\x80\x80", " a", "a\n", "-_"}) {
    SCOPED_TRACE(salt);
    EXPECT_EQ(hashOf("secret", salt), "");
    const char* seam = platform::cryptPassword("secret", salt);
    EXPECT_TRUE(seam == nullptr || std::strlen(seam) != platform::desCryptLength) << seam;
#if !defined(_WIN32)
    const char* system = crypt("secret", salt);
    EXPECT_TRUE(system == nullptr || std::strlen(system) != platform::desCryptLength)
        << "libcrypt took it: " << system;
#endif
  }
}

#if !defined(_WIN32)
// Random passwords (any byte but NUL, up to 12 long) and random salts of the
// alphabet, hashed by libcrypt and by us.
TEST(DesCrypt, AgreesWithLibcrypt) {
  const char alphabet[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> length(0, 12), byte(1, 255), saltIndex(0, 63);
  for (int i = 0; i < 4000; ++i) {
    std::string key;
    for (int n = length(random); n > 0; --n) key += static_cast<char>(byte(random));
    const char salt[3] = {alphabet[saltIndex(random)], alphabet[saltIndex(random)], 0};
    const char* expected = crypt(key.c_str(), salt);
    ASSERT_NE(expected, nullptr);
    ASSERT_EQ(hashOf(key.c_str(), salt), expected) << "salt " << salt << ", key of " << key.size();
  }
}
#endif

}  // namespace
