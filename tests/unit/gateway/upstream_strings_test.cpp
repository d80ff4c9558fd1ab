// pggate's --upstream is read by libpq; the direct path reads connection
// strings itself. Side by side over a table of strings, both take the same
// ones, with the same keys and values, and refuse the same ones.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <map>
#include <optional>
#include <string>

#include "sql/connection_string.h"

namespace {

using Keys = std::map<std::string, std::string>;

// What libpq makes of text: its keys with a value, or none when it refuses.
std::optional<Keys> libpqKeys(const std::string& text) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(text.c_str(), &error);
  if (options == nullptr) {
    PQfreemem(error);
    return std::nullopt;
  }
  Keys keys;
  for (PQconninfoOption* o = options; o->keyword != nullptr; ++o)
    if (o->val != nullptr) keys[o->keyword] = o->val;
  PQconninfoFree(options);
  return keys;
}

std::optional<Keys> ourKeys(const std::string& text) {
  pgsql::ParsedConnection parsed = pgsql::parseConnectionString(text);
  if (!parsed.error.empty()) return std::nullopt;
  Keys keys(parsed.keys.begin(), parsed.keys.end());
  return keys;
}

TEST(UpstreamStrings, TheDirectPathReadsWhatLibpqReads) {
  const char* const texts[] = {
      "host=a dbname=b",
      "  host = a   port= 5433 ",
      "password='a b\\'c\\\\d' user=o\\'brien",
      // (load_balance_hosts, require_auth and sslcertmode are newer than Debian 12's libpq.)
      "host=a,b,c port=1,,3 target_session_attrs=read-write",
      "sslmode=disable sslmode=verify-full",
      "options='-c search_path=x' application_name=app connect_timeout=5",
      "service=shop passfile=/tmp/p channel_binding=require sslrootcert=system",
      "host",
      "host=a user='x",
      "host=a bogus=1",
      "postgresql://",
      "postgres://h",
      "postgresql://ann:s%40cret@db.example:5433/shop?sslmode=require&application_name=x",
      "postgresql://a:1,b,c:3/db",
      "postgresql://[::1]:5432/db",
      "postgresql://%2Fvar%2Frun%2Fpostgresql/db",
      "postgresql:///db?host=/tmp&port=5439",
      "postgresql://h/?ssl=true",
      "postgresql://h/d%20b?options=-c%20x%3Dy",
      "postgresql://h/db?bogus=1",
      "postgresql://h/db?sslmode",
      "postgresql://h/d%zz",
      "postgresql://h/d%00",
      "postgresql://[::1",
  };
  for (const char* text : texts) {
    EXPECT_EQ(ourKeys(text), libpqKeys(text)) << text;
  }
}

}  // namespace
