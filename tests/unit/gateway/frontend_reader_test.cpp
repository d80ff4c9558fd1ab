// Tests of the protocol-1.0 front-end reader: startup, password and query messages, hostile bytes.
#include "gateway/frontend_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Kind = pggate::FrontendMessage::Kind;

// Writes v most significant byte first, the order the packets carry: 296 is 0x128 and becomes 00
// 00 01 28. The braces list four characters, so zero bytes stay in the string instead of ending
// it.
std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// Lays out a startup packet: length at 0, version at 4, database at 8, user at 72. The length
// argument only changes the header; the packet stays 296 bytes, so a test can make the two
// disagree.
std::string startup(const std::string& db, const std::string& user,
                    std::uint32_t version = 0x00010000, std::uint32_t length = 296) {
  std::string p = be32(length) + be32(version);
  // The zero fill terminates the names. A database of 63 bytes still leaves a zero at offset 71,
  // while 64 bytes run right up to the user name.
  p.resize(296, '\0');
  p.replace(8, db.size(), db);
  p.replace(72, user.size(), user);
  // The replacements above keep the size unless a name runs past the packet's end; this cuts such
  // a packet back to 296.
  p.resize(296);
  return p;
}

// Asks for one message only. Whatever else the bytes held stays in the reader, and later calls go
// on from there.
pggate::FrontendMessage feedAll(pggate::FrontendReader& r, const std::string& bytes) {
  r.feed(bytes.data(), bytes.size());
  return r.next();
}

TEST(FrontendReaderStartup, AcceptsAPacketWhole) {
  pggate::FrontendReader r;
  const auto m = feedAll(r, startup("pgdev", "alice"));
  ASSERT_EQ(m.kind, Kind::startup) << m.error;
  EXPECT_EQ(m.database, "pgdev");
  EXPECT_EQ(m.user, "alice");
  EXPECT_EQ(r.buffered(), 0u);
}

TEST(FrontendReaderStartup, AcceptsAPacketByteByByte) {
  pggate::FrontendReader r;
  // The longest names that still leave room for their zero byte, 63 of 64 and 31 of 32.
  const std::string p = startup(std::string(63, 'd'), std::string(31, 'u'));
  // Stops one byte short, so each of the first 295 bytes must leave the reader waiting and the
  // last one alone completes the packet.
  for (std::size_t i = 0; i + 1 < p.size(); ++i) {
    r.feed(&p[i], 1);
    ASSERT_EQ(r.next().kind, Kind::needMore) << "after byte " << i;
  }
  r.feed(&p.back(), 1);
  const auto m = r.next();
  ASSERT_EQ(m.kind, Kind::startup) << m.error;
  EXPECT_EQ(m.database, std::string(63, 'd'));
  EXPECT_EQ(m.user, std::string(31, 'u'));
}

// A database field of zeros only is valid and takes the user's name, whereas an empty user name is
// refused in the next test.
TEST(FrontendReaderStartup, EmptyDatabaseMeansTheUsersOwn) {
  pggate::FrontendReader r;
  const auto m = feedAll(r, startup("", "bob"));
  ASSERT_EQ(m.kind, Kind::startup);
  EXPECT_EQ(m.database, "bob");
}

// The header cases send four bytes or a full packet with a false length, so the length field alone
// must cause the refusal. In the garbage case "GET " reads as the length 0x47455420.
TEST(FrontendReaderStartup, RefusesWhatIsNotAProtocol10Packet) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* expected;
  } cases[] = {
      {"short length", startup("d", "u", 0x00010000, 295), "length 295"},
      {"long length", startup("d", "u", 0x00010000, 297), "length 297"},
      {"huge length", be32(0x7FFFFFFF), "length 2147483647"},
      {"zero length", be32(0), "length 0"},
      {"protocol 3.0", startup("d", "u", 0x00030000), "unsupported frontend protocol 3.0"},
      {"protocol 2.0", startup("d", "u", 0x00020000), "unsupported frontend protocol 2.0"},
      {"database not terminated", startup(std::string(64, 'd'), "u"), "database name"},
      {"user not terminated", startup("d", std::string(32, 'u')), "user name"},
      {"no user", startup("d", ""), "no user name"},
      {"garbage", "GET / HTTP/1.0\r\n\r\n", "invalid startup packet"},
  };
  for (const Case& c : cases) {
    pggate::FrontendReader r;
    const auto m = feedAll(r, c.bytes);
    ASSERT_EQ(m.kind, Kind::invalid) << c.name;
    EXPECT_NE(m.error.find(c.expected), std::string::npos) << c.name << ": " << m.error;
    // A failed reader stays failed, whatever comes next.
    const auto again = feedAll(r, startup("d", "u"));
    EXPECT_EQ(again.kind, Kind::invalid) << c.name;
  }
}

