// A failed connection in libpq's words, as psql prints them:
//   connection to server at "HOST" (ADDRESS), port PORT failed: WHY
// and, where nothing answered, the address the attempt went to and the
// system's reason, found by trying the host's addresses once more (the
// plugin itself says only "Invalid port or host" there).
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pgshell {

// What one attempt to reach HOST:PORT met: one entry per address tried.
struct AddressAttempt {
  std::string address;  // numeric ("127.0.0.1", "::1"); a socket's path for a Unix socket
  std::string reason;   // the system's text ("Connection refused"); empty: it answered
};
struct ReachResult {
  std::string resolveError;  // the host name has no address: the resolver's text
  std::vector<AddressAttempt> attempts;
};
// Tries each address of host:port (a host that begins with '/' is a socket folder).
using Reacher = std::function<ReachResult(const std::string& host, int32_t port)>;
ReachResult reachAgain(const std::string& host, int32_t port);

// The lines psql would print for the failure the plugin reported as
// `message` (no line end at the end), or none when they cannot be told
// (the host answers now): then the plugin's message stands.
[[nodiscard]] std::optional<std::string> libpqConnectFailure(const std::string& host, int32_t port,
                                                             const std::string& message,
                                                             const Reacher& reach = reachAgain);

}  // namespace pgshell
