// Traditional DES crypt(3): the 13-character password hash with a 2-character salt.
#pragma once

namespace platform {

constexpr int desCryptLength = 13;  // 2 salt characters and 11 of the encoded block

// Hashes the first 8 characters of key (7 bits each) with the salt's first two
// characters, as crypt(3) does in its traditional form, and writes the
// NUL-terminated 13-character result to result. A salt character outside
// "./0-9A-Za-z" (a salt shorter than two characters included) is refused:
// answers false and writes an empty text, as libxcrypt refuses such salts.
[[nodiscard]] bool desCrypt(const char* key, const char* salt, char result[desCryptLength + 1]);

}  // namespace platform
