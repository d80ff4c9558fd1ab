// Escaping values for quoted SQL literals: escapeSQLText on 1 MB and 2 MB
// (twice the bytes should take twice the time), beside libpq's PQescapeString
// and a copy-and-scan of the same bytes.
#include <libpq-fe.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/encoded_literal.h"
#include "text/encoded_string.h"

namespace {

constexpr size_t OneMegabyte = 1 << 20;

// About one byte in eight needs an escape; zero bytes only when asked (libpq
// stops at the first one).
std::string mixedBytes(size_t size, bool withZeroBytes) {
  const char specials[] = {'\'', '\\', '"', '\0'};
  std::string bytes;
  bytes.reserve(size);
  for (size_t i = 0; bytes.size() < size; ++i)
    bytes += i % 8 == 7 ? specials[(i / 8) % (withZeroBytes ? 4 : 3)] : static_cast<char>('a' + i % 26);
  return bytes;
}

// Best of a few runs, in seconds.
double bestTime(const std::function<void()>& work, int runs = 5) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    work();
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (took.count() < best) best = took.count();
  }
  return best;
}

volatile size_t sink;

void row(const char* what, size_t bytes, double seconds) {
  std::printf("%-40s %8.2f MB %10.3f ms %10.1f MB/s\n", what, bytes / double(OneMegabyte),
              seconds * 1e3, bytes / double(OneMegabyte) / seconds);
}

}  // namespace

int main() {
  std::printf("%-40s %11s %13s %15s\n", "operation", "input", "best of 5", "throughput");
  for (size_t size : {OneMegabyte, 2 * OneMegabyte}) {
    for (bool zeros : {false, true}) {
      const std::string input = mixedBytes(size, zeros);
      double t = bestTime([&] {
        plugin::EncodedString escaped =
            plugin::escapeSQLText(input.data(), static_cast<int32_t>(input.size()));
        sink = static_cast<size_t>(escaped.length());
      });
      row(zeros ? "escapeSQLText (with zero bytes)" : "escapeSQLText", size, t);
    }
    const std::string input = mixedBytes(size, false);
    std::vector<char> out(input.size() * 2 + 1);
    row("peer: libpq PQescapeString", size,
        bestTime([&] { sink = PQescapeString(out.data(), input.data(), input.size()); }));
    row("floor: copy and scan", size, bestTime([&] {
          std::memcpy(out.data(), input.data(), input.size());
          size_t sum = 0;
          for (size_t i = 0; i < input.size(); ++i) sum += static_cast<unsigned char>(out[i]);
          sink = sum;
        }));
  }
  return 0;
}
