// pggate's running totals and the statistics line made of them.
#include "gateway/gateway_stats.h"

#include "gateway/held_bytes.h"

namespace pggate {

// The counters live in a function-local static, built once on first use even when threads race;
// the line adds the held-bytes total, which is kept outside them.
GatewayStats& gatewayStats() {
  static GatewayStats stats;
  return stats;
}

std::string statsLine(const GatewayStats& s) {
  // Generic because clients is signed and the other counters are unsigned.
  const auto get = [](const auto& counter) {
    return std::to_string(counter.load(std::memory_order_relaxed));
  };
  return "stats: clients=" + get(s.clients) + " accepted=" + get(s.accepted) +
         " queries=" + get(s.queries) + " bytes_in=" + get(s.bytesIn) +
         " bytes_out=" + get(s.bytesOut) + " errors=" + get(s.errors) +
         " refusals=" + get(s.refusals) + " held_bytes=" + std::to_string(HeldBytes::total());
}

}  // namespace pggate
