// The crypt(3) call of the password exchange, one name on every platform.
#pragma once

namespace platform {

// The traditional DES crypt of key with the salt's first two characters: the
// system's crypt(3) on Linux, desCrypt on Windows, which has none. The answer
// lives in a static buffer until the next call; it is null, or not the
// 13-character form, when the salt is refused.
const char* cryptPassword(const char* key, const char* salt);

}  // namespace platform
