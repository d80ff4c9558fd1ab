// Splitting the host and port lists into the tries of one connect.
#include "backend/host_list.h"

#include <algorithm>
#include <cstdio>
#include <random>

#include "backend/message_text.h"

namespace plugin {

namespace {

// Turns the host, hostaddr and port lists into one target per try, and reads the time limit for a
// try. hostTargets splits the lists, checks that their lengths agree, fills each target by index
// and, when asked, shuffles the result. Failures return false with the reason written to message,
// which must have room for messageSize bytes. describeTarget words a finished target for error
// texts.
constexpr double defaultConnectSeconds = 10.0;
// An empty host entry: where the server's socket is by default (Debian's
// folder), or the local machine where there are no socket folders.
#if defined(_WIN32)
constexpr char defaultHost[] = "localhost";
#else
constexpr char defaultHost[] = "/var/run/postgresql";
#endif
constexpr double shortestConnectSeconds = 2.0;

// Empty entries are kept, because the lists are matched by index: "a,,b" gives three parts, and an
// empty text gives one empty part.
std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    parts.push_back(
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return parts;
    start = comma + 1;
  }
}

// A decimal integer, optionally signed, surrounded by nothing else.
bool parseInteger(const std::string& text, long* value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size()) return false;
  long v = 0;
  for (; i < text.size(); ++i) {
    // The bound is tested before the multiplication, so v never passes 1000000009 and fits even a
    // 32-bit long. Longer numbers are refused rather than wrapped.
    if (text[i] < '0' || text[i] > '9' || v > 100000000L) return false;
    v = v * 10 + (text[i] - '0');
  }
  *value = negative ? -v : v;
  return true;
}

}  // namespace

// Both outputs are set before the value is parsed, so after a failure *given is true and *seconds
// holds the default.
bool connectTimeout(const ConnectionSettings& settings, double* seconds, bool* given,
                    char* message) {
  const std::string* text = settings.find("connect_timeout");
  *given = text != nullptr;
  *seconds = defaultConnectSeconds;
  if (text == nullptr) return true;
  long value = 0;
  if (!parseInteger(*text, &value)) {
    std::snprintf(message, messageSize,
                  "invalid integer value \"%s\" for connection option \"connect_timeout\"",
                  text->c_str());
    return false;
  }
  *seconds = value <= 0                       ? 0.0
             : value < shortestConnectSeconds ? shortestConnectSeconds
                                              : static_cast<double>(value);
  return true;
}

// A false return can leave targets in out, since a bad port or load_balance_hosts value is found
// after some were added; callers should use out only on true.
bool hostTargets(const ConnectionSettings& settings, const char* hostText, int32_t port,
                 std::vector<HostTarget>* out, char* message) {
  out->clear();
  std::vector<std::string> hosts = splitList(hostText);
  std::vector<std::string> addresses;
  if (const std::string* hostaddr = settings.find("hostaddr")) {
    addresses = splitList(*hostaddr);
    // With hostaddr alone, its entries are the tries.
    if (hosts.size() == 1 && hosts[0].empty()) hosts.assign(addresses.size(), std::string());
    if (addresses.size() != hosts.size()) {
      std::snprintf(message, messageSize, "could not match %d host names to %d hostaddr values",
                    static_cast<int>(hosts.size()), static_cast<int>(addresses.size()));
      return false;
    }
  }
  std::vector<std::string> ports;
  if (const std::string* list = settings.find("port")) ports = splitList(*list);
  // A single port serves every host, so only a longer list has to match the host count.
  if (ports.size() > 1 && ports.size() != hosts.size()) {
    std::snprintf(message, messageSize, "could not match %d port numbers to %d hosts",
                  static_cast<int>(ports.size()), static_cast<int>(hosts.size()));
    return false;
  }
  for (size_t i = 0; i < hosts.size(); ++i) {
    HostTarget target;
    target.host =
        hosts[i].empty() && (addresses.empty() || addresses[i].empty()) ? defaultHost : hosts[i];
    // Needs target.host settled first, as it is the fallback for a missing address.
    target.address = addresses.empty() || addresses[i].empty() ? target.host : addresses[i];
    target.port = port;
    const std::string* own = ports.empty() ? nullptr : ports.size() == 1 ? &ports[0] : &ports[i];
    // An empty entry keeps the port argument: with ports "5433,,5434" and three hosts, the second
    // host uses port.
    if (own != nullptr && !own->empty()) {
      long value = 0;
      if (!parseInteger(*own, &value) || value < 1 || value > 65535) {
        std::snprintf(message, messageSize, "invalid port number: \"%s\"", own->c_str());
        return false;
      }
      target.port = static_cast<int32_t>(value);
    }
    out->push_back(target);
  }

  const std::string balance = settings.value("load_balance_hosts", "disable");
  if (balance == "random") {
    std::random_device seed;
    std::mt19937 order(seed());
    // Whole targets are shuffled after the lists were paired, so each host keeps its own address
    // and port.
    std::shuffle(out->begin(), out->end(), order);
  } else if (balance != "disable") {
    std::snprintf(message, messageSize, "invalid load_balance_hosts value: \"%s\"",
                  balance.c_str());
    return false;
  }
  return true;
}

std::string describeTarget(const HostTarget& target) {
  std::string port = std::to_string(target.port);
  if (!target.address.empty() && (target.address[0] == '/' || target.address[0] == '@'))
    return "server on socket \"" + target.address + "/.s.PGSQL." + port + "\"";
  return "server at \"" + target.host + "\", port " + port;
}

}  // namespace plugin
