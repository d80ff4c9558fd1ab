// cryptPassword: libcrypt where the system has it, our own DES crypt on Windows.
#include "platform/password_crypt.h"

#if defined(_WIN32)
#include "platform/des_crypt.h"
#else
#include <crypt.h>
#endif

namespace platform {

const char* cryptPassword(const char* key, const char* salt) {
#if defined(_WIN32)
  static char result[desCryptLength + 1];  // one call at a time, like crypt(3)'s own buffer
  return desCrypt(key, salt, result) ? result : nullptr;
#else
  return ::crypt(key, salt);
#endif
}

}  // namespace platform
