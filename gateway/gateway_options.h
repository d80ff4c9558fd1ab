// Command-line options of pggate and their parsing.
#pragma once

#include <cstddef>
#include <string>

#include "gateway/protocol_limits.h"

namespace pggate {

struct GatewayOptions {
  std::string listenHost = "127.0.0.1";
  int listenPort = -1;             // 0 lets the system choose a free port
  std::string upstream;            // libpq connection string of the server
  int maxClients = 64;
  int idleTimeoutSeconds = 0;      // 0: no limit
  int startupTimeoutSeconds = 10;  // for the startup and password packets
  int busyPollMicros = 0;          // 0: every wait sleeps at once
  int clientWriteTimeoutSeconds = 60;   // a client that takes no byte of its answers; 0: no limit
  int maxHeldMegabytes = 256;      // answers held for clients, across all of them
  bool verbose = false;
  int statsIntervalSeconds = 0;    // 0: no statistics lines
  std::string configPath;          // --config FILE, read again on SIGHUP
  std::size_t maxQueryBytes = kMaxQueryBytes;    // longest query text of one client
  std::size_t queryMemoryBytes = kDefaultQueryMemory;  // query text of all clients at once
  bool help = false;
};

// Parses argv (without touching the environment). Answers false with a text in
// error for anything it does not accept; --help sets help and answers true.
bool parseGatewayOptions(int argc, const char* const* argv, GatewayOptions& out,
                         std::string& error);

// True for a name that parseGatewayOptions takes as --NAME (without the dashes);
// the config file's keys are these names.
bool isGatewaySetting(const std::string& name);

// The usage text printed by --help and after an option error.
const char* gatewayUsage();

}  // namespace pggate
