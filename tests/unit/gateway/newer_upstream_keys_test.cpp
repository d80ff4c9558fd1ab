// Keys of --upstream newer than pggate's libpq: which are honoured by pggate,
// which are left to a libpq that knows them, which are refused and with what
// text; and the host shuffle of load_balance_hosts=random.
#include "gateway/newer_upstream_keys.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "sql/connection_string.h"

namespace {

constexpr int libpq15 = 150000, libpq16 = 160000;

std::map<std::string, std::string> keysOf(const std::string& conninfo) {
  pgsql::ParsedConnection parsed = pgsql::parseConnectionString(conninfo);
  EXPECT_EQ(parsed.error, "") << conninfo;
  return {parsed.keys.begin(), parsed.keys.end()};
}

TEST(NewerUpstreamKeys, HonouredLeftOrRefused) {
  struct Case {
    const char* conninfo;
    int libpq;
    const char* error;  // "" when taken
    bool shuffle, withoutCertificate;
    const char* keys;  // what libpq is given, as a keyword string; null: the string as it was
  };
  const char refusedTail[] =
      " is not supported: pggate's libpq is older than the key, and pggate cannot honour it itself";
  const Case cases[] = {
      {"host=a port=5", libpq15, "", false, false, nullptr},
      {"host=a,b load_balance_hosts=random", libpq15, "", true, false, "host=a,b"},
      {"load_balance_hosts=random load_balance_hosts=disable", libpq15, "", false, false, ""},
      {"load_balance_hosts=sometimes", libpq15, "invalid load_balance_hosts value: \"sometimes\"",
       false, false, nullptr},
      {"sslcertmode=disable sslmode=require", libpq15, "", false, true, "sslmode=require"},
      {"sslcertmode=allow", libpq15, "", false, false, ""},
      {"sslcertmode=require", libpq15, "sslcertmode=require", false, false, nullptr},
      {"require_auth=scram-sha-256", libpq15, "require_auth=scram-sha-256", false, false, nullptr},
      {"gssdelegation=0", libpq15, "", false, false, ""},
      {"sslnegotiation=postgres", libpq15, "", false, false, ""},
      {"sslnegotiation=direct", libpq15, "sslnegotiation=direct", false, false, nullptr},
      // A libpq that knows the key reads it itself.
      {"host=a,b load_balance_hosts=random", libpq16, "", false, false, nullptr},
      {"require_auth=md5", libpq16, "", false, false, nullptr},
      {"sslnegotiation=direct", libpq16, "sslnegotiation=direct", false, false, nullptr},
      // A URI comes back as keywords, its quotes and backslashes kept.
      {"postgresql://ann:it%27s%5C@h1:1,h2:2/shop?load_balance_hosts=random&application_name=a%20b",
       libpq15, "", true, false,
       "user=ann password='it\\'s\\\\' host=h1,h2 port=1,2 dbname=shop application_name='a b'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conninfo);
    pggate::NewerKeys newer;
    std::string error;
    const bool taken = pggate::takeNewerKeys(c.conninfo, c.libpq, &newer, &error);
    EXPECT_EQ(taken, c.error[0] == 0);
    if (!taken) {
      const bool invalid = std::string(c.error).rfind("invalid ", 0) == 0;
      EXPECT_EQ(error, invalid ? std::string(c.error) : c.error + std::string(refusedTail));
      continue;
    }
    EXPECT_EQ(newer.shuffleHosts, c.shuffle);
    EXPECT_EQ(newer.withoutCertificate, c.withoutCertificate);
    if (c.keys == nullptr) EXPECT_EQ(newer.conninfo, c.conninfo);
    else EXPECT_EQ(keysOf(newer.conninfo), keysOf(c.keys)) << newer.conninfo;
  }
}

TEST(NewerUpstreamKeys, AStringLibpqCannotReadIsLeftToLibpq) {
  pggate::NewerKeys newer;
  std::string error;
  EXPECT_TRUE(pggate::takeNewerKeys("host='a load_balance_hosts=random", libpq15, &newer, &error));
  EXPECT_EQ(newer.conninfo, "host='a load_balance_hosts=random");
  EXPECT_FALSE(newer.shuffleHosts);
}

using Params = std::vector<std::pair<std::string, std::string>>;

std::string valueOf(const Params& params, const std::string& key) {
  for (const auto& [k, v] : params)
    if (k == key) return v;
  return "(none)";
}

// Hosts move with their addresses and ports, and every host comes first sometimes.
TEST(NewerUpstreamKeys, TheShuffleKeepsEachHostWithItsPort) {
  std::mt19937 random(7);
  std::set<std::string> firsts;
  for (int round = 0; round < 60; ++round) {
    Params params = {{"host", "a,b,c"}, {"hostaddr", "10.0.0.1,10.0.0.2,10.0.0.3"},
                     {"port", "1,2,3"}, {"sslmode", "require"}};
    pggate::shuffleHostLists(&params, &random);
    const std::string host = valueOf(params, "host"), port = valueOf(params, "port");
    const std::string addr = valueOf(params, "hostaddr");
    ASSERT_EQ(host.size(), 5u);
    for (size_t i = 0; i < 3; ++i) {
      const char h = host[2 * i];
      EXPECT_EQ(port[2 * i], '1' + (h - 'a')) << host << " " << port;
      EXPECT_EQ(addr.substr(9 * i, 8), "10.0.0." + std::string(1, '1' + (h - 'a'))) << addr;
    }
    EXPECT_EQ(valueOf(params, "sslmode"), "require");
    firsts.insert(host.substr(0, 1));
  }
  EXPECT_EQ(firsts, (std::set<std::string>{"a", "b", "c"}));
}

TEST(NewerUpstreamKeys, ListsThatDisagreeOrOneHostStayAsTheyAre) {
  std::mt19937 random(7);
  const Params cases[] = {
      {{"host", "a,b,c"}, {"port", "1,2"}},
      {{"host", "only"}, {"port", "1"}},
      {{"port", "1,2"}},
  };
  for (const Params& given : cases) {
    Params params = given;
    for (int round = 0; round < 10; ++round) pggate::shuffleHostLists(&params, &random);
    EXPECT_EQ(params, given);
  }
  // One port for every host stays one port.
  Params shared = {{"host", "a,b,c,d"}, {"port", "5432"}};
  pggate::shuffleHostLists(&shared, &random);
  EXPECT_EQ(valueOf(shared, "port"), "5432");
}

}  // namespace
