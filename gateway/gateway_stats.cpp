// pggate's running totals and the statistics line made of them.
#include "gateway/gateway_stats.h"

#include <sys/resource.h>

#include <cstdio>
#include <mutex>

#include "gateway/held_bytes.h"

namespace pggate {

// The static is built on the first call, and C++ makes that safe when several threads arrive
// together, so callers need no set-up step.
GatewayStats& gatewayStats() {
  static GatewayStats stats;
  return stats;
}

namespace {

std::mutex warningLock;
std::string statsWarning;  // under warningLock

// Answers a copy made under the lock, so the caller can go on using the text while setStatsWarning
// replaces the original.
std::string warning() {
  std::lock_guard<std::mutex> hold(warningLock);
  return statsWarning;
}

}  // namespace

void setStatsWarning(const std::string& text) {
  std::lock_guard<std::mutex> hold(warningLock);
  statsWarning = text;
}

// RUSAGE_SELF sums all threads of the process; a failed call gives 0.
double gatewayCpuSeconds() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  // Dividing by 1e6 keeps the fraction: 2 s and 500000 us give 2.5.
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string statsLine(const GatewayStats& s, int logins) {
  // Generic because clients is a signed counter and the others are unsigned.
  const auto get = [](const auto& counter) {
    return std::to_string(counter.load(std::memory_order_relaxed));
  };
  char cpu[32];
  std::snprintf(cpu, sizeof cpu, "%.2f", gatewayCpuSeconds());
  std::string line = "stats: clients=" + get(s.clients) + " logins=" + std::to_string(logins) +
                     " accepted=" + get(s.accepted) + " queries=" + get(s.queries) +
                     " bytes_in=" + get(s.bytesIn) + " bytes_out=" + get(s.bytesOut) +
                     " errors=" + get(s.errors) + " refusals=" + get(s.refusals) +
                     " held_bytes=" + std::to_string(HeldBytes::total()) + " cpu_s=" + cpu;
  // One copy serves both the test and the append, so the two cannot see different texts.
  const std::string w = warning();
  if (!w.empty()) line += " warning=\"" + w + "\"";
  return line;
}

// Builds a table of metrics first and then prints each row the same way, so a new metric needs
// only a new row.
std::string metricsText(const GatewayStats& s, int logins) {
  struct Metric {
    const char* name;
    const char* type;
    const char* help;
    std::string value;
  };
  const auto get = [](const auto& counter) {
    return std::to_string(counter.load(std::memory_order_relaxed));
  };
  char cpu[32];
  // Six decimals keep the microseconds that getrusage reports; the statistics line rounds to two.
  std::snprintf(cpu, sizeof cpu, "%.6f", gatewayCpuSeconds());
  // The last gauge follows the warning text alone: any text set through setStatsWarning turns it
  // to 1.
  const Metric metrics[] = {
      {"pggate_clients", "gauge", "Client connections served now, logins in progress included.",
       get(s.clients)},
      {"pggate_logins", "gauge", "Client connections still in startup or login.",
       std::to_string(logins)},
      {"pggate_accepted_total", "counter", "Client connections accepted.", get(s.accepted)},
      {"pggate_queries_total", "counter", "Query texts sent to the server.", get(s.queries)},
      {"pggate_client_received_bytes_total", "counter", "Bytes read from clients.", get(s.bytesIn)},
      {"pggate_client_sent_bytes_total", "counter", "Bytes written to clients.", get(s.bytesOut)},
      {"pggate_errors_total", "counter", "Error results the server gave to queries.",
       get(s.errors)},
      {"pggate_refusals_total", "counter",
       "Clients turned away or ended with an error of the gateway's own.", get(s.refusals)},
      {"pggate_held_bytes", "gauge", "Bytes of answers held for clients that have not read them.",
       std::to_string(HeldBytes::total())},
      {"pggate_cpu_seconds_total", "counter", "User and system CPU time of the pggate process.",
       cpu},
      {"pggate_cleartext_network", "gauge",
       "1 when pggate listens beyond loopback (passwords and rows cross the network in "
       "cleartext).",
       warning().empty() ? "0" : "1"},
  };
  std::string text;
  for (const Metric& m : metrics) {
    // With 3 logins the pggate_logins row ends in "# TYPE pggate_logins gauge" and then
    // "pggate_logins 3". The format wants a line feed after the last line too.
    text += std::string("# HELP ") + m.name + " " + m.help + "\n# TYPE " + m.name + " " + m.type +
            "\n" + m.name + " " + m.value + "\n";
  }
  return text;
}

}  // namespace pggate
