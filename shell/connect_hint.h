// Advice for a person after a failed connection, read from the plugin's text.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace pgshell {

// A HINT line for the usual failures: nothing listening (names host and
// port and how to start the development server), a server of a newer
// protocol (pggate is needed in front), a password wanted. None otherwise.
std::optional<std::string> connectHint(const std::string& message, const std::string& host,
                                       int32_t port);

// True when the failure text says the server wanted a password.
bool asksForPassword(const std::string& message);

}  // namespace pgshell
