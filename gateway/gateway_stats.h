// pggate's running totals for the statistics line: clients, queries, bytes, errors, refusals.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace pggate {

// Counters shared by every session thread; relaxed atomics, since a
// statistics line only needs each figure whole, not a moment common to all.
struct GatewayStats {
  std::atomic<std::int64_t> clients{0};    // sessions running now
  std::atomic<std::uint64_t> accepted{0};  // sessions started since the gateway started
  std::atomic<std::uint64_t> queries{0};   // query texts sent to the server
  std::atomic<std::uint64_t> bytesIn{0};   // bytes read from clients
  std::atomic<std::uint64_t> bytesOut{0};  // bytes written to clients
  std::atomic<std::uint64_t> errors{0};    // error results the server gave to queries
  std::atomic<std::uint64_t> refusals{0};  // clients turned away or ended with a gateway error
};

// The process's one set of counters.
GatewayStats& gatewayStats();

inline void countStat(std::atomic<std::uint64_t>& counter, std::uint64_t n = 1) {
  counter.fetch_add(n, std::memory_order_relaxed);
}

// A warning every statistics line and the metrics repeat (an unsafe setting
// the operator accepted); empty for none. Set once at start.
void setStatsWarning(const std::string& warning);

// CPU seconds (user and system) the gateway process has used so far.
double gatewayCpuSeconds();

// One line: `stats: clients=N logins=N accepted=N queries=N bytes_in=N bytes_out=N errors=N
// refusals=N held_bytes=N cpu_s=N.NN` (held_bytes: the answers held now for clients that have
// not read them), then ` warning="..."` when one is set. logins: of the clients, those
// still in startup or login.
std::string statsLine(const GatewayStats& stats, int logins);

// The same figures in Prometheus' text exposition format (version 0.0.4).
std::string metricsText(const GatewayStats& stats, int logins);

}  // namespace pggate
