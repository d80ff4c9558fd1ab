// The password file (~/.pgpass, or the passfile key): lines of
// host:port:database:user:password, '*' matching anything, '\' keeping a
// ':' or '\' as it is, '#' lines ignored; the first matching line wins.
#pragma once
#include <cstdint>
#include <string>

namespace plugin {

struct PasswordLookup {
  std::string host;  // the host entry tried ("localhost" matches the default socket folder)
  std::string port;
  std::string database;
  std::string user;
};

// The password of the first line of `text` that matches; none (false) when no
// line does.
[[nodiscard]] bool findPassword(const std::string& text, const PasswordLookup& want,
                                std::string* password);

// Reads the file at path and looks the password up. A file others may read or
// write (group or world bits, on systems with such bits), or that is no regular
// file, is not read; *warning then says why, in libpq's words.
[[nodiscard]] bool passwordFromFile(const std::string& path, const PasswordLookup& want,
                                    std::string* password, std::string* warning);

}  // namespace plugin
