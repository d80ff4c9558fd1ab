// Taking newer keys out of --upstream, and the host shuffle of
// load_balance_hosts=random.
#include "gateway/newer_upstream_keys.h"

#include <algorithm>
#include <cstring>

#include "sql/connection_string.h"

namespace pggate {

namespace {

// Each newer key, the libpq release that knows it, and its values: honoured
// here (the flag they set), left as libpq 15 behaves anyway, or refused.
enum class Meaning { asLibpq15, shuffle, noCertificate, refused };
struct NewerValue {
  const char* value;  // null: any value
  Meaning meaning;
};
struct NewerKey {
  const char* name;
  int since;  // PQlibVersion's number of the first release that reads it
  std::vector<NewerValue> values;
};

const std::vector<NewerKey>& newerKeys() {
  static const std::vector<NewerKey> keys = {
      {"load_balance_hosts",
       160000,
       {{"disable", Meaning::asLibpq15}, {"random", Meaning::shuffle}}},
      {"sslcertmode",
       160000,
       {{"allow", Meaning::asLibpq15},
        {"disable", Meaning::noCertificate},
        {"require", Meaning::refused}}},
      {"require_auth", 160000, {{nullptr, Meaning::refused}}},
      {"gssdelegation", 160000, {{"0", Meaning::asLibpq15}, {"1", Meaning::refused}}},
      {"sslnegotiation", 170000, {{"postgres", Meaning::asLibpq15}, {"direct", Meaning::refused}}},
  };
  return keys;
}

// A value in the quotes of a keyword string, with \ and ' escaped.
std::string quoted(const std::string& value) {
  std::string out = "'";
  for (char c : value) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out + "'";
}

std::vector<std::string> splitList(const std::string& list) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t comma = list.find(',', start);
    parts.push_back(list.substr(start, comma - start));
    if (comma == std::string::npos) return parts;
    start = comma + 1;
  }
}

}  // namespace

bool takeNewerKeys(const std::string& conninfo, int libpqVersion, NewerKeys* out,
                   std::string* error) {
  *out = NewerKeys{};
  out->conninfo = conninfo;
  pgsql::ParsedConnection parsed = pgsql::parseConnectionString(conninfo);
  if (!parsed.error.empty()) return true;  // libpq reports what it cannot read
  bool taken = false;
  std::string rest;
  for (const auto& [key, value] : parsed.keys) {
    const NewerKey* newer = nullptr;
    for (const NewerKey& k : newerKeys()) {
      if (key == k.name && libpqVersion < k.since) newer = &k;
    }
    if (newer == nullptr) {
      rest += (rest.empty() ? "" : " ") + key + "=" + quoted(value);
      continue;
    }
    taken = true;
    const NewerValue* meant = nullptr;
    for (const NewerValue& v : newer->values) {
      if (v.value == nullptr || value == v.value) meant = &v;
    }
    if (meant == nullptr) {
      *error = "invalid " + key + " value: \"" + value + "\"";
      return false;
    }
    // The last value of a key counts, as with libpq.
    if (std::strcmp(newer->name, "load_balance_hosts") == 0)
      out->shuffleHosts = meant->meaning == Meaning::shuffle;
    if (std::strcmp(newer->name, "sslcertmode") == 0)
      out->withoutCertificate = meant->meaning == Meaning::noCertificate;
    if (meant->meaning == Meaning::refused) {
      *error = key + "=" + value +
               " is not supported: pggate's libpq is older than the key, and pggate cannot "
               "honour it itself";
      return false;
    }
  }
  if (taken) out->conninfo = rest;
  return true;
}

void shuffleHostLists(std::vector<std::pair<std::string, std::string>>* params,
                      std::mt19937* random) {
  const char* const names[] = {"host", "hostaddr", "port"};
  constexpr int kinds = 3, portKind = 2;
  std::string* values[kinds] = {nullptr, nullptr, nullptr};
  std::vector<std::string> parts[kinds];
  for (auto& [key, value] : *params) {
    for (int i = 0; i < kinds; ++i) {
      if (key == names[i]) {
        values[i] = &value;
        parts[i] = splitList(value);
      }
    }
  }
  const size_t count = std::max(parts[0].size(), parts[1].size());
  if (count < 2) return;
  for (int i = 0; i < kinds; ++i) {
    // One port for every host stays as it is; any other length must match.
    const size_t n = parts[i].size();
    if (values[i] != nullptr && n != count && !(i == portKind && n == 1)) return;
  }
  std::vector<size_t> order(count);
  for (size_t i = 0; i < count; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), *random);
  for (int i = 0; i < kinds; ++i) {
    if (values[i] == nullptr || parts[i].size() != count) continue;
    std::string joined;
    for (size_t j = 0; j < count; ++j) joined += (j == 0 ? "" : ",") + parts[i][order[j]];
    *values[i] = joined;
  }
}

}  // namespace pggate
