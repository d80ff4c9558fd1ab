// Queries through pggate: rows with NULLs, binary cursors, several statements, errors,
// notices, COPY both ways.
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/integration/gateway/gateway_test_support.h"

namespace gwtest {
namespace {

using pgtest::RawClient;
using pgtest::RawMessage;

class GatewayQuery : public GatewayTest {
 protected:
  void SetUp() override {
    GatewayTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(login(client_));
  }
  // Runs a text and answers its message types.
  std::string types(const std::string& text) {
    EXPECT_TRUE(run(client_, text, reply_));
    return pgtest::messageTypes(reply_);
  }
  RawClient client_;
  std::vector<RawMessage> reply_;
};

TEST_F(GatewayQuery, RowWithNullsAcrossBitmapBytes) {
  ASSERT_EQ(types("select null::int as c0, 1::int2 as c1, 'two'::text as c2, null as c3, "
                  "4::int8 as c4, 'f'::bool as c5, ''::varchar as c6, null::date as c7, "
                  "'8'::char(1) as c8, null::text as c9"),
            "PTDCI");
  EXPECT_EQ(reply_[0].text, "blank");
  const RawMessage& t = reply_[1];
  ASSERT_EQ(t.fields.size(), 10u);
  struct Field {
    const char* name;
    std::uint32_t oid;
    std::int16_t size;
  } fields[] = {{"c0", 23, 4},  {"c1", 21, 2}, {"c2", 25, -1}, {"c3", 25, -1}, {"c4", 20, 8},
                {"c5", 16, 1},  {"c6", 1043, -1}, {"c7", 1082, 4}, {"c8", 1042, -1}, {"c9", 25, -1}};
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(t.fields[i].name, fields[i].name);
    EXPECT_EQ(t.fields[i].typeOid, fields[i].oid) << fields[i].name;
    EXPECT_EQ(t.fields[i].typeSize, fields[i].size) << fields[i].name;
  }
  const RawMessage& d = reply_[2];
  EXPECT_EQ(d.type, 'D');
  // Present: c1 c2 c4 c5 c6 | c8 -> 0b01101110, 0b10000000.
  EXPECT_EQ(d.bitmap, std::string("\x6E\x80", 2));
  const std::vector<std::optional<std::string>> expected = {
      std::nullopt, "1", "two", std::nullopt, "4", "f", "", std::nullopt, "8", std::nullopt};
  EXPECT_EQ(d.values, expected);
  EXPECT_EQ(reply_[3].text, "SELECT 1");
}

TEST_F(GatewayQuery, ManyRowsAndAnEmptyResult) {
  ASSERT_EQ(types("select g, repeat('x', g % 50) from generate_series(1, 3000) g"),
            "PT" + std::string(3000, 'D') + "CI");
  EXPECT_EQ(reply_[2].values[0], std::string("1"));
  EXPECT_EQ(reply_[3001].values[0], std::string("3000"));
  EXPECT_EQ(reply_[3001].values[1], std::string(0, 'x'));
  EXPECT_EQ(reply_[3002].text, "SELECT 3000");
  ASSERT_EQ(types("select 1 as one where false"), "PTCI");
  EXPECT_EQ(reply_[1].fields.at(0).name, "one");
}

TEST_F(GatewayQuery, BinaryCursorFetchComesAsBinaryRows) {
  ASSERT_EQ(types("begin; declare c binary cursor for "
                  "select 1::int4, 'ab'::text, null::int4, 258::int2; fetch all in c"),
            "PCPCPTBCIII");
  const RawMessage& b = reply_[6];
  ASSERT_EQ(b.type, 'B');
  EXPECT_EQ(b.bitmap, std::string("\xD0", 1));
  ASSERT_EQ(b.values.size(), 4u);
  EXPECT_EQ(b.values[0], std::string("\0\0\0\1", 4));
  EXPECT_EQ(b.values[1], std::string("ab"));
  EXPECT_EQ(b.values[2], std::nullopt);
  EXPECT_EQ(b.values[3], std::string("\1\2", 2));
  EXPECT_EQ(reply_[7].text, "FETCH 1");
  ASSERT_EQ(types("commit"), "PCI");
}

TEST_F(GatewayQuery, SeveralStatementsInOneText) {
  ASSERT_EQ(types("create temp table two(a int); insert into two values (1), (2); "
                  "select a from two order by a"),
            "PCPCPTDDCIII");
  EXPECT_EQ(reply_[1].text, "CREATE TABLE");
  EXPECT_EQ(reply_[3].text, "INSERT 0 2");
  EXPECT_EQ(reply_[8].text, "SELECT 2");
  ASSERT_EQ(types("select 1; select 2"), "PTDCPTDCII");
  EXPECT_EQ(reply_[6].values[0], std::string("2"));
}

// Queries and empty queries sent in one write are answered in order; the
// empty queries behind a query go out with its answer.
TEST_F(GatewayQuery, QueriesSentTogetherAreAnsweredInOrder) {
  std::string texts;
  for (const char* text : {"select 1", " ", "select 2", " ", " "})
    texts += std::string("Q") + text + '\0';
  ASSERT_TRUE(client_.sendBytes(texts));
  std::string order;
  std::vector<std::string> values;
  while (order.size() < 11) {
    RawMessage m;
    ASSERT_TRUE(client_.readMessage(m)) << client_.error() << " after " << order;
    order += m.type;
    if (m.type == 'D') values.push_back(m.values[0].value_or("<null>"));
  }
  EXPECT_EQ(order, "PTDCIPTDCII");
  EXPECT_EQ(values, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(types("select 3"), "PTDCI");   // and the session goes on
}

TEST_F(GatewayQuery, EmptyQueriesGetTheEmptyAnswer) {
  for (const char* text : {"", " ", "   ", ";", "-- only a comment"}) {
    EXPECT_EQ(types(text), "I") << "text: \"" << text << "\"";
  }
}

TEST_F(GatewayQuery, ErrorsEndTheTextAndLeaveTheConnectionUsable) {
  struct Case {
    const char* text;
    const char* types;
    std::size_t errorAt;
  } cases[] = {
      // The empty query sent after the first 'C' is answered after the error.
      {"select 1; select * from nosuch_gw", "PTDCEI", 4},
      {"select * from nosuch_gw", "E", 0},
      // The server skips what follows an error in the same text.
      {"select * from nosuch_gw; select 1", "E", 0},
      {"select 1/0", "E", 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(types(c.text), c.types) << c.text;
    const std::string& e = reply_[c.errorAt].text;
    EXPECT_EQ(e.compare(0, 8, "ERROR:  "), 0) << e;
    EXPECT_EQ(e.back(), '\n') << e;
    ASSERT_EQ(types("select 'still here'"), "PTDCI") << "after " << c.text;
  }
  ASSERT_EQ(types("select * from nosuch_gw"), "E");
  EXPECT_NE(reply_[0].text.find("relation \"nosuch_gw\" does not exist"), std::string::npos);
  ASSERT_EQ(types("select 1/0"), "E");
  EXPECT_NE(reply_[0].text.find("division by zero"), std::string::npos);
}

TEST_F(GatewayQuery, NoticesComeInOrderAsOldStyleText) {
  ASSERT_EQ(types("drop table if exists nosuch_gw"), "NPCI");
  EXPECT_EQ(reply_[0].text, "NOTICE:  table \"nosuch_gw\" does not exist, skipping\n");
  EXPECT_EQ(reply_[2].text, "DROP TABLE");
  // libpq reads a notice that follows a completion before it hands out that
  // completion, so the notice may come just before the 'C' of the statement
  // before it; it never comes before that statement's rows or after its own 'C'.
  const std::string got = types("select 1; drop table if exists nosuch_gw; select 2");
  EXPECT_TRUE(got == "PTDCNPCPTDCIII" || got == "PTDNCPCPTDCIII") << got;
  ASSERT_EQ(types("do $$ begin raise notice 'first'; raise warning 'second'; end $$"), "NNPCI");
  EXPECT_EQ(reply_[0].text, "NOTICE:  first\n");
  EXPECT_EQ(reply_[1].text, "WARNING:  second\n");
}

// COPY on protocol 1.0: 'H' and the server's lines, or 'G' and the client's,
// each ended by the line "\.\n", then the completion. What the lines cannot
// carry is refused and the COPY ended on the server; the connection stays in step.
TEST_F(GatewayQuery, CopyCarriesLinesBothWaysAndRefusesWhatTheyCannotCarry) {
  ASSERT_EQ(types("create temp table copied(a int, b text); insert into copied values (7, 'x')"),
            "PCPCII");
  struct Case {
    const char* text;
    std::string clientLines;  // sent at the 'G'
    const char* types;
    const char* lines;  // the 'H' lines, or a part of the error's text
    const char* rowsAfter;
  } cases[] = {
      {"copy copied to stdout", "", "HPCI", "7\tx\n", "1"},
      {"copy copied to stdout with (format csv, header)", "", "HPCI", "a,b\n7,x\n", "1"},
      {"select 1; copy copied to stdout", "", "PTDCHPCII", "7\tx\n", "1"},
      {"copy copied from stdin", "8\t\\N\n9\t\\\\.\n\\.\n", "GPCI", "", "3"},
      // The client gives up: its reason is the server's error, nothing stored.
      {"copy copied from stdin", std::string("10\ty\n\0stopped by the user\n", 26), "GE",
       "COPY from stdin failed: stopped by the user", "3"},
      {"copy copied from stdin", "not a number\n\\.\n", "GE", "invalid input syntax", "3"},
      {"copy copied to stdout (format binary)", "", "E", "binary COPY cannot be carried", "3"},
      {"copy copied from stdin (format binary)", "", "E", "binary COPY cannot be carried", "3"},
      {"copy (select 1, e'a\\n\\\\.\\nb' union all select 2, 'c') to stdout csv", "", "HE",
       "reads \\. alone", "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    client_.setCopyInBytes(c.clientLines);
    ASSERT_EQ(types(c.text), c.types);
    const std::string got = c.types;
    if (got.find('E') != std::string::npos) {
      EXPECT_NE(reply_[got.find('E')].text.find(c.lines), std::string::npos)
          << reply_[got.find('E')].text;
    }
    if (got.find('H') != std::string::npos && got.find('E') == std::string::npos) {
      EXPECT_EQ(reply_[got.find('H')].text, c.lines);
      EXPECT_EQ(reply_[got.rfind('C')].text, "COPY 1");
    }
    ASSERT_EQ(types("select count(*) from copied"), "PTDCI");
    EXPECT_EQ(reply_[2].values[0], std::string(c.rowsAfter));
  }
  ASSERT_EQ(types("select b from copied where a = 9"), "PTDCI");
  EXPECT_EQ(reply_[2].values[0], std::string("\\."));
}

// A 1.0 client sends its empty query with the text, before it knows the text
// runs a COPY: pggate takes it from ahead of the data and answers it after.
TEST_F(GatewayQuery, AnEmptyQuerySentAheadOfCopyDataIsAnsweredAfterTheText) {
  ASSERT_EQ(types("create temp table ahead(a int)"), "PCI");
  ASSERT_TRUE(client_.sendBytes(std::string("Qcopy ahead from stdin\0Q \0", 26) + "1\n2\n\\.\n"));
  std::string seen;
  RawMessage m;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(client_.readMessage(m)) << client_.error();
    seen += m.type;
    if (m.type == 'C') {
      EXPECT_EQ(m.text, "COPY 2");
    }
  }
  EXPECT_EQ(seen, "GPCI");
  ASSERT_EQ(types("select sum(a) from ahead"), "PTDCI");
  EXPECT_EQ(reply_[2].values[0], std::string("3"));
}

// A failed COPY inside a transaction fails it as any error does; a large
// COPY TO streams through the gateway's bounded backlog.
TEST_F(GatewayQuery, CopyInTransactionsAndAtLength) {
  ASSERT_EQ(types("create temp table kept(a int)"), "PCI");
  ASSERT_EQ(types("begin"), "PCI");
  client_.setCopyInBytes("1\n\\.\n");
  ASSERT_EQ(types("copy kept from stdin"), "GPCI");
  client_.setCopyInBytes(std::string("2\n\0no\n", 6));
  ASSERT_EQ(types("copy kept from stdin"), "GE");
  ASSERT_EQ(types("commit"), "PCI");
  EXPECT_EQ(reply_[1].text, "ROLLBACK");
  ASSERT_EQ(types("select count(*) from kept"), "PTDCI");
  EXPECT_EQ(reply_[2].values[0], std::string("0"));

  ASSERT_EQ(types("copy (select g, repeat('x', 200) from generate_series(1, 50000) g) to stdout"),
            "HPCI");
  const std::string& lines = reply_[0].text;
  EXPECT_EQ(lines.size(), 50000u * 202 + 238894u);  // and the digits of 1..50000
  EXPECT_EQ(lines.substr(lines.size() - 207), "50000\t" + std::string(200, 'x') + "\n");
  EXPECT_EQ(reply_[2].text, "COPY 50000");
}

// A client that leaves in the middle of its COPY data: the COPY is failed on
// the server, so the lines it did send are not stored.
TEST_F(GatewayQuery, AClientThatLeavesMidCopyStoresNothing) {
  const std::string table = "gw_left_copy_" + std::to_string(::getpid());
  ASSERT_EQ(types("create table " + table + " (a int)"), "PCI");
  {
    RawClient leaving;
    ASSERT_TRUE(login(leaving));
    ASSERT_TRUE(leaving.sendQuery("copy " + table + " from stdin")) << leaving.error();
    RawMessage m;
    ASSERT_TRUE(leaving.readMessage(m)) << leaving.error();
    ASSERT_EQ(m.type, 'G');
    ASSERT_TRUE(leaving.sendBytes("1\n2\n3"));
  }  // closed here, without the end line
  // Bounded wait for the COPY's session to be gone from the server.
  std::string running = "1";
  for (int i = 0; i < 200 && running != "0"; ++i) {
    ASSERT_EQ(types("select count(*) from pg_stat_activity where query like 'copy " + table +
                    "%' and pid <> pg_backend_pid()"),
              "PTDCI");
    running = *reply_[2].values[0];
    if (running != "0") ::usleep(50 * 1000);
  }
  ASSERT_EQ(running, "0") << "the COPY's session ended";
  ASSERT_EQ(types("select count(*) from " + table), "PTDCI");
  EXPECT_EQ(reply_[2].values[0], std::string("0"));
  ASSERT_EQ(types("drop table " + table), "PCI");
}

TEST_F(GatewayQuery, LargeTextsAndValuesPassWhole) {
  // Two copies of the literal stay under the 1 MiB bound of a query text.
  const std::string big(400 * 1024, 'q');
  ASSERT_EQ(types("select length('" + big + "'), '" + big + "'"), "PTDCI");
  EXPECT_EQ(reply_[2].values[0], std::to_string(big.size()));
  EXPECT_EQ(reply_[2].values[1], big);
  // A result far larger than the gateway's output backlog streams through.
  ASSERT_EQ(types("select g, repeat('y', 1000) from generate_series(1, 20000) g"),
            "PT" + std::string(20000, 'D') + "CI");
  EXPECT_EQ(reply_[20001].values[0], std::string("20000"));
}

}  // namespace
}  // namespace gwtest
