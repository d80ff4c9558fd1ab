// Buffered output, chunked input and the wait for data of a BackendConn.
#include <gtest/gtest.h>

#include <string>

#include "backend/message_io.h"
#include "tests/unit/backend/backend_test_support.h"

namespace {

using namespace backendtest;
using plugin::flushOutput;
using plugin::readByte;
using plugin::readBytes;
using plugin::readInteger;
using plugin::readString;
using plugin::writeBytes;

using MessageOutput = ConnTest;
using MessageInput = ConnTest;

// Fills the buffer to exactly its 8192 bytes: reaching the limit must not start a write by itself.
// The next test goes one byte further.
TEST_F(MessageOutput, BuffersUntilFlushAndSendsOneWritePerFlush) {
  std::string full(8192, 'a');
  writeBytes(full.data(), 8192, conn);
  EXPECT_TRUE(sock->writes.empty()) << "8192 bytes fit the empty buffer";
  EXPECT_EQ(conn->outCount, 8192);
  flushOutput(conn);
  ASSERT_EQ(sock->writes.size(), 1u);
  EXPECT_EQ(sock->writes[0], full);
  EXPECT_EQ(conn->outCount, 0);
  // outCount is 0 by now, so this flush has nothing to hand over and must leave the host alone.
  flushOutput(conn);
  EXPECT_EQ(sock->writes.size(), 1u) << "an empty buffer is not written";
}

// At 8193 bytes the block can never fit, so it bypasses the buffer. The 4 bytes of "head" must
// leave first or the server would read them after the block. outCount of 0 shows that no part of
// the block stayed behind.
TEST_F(MessageOutput, BlockLargerThanTheBufferGoesOutAloneAfterWhatWasBuffered) {
  writeBytes("head", 4, conn);
  std::string big(8193, 'b');
  writeBytes(big.data(), 8193, conn);
  ASSERT_EQ(sock->writes.size(), 2u);
  EXPECT_EQ(sock->writes[0], "head");
  EXPECT_EQ(sock->writes[1], big);
  EXPECT_EQ(conn->outCount, 0);
}

// 8000 + 500 is more than 8192, but 500 alone fits. The buffered 8000 bytes go out as they are,
// not topped up with 192 bytes of the second block, which then waits whole for the flush.
TEST_F(MessageOutput, BlockThatOnlyFitsAnEmptyBufferFlushesFirst) {
  std::string first(8000, 'x'), second(500, 'y');
  writeBytes(first.data(), 8000, conn);
  writeBytes(second.data(), 500, conn);
  ASSERT_EQ(sock->writes.size(), 1u);
  EXPECT_EQ(sock->writes[0], first);
  EXPECT_EQ(conn->outCount, 500);
  flushOutput(conn);
  EXPECT_EQ(sock->writes[1], second);
}

TEST_F(MessageOutput, IntegersStringsAndPackets) {
  EXPECT_EQ(plugin::writeInteger(296, 4, conn), 0);
  EXPECT_EQ(plugin::writeInteger(1, 2, conn), 1) << "only 4-byte integers are written";
  plugin::writeString("ab", conn);
  flushOutput(conn);
  // The refused 2-byte integer left nothing in the buffer. The length 3 keeps the zero byte that
  // ends "ab" in the expected text.
  EXPECT_EQ(sock->written(), be32(296) + std::string("ab\0", 3));

  EXPECT_EQ(plugin::sendPacket(conn, "xyz", 3), 0);
  // 4 bytes for the length word and 3 for "xyz" make 7.
  EXPECT_EQ(sock->writes.back(), be32(7) + "xyz") << "length counts itself; one write";
}

// A 5-byte read has to cross from a 3-byte chunk into a 2-byte one, at the cost of one poll and
// one host read per chunk.
TEST_F(MessageInput, ChunksAreHandedOutInOrderWithOneWaitAndOneHostReadEach) {
  sock->queue("abc");
  sock->queue("de");
  char bytes[5];
  ASSERT_EQ(readBytes(bytes, 5, conn), 0);
  EXPECT_EQ(std::string(bytes, 5), "abcde");
  // The wait comes first (it ends at once when a chunk is there), so no read
  // is ever made that finds nothing.
  EXPECT_EQ(sock->readAllCalls, 2);
  EXPECT_EQ(sock->polls, 2);
  EXPECT_EQ(conn->inChunk, nullptr) << "a used-up chunk is released";
}

// The 14 bytes are cut after 2 and 6, so the chunks start with "on", "e\0tw" and "o\0". Both texts
// cross a border, and the single byte 't' is taken from inside a chunk. Each reader must go on
// exactly where the one before it stopped.
TEST_F(MessageInput, ByteReadsAndBulkReadsAgree) {
  std::string data = std::string("one\0two\0", 8) + be32(-5) + be16(-2);
  sock->queue(data.substr(0, 2));
  sock->queue(data.substr(2, 4));
  sock->queue(data.substr(6));
  char text[8];
  int32_t wide = 0, narrow = 0;
  ASSERT_EQ(readString(text, 8, conn), 0);
  EXPECT_STREQ(text, "one");
  EXPECT_EQ(readByte(conn), 't');
  ASSERT_EQ(readString(text, 8, conn), 0) << "a text without its zero byte spans chunks";
  EXPECT_STREQ(text, "wo");
  ASSERT_EQ(readInteger(&wide, 4, conn), 0);
  ASSERT_EQ(readInteger(&narrow, 2, conn), 0);
  EXPECT_EQ(wide, -5);
  // The 2-byte value lands in a 32-bit variable, so its sign has to be extended: FF FE must give
  // -2, not 65534.
  EXPECT_EQ(narrow, -2);
}

TEST_F(MessageInput, IntegersInNetworkOrder) {
  // With the high byte first FF FE is -2; read the other way round it would be -257.
  sock->queue("\xFF\xFE" + be32(296));
  int32_t value = 7;
  // The size is checked before anything is consumed, so the queued bytes are still there for the
  // valid reads below.
  EXPECT_EQ(readInteger(&value, 3, conn), 1) << "sizes other than 2 and 4 are refused";
  EXPECT_EQ(sock->readAllCalls, 0) << "without reading";
  ASSERT_EQ(readInteger(&value, 2, conn), 0);
  EXPECT_EQ(value, -2);
  ASSERT_EQ(readInteger(&value, 4, conn), 0);
  EXPECT_EQ(value, 296);
}

TEST_F(MessageInput, LongTextIsCutButConsumedWhole) {
  sock->queue(cstr(std::string(5000, 'q')) + "Z");
  // Filled with a nonzero byte, so the terminator found at the end can only come from readString.
  std::string buffer(4096, '\x7f');
  ASSERT_EQ(readString(&buffer[0], 4096, conn), 0);
  // 4096 bytes hold 4095 characters and the terminator. The other 905 are read and dropped; left
  // in the stream, they would be taken for the next value.
  EXPECT_EQ(std::string(buffer.c_str()), std::string(4095, 'q'));
  EXPECT_EQ(readByte(conn), 'Z') << "the rest of the text and its zero byte were read";
}

TEST_F(MessageInput, BrokenConnectionIsFinal) {
  sock->queue("ab", 3);   // arrives after three polls
  EXPECT_EQ(readByte(conn), 'a');
  EXPECT_EQ(sock->polls, 3) << "the reader keeps polling while nothing has come";
  EXPECT_EQ(readByte(conn), 'b');
  EXPECT_EQ(readByte(conn), -1) << "script used up: the host reports the connection broken";
  EXPECT_EQ(conn->closed, 1);
  int hostCalls = static_cast<int>(host.calls.size());
  EXPECT_EQ(readByte(conn), -1);
  char text[4] = "zzz";
  EXPECT_EQ(readString(text, 4, conn), 1);
  EXPECT_STREQ(text, "") << "a failed text is still terminated";
  EXPECT_EQ(static_cast<int>(host.calls.size()), hostCalls) << "no host call once broken";
}

// Two of four bytes arrive before the script ends. The call reports failure, yet what came is
// already in the caller's array.
TEST_F(MessageInput, FailedReadKeepsTheBytesThatCame) {
  sock->queue("xy");
  char bytes[4] = {0, 0, 0, 0};
  EXPECT_EQ(readBytes(bytes, 4, conn), 1);
  EXPECT_EQ(std::string(bytes, 2), "xy");
}

// An empty string is neither data nor the end of the connection: the reader goes on to the next
// chunk.
TEST_F(MessageInput, EmptyHostStringCountsAsNoData) {
  sock->queue("");
  sock->queue("k");
  EXPECT_EQ(readByte(conn), 'k');
}

TEST_F(MessageInput, ChunkThatCannotBeCopiedBreaksTheConnection) {
  sock->queue("abc");
  AllocatorHook allocator;
  allocator.failAt(1);
  EXPECT_EQ(readByte(conn), -1);
  EXPECT_EQ(conn->closed, 1) << "the host handed the bytes over once; the stream is lost";
}

// All 32 bits set are 4294967295 milliseconds, or 4294967.295 seconds. Taken as signed, the same
// counter would give -0.001.
TEST(NowSeconds, ReadsTheTickCounterAsUnsigned) {
  fakehost::FakeHost host;
  ClockHook clock(0xFFFFFFFFu);
  EXPECT_DOUBLE_EQ(plugin::nowSeconds(), 4294967.295);
}

}  // namespace
