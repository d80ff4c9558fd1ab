// Keys of --upstream that are newer than the libpq pggate runs on (Debian
// 12's is 15): what pggate can honour itself is taken out of the string
// before libpq reads it, and the rest is refused with a text saying why.
#pragma once
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace pggate {

struct NewerKeys {
  std::string conninfo;             // the string for libpq: the given one when nothing was taken
  bool shuffleHosts = false;        // load_balance_hosts=random
  bool withoutCertificate = false;  // sslcertmode=disable: no client certificate is sent
};

// Takes the newer keys out of conninfo for a libpq of version libpqVersion
// (PQlibVersion's number: 150000 and up); keys that libpq knows are left to
// it. False with the text in *error for a value pggate cannot honour
// (require_auth, sslcertmode=require, sslnegotiation=direct, gssdelegation=1)
// or does not know.
[[nodiscard]] bool takeNewerKeys(const std::string& conninfo, int libpqVersion, NewerKeys* out,
                                 std::string* error);

// Shuffles the host list of a libpq parameter list (host, hostaddr and port
// moving together, as libpq's load_balance_hosts=random does); lists whose
// lengths do not agree are left for libpq to refuse.
void shuffleHostLists(std::vector<std::pair<std::string, std::string>>* params,
                      std::mt19937* random);

}  // namespace pggate
