// Command-line options of pggate: --listen, --upstream and the limits.
#include "gateway/gateway_options.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace pggate {
namespace {

// Past a few milliseconds a sleep costs nothing next to the wait itself.
constexpr int kMaxBusyPollMicros = 10000;
constexpr int kMaxStatsIntervalSeconds = 86400;

// Settings that take a value; verbose is missing because it takes none. Command line and config
// file both have their names checked against this list. A name added here needs its own branch in
// parseGatewayOptions, or its value would fall through to the last else and be stored as the
// startup timeout.
const char* const kValueSettings[] = {"listen",    "upstream",        "max-clients",
                                      "idle-timeout", "startup-timeout", "busy-poll",
                                      "stats-interval", "config",
                                      "max-query-bytes", "query-memory",
                                      "client-write-timeout", "max-held-mb"};

// out is written only when the whole text is a number in range, so a caller's default survives a
// refusal. min and max must fit an int.
bool parseInt(const std::string& text, long min, long max, int& out) {
  if (text.empty()) return false;
  // strtol reports overflow through errno but does not clear it, so a value left by an earlier
  // call would refuse a good number.
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < min || v > max) return false;
  out = static_cast<int>(v);
  return true;
}

// HOST:PORT with a dotted IPv4 address.
bool parseListen(const std::string& text, GatewayOptions& out) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  const std::string host = text.substr(0, colon);
  in_addr addr{};
  // Takes no host names, so localhost is refused, as is the empty host in :5432.
  if (inet_pton(AF_INET, host.c_str(), &addr) != 1) return false;
  if (!parseInt(text.substr(colon + 1), 0, 65535, out.listenPort)) return false;
  out.listenHost = host;
  return true;
}

// A byte count: digits, optionally followed by kB, MB or GB (powers of 1024).
bool parseBytes(const std::string& text, std::size_t min, std::size_t max, std::size_t& out) {
  // strtoull would skip blanks and accept a minus sign, turning -1 into the largest value; asking
  // for a digit first refuses both.
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
  if (errno != 0) return false;
  // Whatever follows the digits has to match exactly, so 256mb and 256 MB with a blank are
  // refused.
  const std::string unit = end;
  unsigned shift = 0;
  if (unit == "kB") shift = 10;
  else if (unit == "MB") shift = 20;
  else if (unit == "GB") shift = 30;
  else if (!unit.empty()) return false;
  // Compared before shifting, so v << shift cannot overflow. With a limit of 1 GB, max >> 30 is 1:
  // 1GB passes and 2GB fails. 256MB is 256 against 1024 and gives 268435456.
  if (v > (max >> shift)) return false;
  const std::size_t bytes = static_cast<std::size_t>(v) << shift;
  if (bytes < min) return false;
  out = bytes;
  return true;
}

// The server refuses a message over 1 GiB; a longer text could never run.
constexpr std::size_t kMaxQueryBytesLimit = std::size_t{1} << 30;
constexpr std::size_t kMaxQueryMemory = std::size_t{1} << 40;

}  // namespace

bool isGatewaySetting(const std::string& name) {
  if (name == "verbose") return true;
  for (const char* known : kValueSettings) {
    if (name == known) return true;
  }
  return false;
}

// The limits in this text are typed by hand, so a changed bound or default has to be changed here
// too.
const char* gatewayUsage() {
  return "usage: pggate --listen 127.0.0.1:PORT --upstream \"libpq connection string\"\n"
         "              [--max-clients N] [--idle-timeout S] [--startup-timeout S]\n"
         "              [--busy-poll US] [--stats-interval S] [--verbose]\n"
         "              [--max-query-bytes N] [--query-memory N]\n"
         "              [--client-write-timeout S] [--max-held-mb MB]\n"
         "       pggate --config FILE [any option above, which wins over the file]\n"
         "  --listen HOST:PORT   IPv4 address and port to accept protocol 1.0 clients on\n"
         "                       (port 0 picks a free one; the chosen port is printed)\n"
         "  --upstream CONNINFO  server to connect to; database and user come from each client\n"
         "  --max-clients N      clients served at once (default 64); more are refused\n"
         "  --idle-timeout S     close a client that stays silent S seconds (default: never)\n"
         "  --startup-timeout S  time a client has to log in (default 10)\n"
         "  --client-write-timeout S\n"
         "                       close a client that takes no byte of its answers for S\n"
         "                       seconds (default 60; 0: never)\n"
         "  --max-held-mb MB     answers held for clients that have not read them, across\n"
         "                       all clients (default 256); past it, rows wait at the server\n"
         "  --busy-poll US       before each wait sleeps, poll for up to US microseconds\n"
         "                       (default 0: off); fewer wakeups per round trip for a\n"
         "                       CPU spent spinning, by at most half the CPUs at once\n"
         "  --stats-interval S   a statistics line every S seconds on stderr (default 0: none)\n"
         "  --max-query-bytes N  longest query text of a client (default 256MB; N, NkB, NMB, NGB;\n"
         "                       at most 1GB); a longer one gets an error, the client goes on\n"
         "  --query-memory N     query text all clients together may hold (default 1GB)\n"
         "  --verbose            one log line per connection and per failure on stderr\n"
         "  --config FILE        settings as `name = value` lines (names as the options above,\n"
         "                       without the dashes; `verbose = on`); read again on SIGHUP\n";
}

