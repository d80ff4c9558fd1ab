// Connection strings and URIs as libpq reads them: a table of texts with the
// keys each gives or the error it gets (an error gives no keys at all).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host/connection_keys.h"
#include "host/pghost.h"

namespace pghost {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct Case {
  const char* text;
  Pairs keys;
  const char* error;   // a part of the error text; null when it must read
};

TEST(ConnectionString, KeywordStrings) {
  const Case cases[] = {
      {"", {}, nullptr},
      {"host=a dbname=b", {{"host", "a"}, {"dbname", "b"}}, nullptr},
      {"  host = a   port= 5433 ", {{"host", "a"}, {"port", "5433"}}, nullptr},
      {"password='a b\\'c\\\\d'", {{"password", "a b'c\\d"}}, nullptr},
      {"user=o\\'brien", {{"user", "o'brien"}}, nullptr},
      {"password=''", {{"password", ""}}, nullptr},
      {"options='-c search_path=x'", {{"options", "-c search_path=x"}}, nullptr},
      {"host=a,b,c port=1,,3 target_session_attrs=read-write",
       {{"host", "a,b,c"}, {"port", "1,,3"}, {"target_session_attrs", "read-write"}}, nullptr},
      {"sslmode=disable sslmode=verify-full", {{"sslmode", "verify-full"}}, nullptr},
      {"host", {}, "missing \"=\" after \"host\" in connection info string"},
      {"host=a user='x", {}, "unterminated quoted string in connection info string"},
      {"host=a bogus=1", {}, "invalid connection option \"bogus\""},
      {"Host=a", {}, "invalid connection option \"Host\""},
  };
  for (const Case& c : cases) {
    ConnectionKeys parsed = parseConnectionString(c.text);
    EXPECT_EQ(parsed.keys, c.keys) << c.text;
    if (c.error == nullptr) {
      EXPECT_EQ(parsed.error, "") << c.text;
    } else {
      EXPECT_NE(parsed.error.find(c.error), std::string::npos) << c.text << ": " << parsed.error;
    }
  }
}

TEST(ConnectionString, Uris) {
  const Case cases[] = {
      {"postgresql://", {}, nullptr},
      {"postgres://h", {{"host", "h"}}, nullptr},
      {"postgresql://ann:s%40cret@db.example:5433/shop?sslmode=require&application_name=x",
       {{"user", "ann"}, {"password", "s@cret"}, {"host", "db.example"}, {"port", "5433"},
        {"dbname", "shop"}, {"sslmode", "require"}, {"application_name", "x"}},
       nullptr},
      {"postgresql://a:1,b,c:3/db", {{"host", "a,b,c"}, {"port", "1,,3"}, {"dbname", "db"}}, nullptr},
      {"postgresql://[::1]:5432/db", {{"host", "::1"}, {"port", "5432"}, {"dbname", "db"}}, nullptr},
      {"postgresql://%2Fvar%2Frun%2Fpostgresql/db",
       {{"host", "/var/run/postgresql"}, {"dbname", "db"}}, nullptr},
      {"postgresql:///db?host=/tmp&port=5439", {{"dbname", "db"}, {"host", "/tmp"}, {"port", "5439"}},
       nullptr},
      {"postgresql://h/?ssl=true", {{"host", "h"}, {"sslmode", "require"}}, nullptr},
      {"postgresql://h/d%20b?options=-c%20x%3Dy", {{"host", "h"}, {"dbname", "d b"},
                                                  {"options", "-c x=y"}}, nullptr},
      {"postgresql://user@", {{"user", "user"}}, nullptr},
      {"postgresql://h/db?bogus=1", {}, "invalid URI query parameter: \"bogus\""},
      {"postgresql://h/db?sslmode", {}, "missing key/value separator \"=\""},
      {"postgresql://h/db?a=b=c", {}, "extra key/value separator \"=\""},
      {"postgresql://h/d%zz", {}, "invalid percent-encoded token"},
      {"postgresql://h/d%2", {}, "invalid percent-encoded token"},
      {"postgresql://h/d%00", {}, "forbidden value %00"},
      {"postgresql://[::1", {}, "matching \"]\""},
      {"postgresql://[]/db", {}, "IPv6 host address may not be empty"},
      {"postgresql://[::1]x/db", {}, "unexpected character \"x\""},
  };
  for (const Case& c : cases) {
    ConnectionKeys parsed = parseConnectionString(c.text);
    EXPECT_EQ(parsed.keys, c.keys) << c.text;
    if (c.error == nullptr) {
      EXPECT_EQ(parsed.error, "") << c.text;
    } else {
      EXPECT_NE(parsed.error.find(c.error), std::string::npos) << c.text << ": " << parsed.error;
    }
  }
}

TEST(ConnectionString, WhatCountsAsAConnectionString) {
  EXPECT_TRUE(isConnectionString("dbname=x"));
  EXPECT_TRUE(isConnectionString("postgresql://h"));
  EXPECT_TRUE(isConnectionString("postgres://h"));
  EXPECT_FALSE(isConnectionString("shop"));
  EXPECT_FALSE(isConnectionString("postgresql:/h"));
}

TEST(ConnectionString, KeyListEncodingIsZeroSeparatedPairs) {
  KeyList list;
  setKey(list, "sslmode", "require");
  setKey(list, "application_name", "a b");
  setKey(list, "sslmode", "verify-full");
  EXPECT_EQ(encodeKeyList(list), std::string("sslmode\0verify-full\0application_name\0a b\0", 41));
  setKey(list, "sslmode", "");
  EXPECT_EQ(findKey(list, "sslmode"), nullptr) << "an empty value unsets";
}

}  // namespace
}  // namespace pghost
