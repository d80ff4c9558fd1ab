// SCRAM-SHA-256 client steps against the published example exchange, and the
// base64 they carry their bytes in.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "backend/scram_exchange.h"

namespace {

using namespace plugin::proto3;

// The example exchange of the SCRAM-SHA-256 definition (user "user", password "pencil").
const char clientNonce[] = "rOprNGfwEbeRWgbNEkqO";
// The server's nonce begins with the client's and extends it. The final message must repeat the
// combined nonce, and the salt and the count of 4096 enter into the proof.
const char serverFirst[] =
    "r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096";
const char clientFinal[] =
    "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,"
    "p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=";
const char serverFinal[] = "v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=";

class Scram : public ::testing::Test {
 protected:
  void SetUp() override {
    // The message has 12 characters up to "r=" and 20 of nonce, 32 in all; the terminating zero
    // isn't counted.
    ASSERT_EQ(scramClientFirstWith(&x, "user", clientNonce, first, sizeof first), 32);
  }
  // The step works on the state that SetUp's first message left in x, which is also where an error
  // text is put.
  int32_t final(const std::string& server) {
    return scramClientFinal(&x, "pencil", server.data(), server.size(), out, sizeof out);
  }
  ScramExchange x{};
  char first[scramMessageSize];
  char out[scramMessageSize];
};

TEST_F(Scram, PublishedExchange) {
  EXPECT_STREQ(first, "n,,n=user,r=rOprNGfwEbeRWgbNEkqO");
  ASSERT_GT(final(serverFirst), 0) << x.error;
  EXPECT_STREQ(out, clientFinal);
  // Verification gets no password, so what it compares with comes from x. It can only follow a
  // successful final step.
  EXPECT_TRUE(scramVerifyServer(&x, serverFinal, std::strlen(serverFinal))) << x.error;
}

TEST_F(Scram, ServerFinalThatDoesNotVerify) {
  ASSERT_GT(final(serverFirst), 0);
  const std::string bad[] = {
      "v=7rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4=",   // one character changed
      "v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4",    // not base64
      "v=", "", "x=abc",
      "e=invalid-proof",
  };
  for (const std::string& s : bad) {
    SCOPED_TRACE(s);
    EXPECT_FALSE(scramVerifyServer(&x, s.data(), s.size()));
    // Searching backwards from place 0 can only match at the start, so this is a test for the
    // prefix.
    EXPECT_EQ(std::string(x.error).rfind("SCRAM authentication failed: ", 0), 0u) << x.error;
  }
  // x.error holds the text of the last case, so the "e=" entry has to stay at the end of the list.
  EXPECT_NE(std::string(x.error).find("invalid-proof"), std::string::npos) << "the server's reason shows";
}

TEST_F(Scram, ServerFirstMessagesRefused) {
  // This nonce is a valid extension of ours, so in the cases built on it the fault lies in the
  // rest of the message.
  const std::string nonce = "r=rOprNGfwEbeRWgbNEkqO%hvYD";
  // The count 4294967297 is 2^32 + 1 and would turn into 1 if it were cut to 32 bits. The entry
  // with a zero byte is built with an explicit length, since the string would otherwise end there.
  const std::string bad[] = {
      "",
      "r=rOprNGfwEbeRWgbNEkqO,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096",   // the server added nothing
      "r=xOprNGfwEbeRWgbNEkqO%hv,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096",  // not our nonce
      nonce + ",i=4096",                                         // no salt
      nonce + ",s=W22ZaJ0SNY7soEsUEjb6gQ==",                     // no count
      nonce + ",s=W22Z*J0SNY7soEsUEjb6gQ==,i=4096",              // salt not base64
      nonce + ",s=W22ZaJ0SNY7soEsUEjb6gQ==,i=0",
      nonce + ",s=W22ZaJ0SNY7soEsUEjb6gQ==,i=-1",
      nonce + ",s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4294967297",
      nonce + ",s=W22ZaJ0SNY7soEsUEjb6gQ==,i=999999999",        // beyond the bound
      "m=ext," + nonce + ",s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096",  // a mandatory extension
      std::string("r=rOprNGfwEbeRWgbNEkqO\0x,s=W22ZaJ0SNY7soEsUEjb6gQ==,i=4096", 56),
      std::string(2000, 'r'),
  };
  for (const std::string& s : bad) {
    SCOPED_TRACE(s);
    EXPECT_EQ(final(s), -1);
    EXPECT_EQ(std::string(x.error).rfind("SCRAM authentication failed: ", 0), 0u) << x.error;
  }
}

TEST_F(Scram, FreshNoncesFromTheSystem) {
  ScramExchange a{}, b{};
  char one[scramMessageSize], two[scramMessageSize];
  // The fixed part "n,,n=,r=" with its empty user name takes 8 characters, which leaves 24 for the
  // nonce.
  ASSERT_EQ(scramClientFirst(&a, one, sizeof one), 32);
  ASSERT_EQ(scramClientFirst(&b, two, sizeof two), 32);
  EXPECT_EQ(std::string(one, 8), "n,,n=,r=");
  EXPECT_STRNE(one, two);
}

TEST(Base64, RoundTripsAndRefusals) {
  struct Case {
    std::string bytes, text;
  };
  const Case cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
                        {"foob", "Zm9vYg=="}, {std::string("\xff\0\x10", 3), "/wAQ"}};
  for (const Case& c : cases) {
    char text[64];
    uint8_t bytes[64];
    EXPECT_EQ(base64Encode(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), text,
                           sizeof text),
              static_cast<int32_t>(c.text.size()));
    EXPECT_EQ(text, c.text);
    ASSERT_EQ(base64Decode(c.text.data(), c.text.size(), bytes, sizeof bytes),
              static_cast<int32_t>(c.bytes.size()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), c.bytes.size()), c.bytes);
  }
  uint8_t out[4];
  // The last text is well formed, but its 8 characters make 6 bytes and the buffer holds 4.
  // "Zm9v!A==" would give just 4 bytes, so there the '!' is what gets refused.
  for (const char* bad : {"Zg=", "Z===", "Zg=a", "=Zg=", "Zm9v!A==", "Zm9vYmFy"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(base64Decode(bad, std::strlen(bad), out, sizeof out), -1);
  }
}

}  // namespace