// Fills out as it goes, so on false it may hold the settings read so far; loadGatewayOptions
// relies on that to find configPath. An option given twice keeps its last value.
bool parseGatewayOptions(int argc, const char* const* argv, GatewayOptions& out,
                         std::string& error) {
  bool haveListen = false;
  bool haveUpstream = false;
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    std::string value;
    bool inlineValue = false;
    const std::size_t eq = name.find('=');
    // Splits at the first = only, so --upstream=host=db port=5432 keeps host=db port=5432 as its
    // value. Arguments without leading dashes stay whole for the error message.
    if (name.compare(0, 2, "--") == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      inlineValue = true;
    }
    if (name == "--help" || name == "-h") {
      // Ends at once, before the check for required options, so --help works alone; anything after
      // it is not looked at.
      out.help = true;
      return true;
    }
    // Handled apart because it never takes the next argument: in `--verbose off`, off is then
    // refused as an unknown option.
    if (name == "--verbose") {
      if (inlineValue) {
        error = "--verbose takes no value";
        return false;
      }
      out.verbose = true;
      continue;
    }
    if (name.compare(0, 2, "--") != 0 || !isGatewaySetting(name.substr(2))) {
      error = "unknown option: " + name;
      return false;
    }
    if (!inlineValue) {
      if (i + 1 >= argc) {
        error = name + " needs a value";
        return false;
      }
      // Taken whatever it looks like, even with leading dashes; the increment keeps the loop from
      // reading it as an option.
      value = argv[++i];
    }
    if (name == "--listen") {
      if (!parseListen(value, out)) {
        error = "--listen wants IPV4ADDRESS:PORT, got: " + value;
        return false;
      }
      haveListen = true;
    } else if (name == "--upstream") {
      out.upstream = value;
      haveUpstream = true;
    } else if (name == "--max-clients") {
      if (!parseInt(value, 1, 10000, out.maxClients)) {
        error = "--max-clients wants a number from 1 to 10000, got: " + value;
        return false;
      }
    } else if (name == "--idle-timeout") {
      if (!parseInt(value, 0, 86400 * 365, out.idleTimeoutSeconds)) {
        error = "--idle-timeout wants a number of seconds, got: " + value;
        return false;
      }
    } else if (name == "--client-write-timeout") {
      if (!parseInt(value, 0, 86400, out.clientWriteTimeoutSeconds)) {
        error = "--client-write-timeout wants a number of seconds from 0 to 86400, got: " + value;
        return false;
      }
    } else if (name == "--max-held-mb") {
      // The top value stands for 2^40 bytes, more than a 32-bit int holds, so the number has to be
      // widened before it is turned into bytes.
      if (!parseInt(value, 1, 1 << 20, out.maxHeldMegabytes)) {
        error = "--max-held-mb wants a number of megabytes from 1 to 1048576, got: " + value;
        return false;
      }
    } else if (name == "--stats-interval") {
      if (!parseInt(value, 0, kMaxStatsIntervalSeconds, out.statsIntervalSeconds)) {
        error = "--stats-interval wants a number of seconds from 0 to " +
                std::to_string(kMaxStatsIntervalSeconds) + ", got: " + value;
        return false;
      }
    } else if (name == "--max-query-bytes") {
      if (!parseBytes(value, 1024, kMaxQueryBytesLimit, out.maxQueryBytes)) {
        error = "--max-query-bytes wants a size from 1kB to 1GB (bytes, or with kB, MB, GB), got: " +
                value;
        return false;
      }
    } else if (name == "--query-memory") {
      if (!parseBytes(value, 1024, kMaxQueryMemory, out.queryMemoryBytes)) {
        error = "--query-memory wants a size of at least 1kB (bytes, or with kB, MB, GB), got: " +
                value;
        return false;
      }
    } else if (name == "--config") {
      // Only noted here; loadGatewayOptions reads the file and then passes this option through
      // again with the merged arguments.
      out.configPath = value;
    } else if (name == "--busy-poll") {
      if (!parseInt(value, 0, kMaxBusyPollMicros, out.busyPollMicros)) {
        error = "--busy-poll wants a number of microseconds from 0 to " +
                std::to_string(kMaxBusyPollMicros) + ", got: " + value;
        return false;
      }
    } else {
      // Only startup-timeout is left for this branch, since isGatewaySetting has refused unknown
      // names. Unlike the other timeouts it does not accept 0.
      if (!parseInt(value, 1, 3600, out.startupTimeoutSeconds)) {
        error = "--startup-timeout wants a number of seconds from 1 to 3600, got: " + value;
        return false;
      }
    }
  }
  // Checked after the loop so that options may come in any order, and so that a config file's
  // arguments count too.
  if (!haveListen) {
    error = "--listen is required";
    return false;
  }
  if (!haveUpstream) {
    error = "--upstream is required";
    return false;
  }
  return true;
}

}  // namespace pggate
