// The upstream server: connection parameters from --upstream and the per-client connect.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "gateway/pq_handles.h"

namespace pggate {

// The startup options that ask for pgwire::requiredSessionSettings ("-c name=value ...").
std::string sessionSettingsOptions();

class UpstreamConfig {
 public:
  // Parses the libpq connection string. Database and user always come from the
  // client. Unless lendCredentials, every credential of the gateway's own (a
  // service, a password or password file, a client certificate or key) named
  // here is dropped, and libpq is kept from finding one in its default places,
  // so a client logs in with what it gives alone. Keys newer than the libpq at
  // hand are honoured here where pggate can (newer_upstream_keys.h). Answers
  // false with error set when libpq or that rule does not accept the string.
  [[nodiscard]] bool parse(const std::string& conninfo, bool lendCredentials, std::string& error);

  // Opens a blocking connection for one client (password null for none). The
  // answer is null only when libpq ran out of memory; PQstatus tells the rest.
  PqConn connect(const std::string& database, const std::string& user, const char* password) const;

  // The keys of the upstream string that were dropped ("password, service"), or "".
  const std::string& droppedCredentials() const { return droppedCredentials_; }

 private:
  std::vector<std::pair<std::string, std::string>> params_;
  std::string options_;
  std::string droppedCredentials_;
  bool shuffleHosts_ = false;  // load_balance_hosts=random, done here for an older libpq
};

// Answers an empty text when the session settings took effect and the client
// encoding is one the gateway serves, else a text for the client saying why the
// gateway cannot serve it and how to set the role so it can. Runs one query.
std::string checkSessionSettings(PGconn* conn);

// Answers an empty text for an encoding the gateway serves, else why not:
// SJIS, BIG5, GBK, UHC, GB18030 and JOHAB (and their other names).
std::string clientOnlyEncodingRefusal(const char* encoding);

}  // namespace pggate
