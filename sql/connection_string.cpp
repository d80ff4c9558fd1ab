// Reading connection strings and URIs, and the table of their keywords.
#include "sql/connection_string.h"

#include <cctype>

namespace pgsql {

// Turns a connection string into key/value pairs, or into an error with no pairs.
// parseConnectionString sends text that starts with a URI prefix to parseUri and the rest to
// parseWords. Both check key names against the one static table here and store through add, so a
// repeated key keeps a single entry. Only the URI path percent-decodes, and it does so after
// splitting, so an encoded delimiter stays part of its value.
const std::vector<ConnectionKeyword>& connectionKeywords() {
  static const std::vector<ConnectionKeyword> table = {
      {"host", "PGHOST"},
      {"hostaddr", "PGHOSTADDR"},
      {"port", "PGPORT"},
      {"dbname", "PGDATABASE"},
      {"user", "PGUSER"},
      {"password", "PGPASSWORD"},
      {"passfile", "PGPASSFILE"},
      {"require_auth", "PGREQUIREAUTH"},
      {"channel_binding", "PGCHANNELBINDING"},
      {"connect_timeout", "PGCONNECT_TIMEOUT"},
      {"client_encoding", "PGCLIENTENCODING"},
      {"options", "PGOPTIONS"},
      {"application_name", "PGAPPNAME"},
      {"fallback_application_name", nullptr},
      {"keepalives", nullptr},
      {"keepalives_idle", nullptr},
      {"keepalives_interval", nullptr},
      {"keepalives_count", nullptr},
      {"tcp_user_timeout", nullptr},
      {"sslmode", "PGSSLMODE"},
      {"sslnegotiation", "PGSSLNEGOTIATION"},
      {"sslcompression", "PGSSLCOMPRESSION"},
      {"sslcert", "PGSSLCERT"},
      {"sslkey", "PGSSLKEY"},
      {"sslpassword", nullptr},
      {"sslcertmode", "PGSSLCERTMODE"},
      {"sslrootcert", "PGSSLROOTCERT"},
      {"sslcrl", "PGSSLCRL"},
      {"sslcrldir", "PGSSLCRLDIR"},
      {"sslsni", "PGSSLSNI"},
      {"requirepeer", "PGREQUIREPEER"},
      {"ssl_min_protocol_version", "PGSSLMINPROTOCOLVERSION"},
      {"ssl_max_protocol_version", "PGSSLMAXPROTOCOLVERSION"},
      {"gssencmode", "PGGSSENCMODE"},
      {"krbsrvname", "PGKRBSRVNAME"},
      {"gsslib", "PGGSSLIB"},
      {"gssdelegation", "PGGSSDELEGATION"},
      {"service", "PGSERVICE"},
      {"target_session_attrs", "PGTARGETSESSIONATTRS"},
      {"load_balance_hosts", "PGLOADBALANCEHOSTS"},
      // Ours: how plain literals '...' of the program's texts are read.
      {"string_literals", "PGSTRINGLITERALS"},
  };
  return table;
}

// The match is exact, letter case included. The pointer leads into the static table, so it stays
// valid after the call and must not be freed.
const ConnectionKeyword* findConnectionKeyword(std::string_view name) {
  for (const ConnectionKeyword& key : connectionKeywords())
    if (name == key.name) return &key;
  return nullptr;
}

namespace {

constexpr const char* uriPrefixes[] = {"postgresql://", "postgres://"};

size_t uriPrefixLength(const std::string& text) {
  for (const char* prefix : uriPrefixes) {
    std::string p(prefix);
    if (text.compare(0, p.size(), p) == 0) return p.size();
  }
  return 0;
}

// The cast matters: std::isspace is undefined for a negative char, which a byte above 0x7F can be.
bool blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The last value wins but keeps the place of the first: host=a port=1 host=b gives host=b, then
// port=1.
void add(ParsedConnection& out, const std::string& key, const std::string& value) {
  for (auto& pair : out.keys)
    if (pair.first == key) {
      pair.second = value;
      return;
    }
  out.keys.emplace_back(key, value);
}

ParsedConnection parseWords(const std::string& text) {
  ParsedConnection out;
  size_t i = 0, n = text.size();
  while (true) {
    while (i < n && blank(text[i])) ++i;
    if (i >= n) break;
    size_t keyStart = i;
    while (i < n && text[i] != '=' && !blank(text[i])) ++i;
    std::string key = text.substr(keyStart, i - keyStart);
    while (i < n && blank(text[i])) ++i;
    // Blanks before the '=' were skipped above, so "host = x" is accepted, while a bare word such
    // as "mydb" ends here with the error.
    if (i >= n || text[i] != '=') {
      out.error = "missing \"=\" after \"" + key + "\" in connection info string";
      break;
    }
    // Blanks after the '=' are skipped too, so an empty value has to be written as ''. In "host=
    // port=5" the host becomes "port=5".
    ++i;
    while (i < n && blank(text[i])) ++i;
    std::string value;
    if (i < n && text[i] == '\'') {
      ++i;
      bool closed = false;
      while (i < n) {
        // A backslash keeps the next byte whatever it is, so \' does not close the value. As the
        // last byte of the text it is taken literally, and the value then counts as unterminated.
        if (text[i] == '\\' && i + 1 < n) {
          value += text[i + 1];
          i += 2;
        } else if (text[i] == '\'') {
          ++i;
          closed = true;
          break;
        } else {
          value += text[i++];
        }
      }
      if (!closed) {
        out.error = "unterminated quoted string in connection info string";
        break;
      }
    } else {
      while (i < n && !blank(text[i])) {
        if (text[i] == '\\' && i + 1 < n) ++i;
        value += text[i++];
      }
    }
    if (findConnectionKeyword(key) == nullptr) {
      out.error = "invalid connection option \"" + key + "\"";
      break;
    }
    add(out, key, value);
  }
  // Pairs read before the error are dropped, so a caller never gets half a connection string.
  if (!out.error.empty()) out.keys.clear();
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decodes `part`; false with the error set for a bad token or %00.
bool decode(const std::string& part, std::string* out, std::string* error) {
  out->clear();
  for (size_t i = 0; i < part.size(); ++i) {
    if (part[i] != '%') {
      *out += part[i];
      continue;
    }
    // Both digits must lie inside `part`: "%4" fails here, while "%41" has its last digit at index
    // 2 of size 3 and gives 'A'.
    int high = i + 2 < part.size() ? hexValue(part[i + 1]) : -1;
    int low = i + 2 < part.size() ? hexValue(part[i + 2]) : -1;
    if (high < 0 || low < 0) {
      *error = "invalid percent-encoded token: \"" + part + "\"";
      return false;
    }
    if (high == 0 && low == 0) {
      *error = "forbidden value %00 in percent-encoded value: \"" + part + "\"";
      return false;
    }
    *out += static_cast<char>(high * 16 + low);
    // Skips the two digits; the loop's own ++i steps over the '%'.
    i += 2;
  }
  return true;
}

ParsedConnection parseUri(const std::string& uri, size_t start) {
  ParsedConnection out;
  // Each failure returns through here, so keys already stored are cleared before the error goes
  // out.
  auto fail = [&](const std::string& why) {
    out.keys.clear();
    out.error = why;
    return out;
  };
  // Stores a decoded part unless it is empty, so an empty user, password or dbname leaves its key
  // unset. On false the error is already in out.error, and the caller must still return through
  // fail.
  auto store = [&](const std::string& key, const std::string& raw) {
    std::string value;
    if (!decode(raw, &value, &out.error)) return false;
    if (!value.empty()) add(out, key, value);
    return true;
  };
  size_t n = uri.size(), i = start;

  // [user[:password]@]: an '@' before the path and parameters.
  size_t stop = uri.find_first_of("/?", i);
  size_t at = uri.find('@', i);
  if (at != std::string::npos && (stop == std::string::npos || at < stop)) {
    std::string userspec = uri.substr(i, at - i);
    // The first colon splits, so later ones stay in the password: "u:a:b" is user u with password
    // a:b.
    size_t colon = userspec.find(':');
    if (!store("user", userspec.substr(0, colon))) return fail(out.error);
    if (colon != std::string::npos && !store("password", userspec.substr(colon + 1)))
      return fail(out.error);
    i = at + 1;
  }

  // host[:port] entries, separated by commas, each host possibly [IPv6].
  std::string hosts, ports;
  bool anyHost = false, anyPort = false, first = true;
  while (true) {
    std::string host, port;
    // Brackets let a host hold colons, which would otherwise start the port: [::1]:5433 gives host
    // ::1 and port 5433.
    if (i < n && uri[i] == '[') {
      size_t close = uri.find(']', i);
      if (close == std::string::npos)
        return fail(
            "end of string reached when looking for matching \"]\" in IPv6 host "
            "address in URI: \"" +
            uri + "\"");
      if (close == i + 1) return fail("IPv6 host address may not be empty in URI: \"" + uri + "\"");
      host = uri.substr(i + 1, close - i - 1);
      i = close + 1;
      if (i < n && uri.find_first_of(":/?,", i) != i)
        return fail("unexpected character \"" + std::string(1, uri[i]) + "\" at position " +
                    std::to_string(i + 1) + " in URI (expected \":\" or \"/\"): \"" + uri + "\"");
    } else {
      size_t end = uri.find_first_of(":/?,", i);
      if (end == std::string::npos) end = n;
      host = uri.substr(i, end - i);
      i = end;
    }
    if (i < n && uri[i] == ':') {
      size_t end = uri.find_first_of("/?,", i + 1);
      if (end == std::string::npos) end = n;
      port = uri.substr(i + 1, end - i - 1);
      i = end;
    }
    std::string decodedHost, decodedPort;
    if (!decode(host, &decodedHost, &out.error) || !decode(port, &decodedPort, &out.error))
      return fail(out.error);
    anyHost = anyHost || !decodedHost.empty();
    anyPort = anyPort || !decodedPort.empty();
    // Both lists grow by one entry per host even when it is empty, which keeps them aligned:
    // "a:1,b" gives hosts "a,b" and ports "1,".
    hosts += (first ? "" : ",") + decodedHost;
    ports += (first ? "" : ",") + decodedPort;
    first = false;
    if (i < n && uri[i] == ',') {
      ++i;
      continue;
    }
    break;
  }
  if (anyHost) add(out, "host", hosts);
  if (anyPort) add(out, "port", ports);

  if (i < n && uri[i] == '/') {
    size_t end = uri.find('?', i + 1);
    if (end == std::string::npos) end = n;
    if (!store("dbname", uri.substr(i + 1, end - i - 1))) return fail(out.error);
    i = end;
  }
  if (i < n && uri[i] != '?')
    return fail("unexpected character \"" + std::string(1, uri[i]) + "\" at position " +
                std::to_string(i + 1) + " in URI (expected \":\" or \"/\"): \"" + uri + "\"");
  if (i < n) ++i;

  // key=value parameters joined by '&'.
  while (i < n) {
    size_t end = uri.find('&', i);
    if (end == std::string::npos) end = n;
    std::string pair = uri.substr(i, end - i);
    i = end + (end < n ? 1 : 0);
    if (pair.empty()) continue;
    // The split comes before decoding, so a value holding '=' must write it as %3D; a second raw
    // '=' is refused below.
    size_t equals = pair.find('=');
    if (equals == std::string::npos)
      return fail("missing key/value separator \"=\" in URI query parameter: \"" + pair + "\"");
    if (pair.find('=', equals + 1) != std::string::npos)
      return fail("extra key/value separator \"=\" in URI query parameter: \"" + pair + "\"");
    std::string key, value;
    if (!decode(pair.substr(0, equals), &key, &out.error) ||
        !decode(pair.substr(equals + 1), &value, &out.error))
      return fail(out.error);
    // The one alias libpq knows in a URI: ssl=true for sslmode=require.
    if (key == "ssl" && value == "true") {
      key = "sslmode";
      value = "require";
    }
    // Checked after the alias is applied: "ssl" itself is not in the table, so ssl=false is
    // refused.
    if (findConnectionKeyword(key) == nullptr)
      return fail("invalid URI query parameter: \"" + key + "\"");
    add(out, key, value);
  }
  return out;
}

}  // namespace

bool isConnectionString(const std::string& text) {
  return uriPrefixLength(text) != 0 || text.find('=') != std::string::npos;
}

// A plain database name fails here for want of an '=', so text that may be one needs
// isConnectionString asked first.
ParsedConnection parseConnectionString(const std::string& text) {
  size_t prefix = uriPrefixLength(text);
  return prefix != 0 ? parseUri(text, prefix) : parseWords(text);
}

}  // namespace pgsql
