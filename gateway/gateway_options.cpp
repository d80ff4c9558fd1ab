// Command-line options of pggate: one table row per option (name, value kind,
// handler, help), read by the parser, the config file and --help alike.
#include "gateway/gateway_options.h"

#include <arpa/inet.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace pggate {
namespace {

// Past a few milliseconds a sleep costs nothing next to the wait itself.
constexpr int maxBusyPollMicros = 10000;
constexpr int maxStatsIntervalSeconds = 86400;
constexpr int maxWorkers = 256;
constexpr int maxClientsCeiling = 100000;
// The server refuses a message over 1 GiB; a longer text could never run.
constexpr std::size_t maxQueryBytesCeiling = std::size_t{1} << 30;
constexpr std::size_t queryMemoryCeiling = std::size_t{1} << 40;

enum class ValueKind { flag, number, seconds, bytes, address, text };

struct OptionRow {
  const char* name;  // without the dashes
  ValueKind kind;
  const char* valueName;  // shown in the help ("" for a flag)
  // Takes the value into out; false with error set when it is refused.
  bool (*apply)(const std::string& value, GatewayOptions& out, std::string& error);
  const char* help;  // lines of the help text, "\n" between them
};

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

// An integer option: false with "--NAME wants WHAT, got: VALUE" when out of range.
bool takeInt(const std::string& value, long min, long max, int& out, const char* name,
             const std::string& what, std::string& error) {
  if (parseInt(value, min, max, out)) return true;
  error = std::string("--") + name + " wants " + what + ", got: " + value;
  return false;
}

// HOST:PORT with a dotted IPv4 address.
bool parseAddress(const std::string& text, ListenAddress& out) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  const std::string host = text.substr(0, colon);
  in_addr addr{};
  if (inet_pton(AF_INET, host.c_str(), &addr) != 1) return false;
  int port = 0;
  if (!parseInt(text.substr(colon + 1), 0, 65535, port)) return false;
  out.host = host;
  out.port = port;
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

const OptionRow optionTable[] = {
    {"listen", ValueKind::address, "HOST:PORT",
     [](const std::string& v, GatewayOptions& o, std::string& e) {
       ListenAddress a;
       if (!parseAddress(v, a)) {
         e = "--listen wants IPV4ADDRESS:PORT, got: " + v;
         return false;
       }
       o.listenHost = a.host;
       o.listenPort = a.port;
       return true;
     },
     "IPv4 address and port to accept protocol 1.0 clients on\n"
     "(port 0 picks a free one; the chosen port is printed); an\n"
     "address outside 127.0.0.0/8 needs --allow-cleartext-network"},
    {"socket-dir", ValueKind::text, "DIR",
     [](const std::string& v, GatewayOptions& o, std::string& e) {
       if (v.empty() || v[0] != '/') {
         e = "--socket-dir wants an absolute folder path, got: " + v;
         return false;
       }
       o.socketDir = v;
       return true;
     },
     "also accept clients on the Unix-domain socket DIR/.s.PGSQL.PORT\n"
     "(PORT: the --listen port, as chosen); a client on this machine\n"
     "reaches it with DIR as its host, at less cost than over TCP"},
    {"upstream", ValueKind::text, "CONNINFO",
     [](const std::string& v, GatewayOptions& o, std::string&) {
       o.upstream = v;
       return true;
     },
     "server to connect to; database and user come from each client"},
    {"allow-cleartext-network", ValueKind::flag, "",
     [](const std::string&, GatewayOptions& o, std::string&) {
       o.allowCleartextNetwork = true;
       return true;
     },
     "accept a --listen address that is not loopback, knowing that\n"
     "protocol 1.0 has no encryption: clients' passwords and every\n"
     "row cross the network in cleartext (warned at start and in stats)"},
    {"max-clients", ValueKind::number, "N",
     [](const std::string& v, GatewayOptions& o, std::string& e) {
       return takeInt(v, 1, maxClientsCeiling, o.maxClients, "max-clients",
                      "a number from 1 to " + std::to_string(maxClientsCeiling), e);
     },
     "logged-in clients served at once (default 1000, about 28 MB of\n"
     "memory when all are idle: 28 kB each); more get \"too many clients\""},
    {"max-logins", ValueKind::number, "N",
     [](const std::string& v, GatewayOptions& o, std::string& e) {
       return takeInt(v, 1, maxClientsCeiling, o.maxLogins, "max-logins",
                      "a number from 1 to " + std::to_string(maxClientsCeiling), e);
     },
     "connections still in startup or login at once, apart from\n"
     "--max-clients (default 512)"},
    {"max-logins-per-address", ValueKind::number, "N",
     [](const std::string& v, GatewayOptions& o, std::string& e) {
       return takeInt(v, 1, maxClientsCeiling, o.maxLoginsPerAddress, "max-logins-per-address",
                      "a number from 1 to " + std::to_string(maxClientsCeiling), e);
     },
     "of those, from one client address (default 256)"},
    {"idle-timeout", ValueKind::seconds, "S",
     [](const std::string& v, GatewayOptions& o, std::string& e) {
       return takeInt(v, 0, 86400L * 365, o.idleTimeoutSeconds, "idle-timeout",
                      "a number of seconds", e);
     },
     "close a client that stays silent S seconds (default: never)"},
    {"startup-timeout", ValueKind::seconds, "S",
     [](const std::string& v, GatewayOptions& o, std::string& e) {
       return takeInt(v, 1, 3600, o.startupTimeoutSeconds, "startup-timeout",
                      "a number of seconds from 1 to 3600", e);
     },
     "time a client has to log in (default 10)"},
    {"client-write-timeout", ValueKind::seconds, "S",
     [](const std::string& v, GatewayOptions& o, std::string& e) {
       return takeInt(v, 0, 86400, o.clientWriteTimeoutSeconds, "client-write-timeout",
                      "a number of seconds from 0 to 86400", e);
     },
     "close a client that takes no byte of its answers for S\n"
     "seconds (default 60; 0: never)"},
    {"max-held-mb", ValueKind::number, "MB",
     [](const std::string& v, GatewayOptions& o, std::string& e) {
       return takeInt(v, 1, 1 << 20, o.maxHeldMegabytes, "max-held-mb",
                      "a number of megabytes from 1 to 1048576", e);
     },
     "answers held for clients that have not read them, across\n"
     "all clients (default 256); past it, rows wait at the server"},
    {"busy-poll", ValueKind::number, "US",
     [](const std::string& v, GatewayOptions& o, std::string& e) {
       return takeInt(v, 0, maxBusyPollMicros, o.busyPollMicros, "busy-poll",
                      "a number of microseconds from 0 to " + std::to_string(maxBusyPollMicros), e);
     },
     "before each wait sleeps, poll for up to US microseconds\n"
     "(default 0: off); fewer wakeups per round trip for a\n"
     "CPU spent spinning, by at most half the CPUs at once"},
    {"workers", ValueKind::number, "N",
     [](const std::string& v, GatewayOptions& o, std::string& e) {
       return takeInt(v, 0, maxWorkers, o.workers, "workers",
                      "a number of threads from 0 to " + std::to_string(maxWorkers), e);
     },
     "serve the clients on N event-loop threads, each with many\n"
     "clients (default: half the CPUs, 1 to 8); 0: a thread per client"},
    {"stats-interval", ValueKind::seconds, "S",
     [](const std::string& v, GatewayOptions& o, std::string& e) {
       return takeInt(v, 0, maxStatsIntervalSeconds, o.statsIntervalSeconds, "stats-interval",
                      "a number of seconds from 0 to " + std::to_string(maxStatsIntervalSeconds),
                      e);
     },
     "a statistics line every S seconds on stderr (default 0: none)"},
    {"metrics-listen", ValueKind::address, "[HOST:]PORT",
     [](const std::string& v, GatewayOptions& o, std::string& e) {
       ListenAddress a;
       int port = 0;
       if (v.find(':') == std::string::npos && parseInt(v, 0, 65535, port)) {
         a.port = port;  // the host stays loopback
       } else if (!parseAddress(v, a)) {
         e = "--metrics-listen wants [IPV4ADDRESS:]PORT, got: " + v;
         return false;
       }
       o.metrics = a;
       return true;
     },
     "serve the statistics as Prometheus text on http://HOST:PORT/metrics\n"
     "(HOST 127.0.0.1 unless given; port 0 picks one, printed at start)"},
    {"max-query-bytes", ValueKind::bytes, "N",
     [](const std::string& v, GatewayOptions& o, std::string& e) {
       if (parseBytes(v, 1024, maxQueryBytesCeiling, o.maxQueryBytes)) return true;
       e = "--max-query-bytes wants a size from 1kB to 1GB (bytes, or with kB, MB, GB), got: " + v;
       return false;
     },
     "longest query text of a client (default 256MB; N, NkB, NMB, NGB;\n"
     "at most 1GB); a longer one gets an error, the client goes on"},
    {"query-memory", ValueKind::bytes, "N",
     [](const std::string& v, GatewayOptions& o, std::string& e) {
       if (parseBytes(v, 1024, queryMemoryCeiling, o.queryMemoryBytes)) return true;
       e = "--query-memory wants a size of at least 1kB (bytes, or with kB, MB, GB), got: " + v;
       return false;
     },
     "query text all clients together may hold (default 1GB)"},
    {"lend-gateway-credentials", ValueKind::flag, "",
     [](const std::string&, GatewayOptions& o, std::string&) {
       o.lendGatewayCredentials = true;
       return true;
     },
     "let clients log in with credentials of pggate's own: a service,\n"
     "passfile, password, sslcert or sslkey in --upstream or in\n"
     "pggate's environment (PGSERVICE, PGPASSWORD, PGSSLCERT, ...);\n"
     "without it they are dropped and each client gives its own"},
    {"verbose", ValueKind::flag, "",
     [](const std::string&, GatewayOptions& o, std::string&) {
       o.verbose = true;
       return true;
     },
     "one log line per connection and per failure on stderr"},
    {"config", ValueKind::text, "FILE",
     [](const std::string& v, GatewayOptions& o, std::string&) {
       o.configPath = v;
       return true;
     },
     "settings as `name = value` lines (names as the options above,\n"
     "without the dashes; `verbose = on`); read again on SIGHUP"},
};

const OptionRow* findOption(const std::string& name) {
  for (const OptionRow& row : optionTable) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

std::string makeUsage() {
  std::string text =
      "usage: pggate --listen 127.0.0.1:PORT --upstream \"libpq connection string\" [OPTION]...\n"
      "       pggate --config FILE [any option below, which wins over the file]\n";
  constexpr std::size_t helpColumn = 25;
  for (const OptionRow& row : optionTable) {
    std::string head = std::string("  --") + row.name;
    if (row.kind != ValueKind::flag) head += std::string(" ") + row.valueName;
    text += head;
    if (head.size() + 1 > helpColumn) {
      text += "\n" + std::string(helpColumn, ' ');
    } else {
      text += std::string(helpColumn - head.size(), ' ');
    }
    for (const char* p = row.help; *p != '\0'; ++p) {
      text += *p;
      if (*p == '\n') text += std::string(helpColumn, ' ');
    }
    text += "\n";
  }
  return text;
}

}  // namespace

bool isGatewaySetting(const std::string& name) { return findOption(name) != nullptr; }

bool isGatewayFlag(const std::string& name) {
  const OptionRow* row = findOption(name);
  return row != nullptr && row->kind == ValueKind::flag;
}

bool isLoopbackAddress(const std::string& host) {
  in_addr addr{};
  if (inet_pton(AF_INET, host.c_str(), &addr) != 1) return false;
  return (ntohl(addr.s_addr) >> 24) == 127;
}

const char* gatewayUsage() {
  static const std::string usage = makeUsage();
  return usage.c_str();
}

bool parseGatewayOptions(int argc, const char* const* argv, GatewayOptions& out,
                         std::string& error) {
  bool haveListen = false;
  bool haveUpstream = false;
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    std::string value;
    bool inlineValue = false;
    const std::size_t eq = name.find('=');
    if (name.compare(0, 2, "--") == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      inlineValue = true;
    }
    if (name == "--help" || name == "-h") {
      out.help = true;
      return true;
    }
    const OptionRow* row = name.compare(0, 2, "--") == 0 ? findOption(name.substr(2)) : nullptr;
    if (row == nullptr) {
      error = "unknown option: " + name;
      return false;
    }
    if (row->kind == ValueKind::flag) {
      if (inlineValue) {
        error = name + " takes no value";
        return false;
      }
    } else if (!inlineValue) {
      if (i + 1 >= argc) {
        error = name + " needs a value";
        return false;
      }
      value = argv[++i];
    }
    if (!row->apply(value, out, error)) return false;
    haveListen = haveListen || std::strcmp(row->name, "listen") == 0;
    haveUpstream = haveUpstream || std::strcmp(row->name, "upstream") == 0;
  }
  if (!haveListen) {
    error = "--listen is required";
    return false;
  }
  if (!haveUpstream) {
    error = "--upstream is required";
    return false;
  }
  if (!out.allowCleartextNetwork && !isLoopbackAddress(out.listenHost)) {
    error = "--listen " + out.listenHost + ":" + std::to_string(out.listenPort) +
            " is not a loopback address: protocol 1.0 has no encryption, so the clients' "
            "passwords and every row would cross the network in cleartext; listen on "
            "127.0.0.1 (and reach pggate through a tunnel), or pass --allow-cleartext-network "
            "to accept that risk";
    return false;
  }
  return true;
}

}  // namespace pggate
