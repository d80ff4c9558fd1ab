// Command-line options of pggate and their parsing.
#pragma once

#include <cstddef>
#include <string>

#include "gateway/protocol_limits.h"

namespace pggate {

// A listen address: a dotted IPv4 address and a port (0: the system picks one).
struct ListenAddress {
  std::string host = "127.0.0.1";
  int port = -1;
};

struct GatewayOptions {
  std::string listenHost = "127.0.0.1";
  int listenPort = -1;   // 0 lets the system choose a free port
  std::string upstream;  // libpq connection string of the server
  // Also listen on DIR/.s.PGSQL.PORT (the listen port) when set.
  std::string socketDir;
  // Each idle client costs about 28 kB of pggate's memory (its session's
  // stack and buffers): 1,000 of them about 28 MB.
  int maxClients = 1000;
  // Connections still in startup or login, apart from maxClients, so that
  // sockets that never log in cannot lock out the clients that do. Per
  // address as many as one application's burst of connects may need.
  int maxLogins = 512;
  int maxLoginsPerAddress = 256;
  int idleTimeoutSeconds = 0;          // 0: no limit
  int startupTimeoutSeconds = 10;      // for the startup and password packets
  int busyPollMicros = 0;              // 0: every wait sleeps at once
  int workers = -1;                    // event-loop threads; -1: from the CPUs; 0: one per client
  int clientWriteTimeoutSeconds = 60;  // a client that takes no byte of its answers; 0: no limit
  int maxHeldMegabytes = 256;          // answers held for clients, across all of them
  bool verbose = false;
  int statsIntervalSeconds = 0;                            // 0: no statistics lines
  std::string configPath;                                  // --config FILE, read again on SIGHUP
  std::size_t maxQueryBytes = defaultMaxQueryBytes;        // longest query text of one client
  std::size_t queryMemoryBytes = defaultQueryMemoryBytes;  // query text of all clients at once
  // Protocol 1.0 carries passwords and rows in cleartext: an address other
  // than loopback is refused unless the operator accepts that.
  bool allowCleartextNetwork = false;
  // Credentials of pggate's own (a service file, a password file, a password
  // or client certificate in --upstream or the environment) lent to clients
  // that log in through it; off, every client logs in with its own alone.
  bool lendGatewayCredentials = false;
  ListenAddress metrics;  // port -1: no metrics listener
  bool help = false;
};

// Parses argv (without touching the environment). Answers false with a text in
// error for anything it does not accept; --help sets help and answers true.
[[nodiscard]] bool parseGatewayOptions(int argc, const char* const* argv, GatewayOptions& out,
                                       std::string& error);

// True for a name that parseGatewayOptions takes as --NAME (without the dashes);
// the config file's keys are these names.
bool isGatewaySetting(const std::string& name);
// True for a setting that takes no value (--verbose); in the config file it is on or off.
bool isGatewayFlag(const std::string& name);

// True for an address of the loopback network (127.0.0.0/8).
bool isLoopbackAddress(const std::string& host);

// The usage text printed by --help and after an option error.
const char* gatewayUsage();

}  // namespace pggate