TEST(FrontendReaderStartup, ALengthIsJudgedBeforeTheRestArrives) {
  pggate::FrontendReader r;
  // The sizes are given because these literals hold zero bytes, at which a C string would end. Two
  // bytes are half a length, so nothing can be judged yet.
  r.feed("\x00\x00", 2);
  EXPECT_EQ(r.next().kind, Kind::needMore);
  r.feed("\x10\x00", 2);  // 4096: refused at once, nothing more is awaited
  EXPECT_EQ(r.next().kind, Kind::invalid);
}

// Puts a fresh reader straight into the phase, with no startup packet before it, and returns the
// same reader so the call fits inside feedAll.
pggate::FrontendReader& passwordPhase(pggate::FrontendReader& r) {
  r.setPhase(pggate::ReaderPhase::password);
  return r;
}

TEST(FrontendReaderPassword, TakesTheTextWithoutItsZeroByte) {
  pggate::FrontendReader r;
  const std::string pw = "s3cret pass";
  // The length counts its own four bytes, the text and the final zero: 11 + 5 = 16.
  const auto m = feedAll(passwordPhase(r), be32(static_cast<std::uint32_t>(pw.size() + 5)) + pw +
                                               std::string(1, '\0'));
  ASSERT_EQ(m.kind, Kind::password) << m.error;
  EXPECT_EQ(m.text, pw);
  EXPECT_EQ(r.buffered(), 0u);
}

// Five is the least length, four bytes for itself and one for the zero. The first three cases send
// no body, so they must fail on the length alone; the last two have a matching length and fail on
// where the zeros stand.
TEST(FrontendReaderPassword, RefusesBadPackets) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* expected;
  } cases[] = {
      {"length below five", be32(4), "length 4"},
      {"length zero", be32(0), "length 0"},
      {"too long", be32(1 << 20), "at most 1028"},
      {"no final zero", be32(8) + "abcd", "only zero byte"},
      {"inner zero", be32(9) + std::string("ab\0c\0", 5), "only zero byte"},
  };
  for (const Case& c : cases) {
    pggate::FrontendReader r;
    const auto m = feedAll(passwordPhase(r), c.bytes);
    ASSERT_EQ(m.kind, Kind::invalid) << c.name;
    EXPECT_NE(m.error.find(c.expected), std::string::npos) << c.name << ": " << m.error;
  }
}

pggate::FrontendReader& queryPhase(pggate::FrontendReader& r) {
  r.setPhase(pggate::ReaderPhase::query);
  return r;
}

TEST(FrontendReaderQuery, SplitsPipelinedMessagesInOrder) {
  pggate::FrontendReader r;
  queryPhase(r);
  // The count keeps the inner zeros: 10 bytes for the first query, 3 for the blank one, 2 for the
  // empty one and 1 for X, 16 in all.
  const std::string bytes = std::string("Qselect 1\0Q \0Q\0X", 16);
  r.feed(bytes.data(), bytes.size());
  auto m = r.next();
  ASSERT_EQ(m.kind, Kind::query);
  EXPECT_EQ(m.text, "select 1");
  m = r.next();
  ASSERT_EQ(m.kind, Kind::query);
  EXPECT_EQ(m.text, " ");
  m = r.next();
  ASSERT_EQ(m.kind, Kind::query);
  EXPECT_EQ(m.text, "");
  // X is complete as a single byte, with no zero behind it.
  EXPECT_EQ(r.next().kind, Kind::terminate);
  EXPECT_EQ(r.next().kind, Kind::needMore);
}

TEST(FrontendReaderQuery, WaitsForTheZeroByteAcrossFeeds) {
  pggate::FrontendReader r;
  queryPhase(r);
  EXPECT_EQ(feedAll(r, "Qsel").kind, Kind::needMore);
  EXPECT_EQ(feedAll(r, "ect 4").kind, Kind::needMore);
  // Two bytes, digit and terminator; without the size the literal would lose its zero and the
  // reader would go on waiting.
  const auto m = feedAll(r, std::string("2\0", 2));
  ASSERT_EQ(m.kind, Kind::query);
  EXPECT_EQ(m.text, "select 42");
}

