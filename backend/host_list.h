// The hosts one connect tries: host=a,b,c with its port list (one port for
// all, or one per host), hostaddr, load_balance_hosts, and the time limit of
// each try (connect_timeout).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "backend/connection_settings.h"

namespace plugin {

struct HostTarget {
  std::string host;     // as the list names it: a name, an address, or a socket folder
  std::string address;  // where to connect: the hostaddr entry, else host
  int32_t port = 0;
};

// The tries in order. `hostText` is the host the database object or the
// method gave ("a,b,c"); `port` the Port property or argument, used where the
// settings hold no port list. False with libpq's words in message for lists
// that do not match or values it cannot read.
[[nodiscard]] bool hostTargets(const ConnectionSettings& settings, const char* hostText,
                               int32_t port, std::vector<HostTarget>* out, char* message);

// The seconds one host may take, from connect_timeout: none set gives the
// 10-second connect wait; 0 or less waits as long as it takes (0 here); 1
// counts as 2, as libpq does. False with the error in message for a value that
// is no integer.
[[nodiscard]] bool connectTimeout(const ConnectionSettings& settings, double* seconds, bool* given,
                                  char* message);

// The text that names a try in an error: `server at "h", port 5432` or, for
// a socket folder, `server on socket "/dir/.s.PGSQL.5432"`.
std::string describeTarget(const HostTarget& target);

}  // namespace plugin