TEST(FrontendReaderQuery, BoundsTheQueryText) {
  constexpr std::size_t kMax = 16;
  {
    pggate::FrontendReader r(kMax);
    queryPhase(r);
    // The bound counts the text alone, so 18 bytes on the wire, with the Q and the zero, still fit
    // a bound of 16.
    const auto m = feedAll(r, "Q" + std::string(kMax, 'a') + std::string(1, '\0'));
    ASSERT_EQ(m.kind, Kind::query) << "a text of exactly the bound is accepted";
    EXPECT_EQ(m.text.size(), kMax);
  }
  {
    // One byte over the bound: the text is read on to its zero byte and dropped,
    // then the answer is Refused and the next message is read as usual.
    pggate::FrontendReader r(kMax);
    queryPhase(r);
    EXPECT_EQ(feedAll(r, "Q" + std::string(kMax, 'a')).kind, Kind::needMore);
    // This is the 17th byte of text. The refusal is held back until the zero byte, because only
    // there is it known where the next message starts.
    EXPECT_EQ(feedAll(r, "a").kind, Kind::needMore);
    EXPECT_EQ(feedAll(r, std::string(1000, 'b')).kind, Kind::needMore);
    EXPECT_LT(r.buffered(), 1000u) << "what is dropped is not kept";
    const auto m = feedAll(r, std::string("c\0Qselect 1\0", 12));
    ASSERT_EQ(m.kind, Kind::refused);
    EXPECT_NE(m.error.find("longer than 16 bytes"), std::string::npos) << m.error;
    const auto after = r.next();
    ASSERT_EQ(after.kind, Kind::query);
    EXPECT_EQ(after.text, "select 1");
  }
  {
    // A zero byte that comes only after the bound does not rescue the text.
    pggate::FrontendReader r(kMax);
    queryPhase(r);
    const auto m = feedAll(r, "Q" + std::string(kMax + 1, 'a') + std::string(1, '\0'));
    EXPECT_EQ(m.kind, Kind::refused);
  }
}

TEST(FrontendReaderQuery, PendingTextsShareTheBudget) {
  // Texts under the uncounted size never touch the budget; longer ones take it
  // while they arrive and give it back with the message.
  pggate::QueryBudget budget(3u << 20);
  // Each reader may take 8 MiB by itself, so a refusal below can come only from the shared 3 MiB.
  pggate::FrontendReader a(8u << 20, &budget);
  pggate::FrontendReader b(8u << 20, &budget);
  queryPhase(a);
  queryPhase(b);
  // Exactly the uncounted size is still free; the next feed takes the text over it.
  EXPECT_EQ(feedAll(a, "Q" + std::string(pggate::uncountedQueryBytes, 'x')).kind, Kind::needMore);
  EXPECT_EQ(budget.used(), 0u);
  EXPECT_EQ(feedAll(a, std::string(2u << 20, 'x')).kind, Kind::needMore);
  // More than 2 MiB of the 3 are now taken, which leaves too little for the 2 MiB text of b.
  EXPECT_GT(budget.used(), 2u << 20);
  // The other client's text does not fit beside it: refused once it ends, the
  // reader goes on.
  EXPECT_EQ(feedAll(b, "Q" + std::string(2u << 20, 'y')).kind, Kind::needMore);
  const auto refused = feedAll(b, std::string("\0Qselect 2\0", 11));
  ASSERT_EQ(refused.kind, Kind::refused);
  EXPECT_NE(refused.error.find("--query-memory"), std::string::npos) << refused.error;
  EXPECT_EQ(b.next().text, "select 2");
  {
    const auto m = feedAll(a, std::string(1, '\0'));
    ASSERT_EQ(m.kind, Kind::query);
    // The finished message carries its share as a lease. It equals all that is used, so the
    // refused text of b holds nothing any more.
    EXPECT_EQ(m.lease.bytes(), budget.used());
  }
  EXPECT_EQ(budget.used(), 0u) << "the lease ends with the message";
}

// One byte is enough for the refusal, with no zero awaited. The type is case-sensitive, and bytes
// that do not print are named by their hex value.
TEST(FrontendReaderQuery, RefusesUnknownMessageTypes) {
  struct Case {
    std::string bytes;
    const char* expected;
  } cases[] = {
      {"F", "'F' (0x46)"},
      {std::string(1, '\0'), "0x00"},
      {"\xff", "0xFF"},
      {"q", "'q'"},
  };
  for (const Case& c : cases) {
    pggate::FrontendReader r;
    const auto m = feedAll(queryPhase(r), c.bytes);
    ASSERT_EQ(m.kind, Kind::invalid);
    EXPECT_NE(m.error.find("unsupported frontend message type"), std::string::npos) << m.error;
    EXPECT_NE(m.error.find(c.expected), std::string::npos) << m.error;
  }
}

TEST(FrontendReaderQuery, ATextTrickledByteByByteArrivesWhole) {
  pggate::FrontendReader r;
  queryPhase(r);
  r.feed("Q", 1);
  // Asking after each byte makes the reader resume an unfinished text 20000 times; none of these
  // calls may lose a byte or end the message early.
  for (int i = 0; i < 20000; ++i) {
    r.feed("a", 1);
    ASSERT_EQ(r.next().kind, Kind::needMore);
  }
  const auto m = feedAll(r, std::string(1, '\0'));
  ASSERT_EQ(m.kind, Kind::query);
  EXPECT_EQ(m.text, std::string(20000, 'a'));
}

}  // namespace
