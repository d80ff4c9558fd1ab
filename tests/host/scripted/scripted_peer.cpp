// The scripted protocol-1.0 peer.
#include "scripted_peer.h"

#include <algorithm>
#include <cstring>

#include "tests/support/test_sockets.h"

namespace pghost {
namespace testing {

namespace {
constexpr int patienceMs = 20000;   // the peer gives up on a silent client after this
// The fields sit at fixed offsets: the database at 8 to 71, the user at 72 to 103, then 64 bytes
// of options up to 168, where the spare field starts.
constexpr size_t startupPacketSize = 296;
constexpr size_t databaseOffset = 8, databaseSize = 64, userOffset = 72, userSize = 32;
constexpr size_t spareOffset = 168, spareSize = 64;   // after options (64 bytes)

// The bytes are copied from memory after htonl, so they are in network order on any machine: 3
// becomes 00 00 00 03.
std::string int32Bytes(int32_t v) {
  uint32_t n = htonl(static_cast<uint32_t>(v));
  return std::string(reinterpret_cast<const char*>(&n), 4);
}
std::string int16Bytes(int16_t v) {
  uint16_t n = htons(static_cast<uint16_t>(v));
  return std::string(reinterpret_cast<const char*>(&n), 2);
}

// Exactly `n` bytes, or false at end of input or after the peer's patience.
bool readExactly(int fd, size_t n, std::string* out) {
  out->clear();
  char chunk[4096];
  while (out->size() < n) {
    // The patience starts again for each chunk, so it limits a silence and not the whole read.
    if (testsockets::waitReadable(fd, patienceMs) <= 0) return false;
    // Asks for no more than is still missing, so the bytes of a following message stay in the
    // socket for the next call.
    long got = testsockets::receive(fd, chunk, std::min(sizeof chunk, n - out->size()));
    if (got < 0 && testsockets::interrupted()) continue;
    if (got <= 0) return false;
    out->append(chunk, static_cast<size_t>(got));
  }
  return true;
}

// Goes byte by byte because the text's length is not known ahead; the closing zero is taken from
// the socket but not kept.
bool readText(int fd, std::string* text) {
  text->clear();
  std::string byte;
  for (;;) {
    if (!readExactly(fd, 1, &byte)) return false;
    if (byte[0] == 0) return true;
    text->push_back(byte[0]);
  }
}

void sendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    long n = testsockets::sendSome(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && testsockets::interrupted()) continue;
    // Gives up without a word when the client is gone; the caller's next read then ends the
    // session.
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

std::string fieldText(const std::string& packet, size_t offset, size_t size) {
  std::string field = packet.substr(offset, size);
  // A field filled to its full size has no zero byte; find then gives npos and the whole field is
  // the text.
  return field.substr(0, field.find('\0'));
}
}  // namespace

ScriptedPeer::ScriptedPeer(std::vector<Step> steps, PeerOptions options)
    : steps_(std::move(steps)), options_(std::move(options)) {
  // The address is zeroed, so port 0 asks the system for a free port and getsockname reads back
  // which one it chose. Listening starts before the constructor returns, so a client may connect
  // before the thread reaches its accept. On failure port_ stays 0 and no thread starts.
  listenFd_ = testsockets::open(AF_INET);
  sockaddr_in address;
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(listenFd_, 4) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return;
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

ScriptedPeer::~ScriptedPeer() { join(); }

void ScriptedPeer::join() {
  // The thread ends before its listening socket is closed, since serve() accepts on it. The -1
  // lets the destructor call this again after a test did.
  if (thread_.joinable()) thread_.join();
  if (listenFd_ >= 0) testsockets::closeSocket(listenFd_);
  listenFd_ = -1;
}

// Serves a single connection: login first, then the query loop, all on the peer's own thread.
void ScriptedPeer::serve() {
  int fd = testsockets::acceptWithin(listenFd_, patienceMs);
  if (fd < 0) return;
  std::string packet;
  if (!readExactly(fd, startupPacketSize, &packet)) {
    testsockets::closeSocket(fd);
    return;
  }
  database = fieldText(packet, databaseOffset, databaseSize);
  user = fieldText(packet, userOffset, userSize);
  spare = fieldText(packet, spareOffset, spareSize);
  if (options_.password) {
    sendAll(fd, "R" + int32Bytes(3));
    std::string lengthBytes, body;
    if (!readExactly(fd, 4, &lengthBytes)) {
      testsockets::closeSocket(fd);
      return;
    }
    uint32_t length;
    std::memcpy(&length, lengthBytes.data(), 4);
    length = ntohl(length);
    // The length counts its own four bytes, so "s3cret" with its zero comes as 11 and leaves a
    // body of 7. Less than 4 would wrap the unsigned subtraction.
    if (length < 4 || length > 1024 || !readExactly(fd, length - 4, &body)) {
      testsockets::closeSocket(fd);
      return;
    }
    // Recorded, not compared: authError alone decides whether the login is refused.
    password = body.substr(0, body.find('\0'));
  }
  if (!options_.authError.empty()) {
    sendAll(fd, errorMessage(options_.authError));
    testsockets::closeSocket(fd);
    return;
  }
  sendAll(fd, "R" + int32Bytes(0));

  size_t next = 0;
  std::string type;
  bool quiet = false;
  std::optional<size_t> budget = options_.cutAfterBytes;   // bytes left before the cut
  // Sends within the cut's budget; false once the cut was made (the socket is closed).
  auto answer = [&](const std::string& bytes) {
    // With a budget of 3, a 2-byte answer goes out whole and leaves 1; the next 2-byte answer
    // sends one byte and closes. An answer that just fits leaves 0, and the cut comes with the
    // next one.
    if (!budget || bytes.size() <= *budget) {
      sendAll(fd, bytes);
      if (budget) *budget -= bytes.size();
      return true;
    }
    sendAll(fd, bytes.substr(0, *budget));
    testsockets::closeSocket(fd);
    return false;
  };
  while (readExactly(fd, 1, &type)) {
    if (type[0] == 'X') {
      sawTerminate = true;
      continue;
    }
    std::string text;
    if (type[0] != 'Q' || !readText(fd, &text)) break;
    // A single space is the client's empty query; it is counted even while the peer is quiet.
    if (text == " ") {
      ++emptyQueries;
      if (!quiet && !answer(std::string("I\0", 2))) return;
      continue;
    }
    queries.push_back(text);
    if (quiet) continue;
    if (next >= steps_.size()) {
      mismatches.push_back("unscripted: " + text);
      break;
    }
    const Step& step = steps_[next++];
    // A differing query is still answered, so the test runs on and finds the difference after
    // join().
    if (!step.expectQuery.empty() && step.expectQuery != text) mismatches.push_back(text);
    if (step.after == Step::After::stayQuiet) {
      // The loop keeps reading, so the client sees an open link that says nothing, not a closed
      // one.
      quiet = true;
      continue;
    }
    if (!answer(step.reply)) return;
    if (step.after == Step::After::close) {
      testsockets::closeSocket(fd);
      return;
    }
  }
  // Read on to the end so the client's close is seen (bounded by the patience).
  while (readExactly(fd, 1, &type))
    if (type[0] == 'X') sawTerminate = true;
  sawEndOfInput = true;
  testsockets::closeSocket(fd);
}

std::string portal(const std::string& name) { return "P" + name + std::string(1, '\0'); }

std::string rowDescription(const std::vector<ColumnDescription>& fields) {
  // The column count, then for each column its name with a zero, a 4-byte type and a 2-byte size.
  std::string m = "T" + int16Bytes(static_cast<int16_t>(fields.size()));
  for (const ColumnDescription& f : fields) {
    m += f.name;
    m.push_back('\0');
    m += int32Bytes(f.oid) + int16Bytes(f.size);
  }
  return m;
}

std::string textRow(const std::vector<std::optional<std::string>>& values) {
  // One bit for each column, highest bit first, rounded up to whole bytes: nine columns take two,
  // and column 8 is 0x80 of the second.
  std::string bitmap((values.size() + 7) / 8, '\0');
  std::string data;
  for (size_t i = 0; i < values.size(); ++i) {
    if (!values[i]) continue;
    bitmap[i / 8] = static_cast<char>(bitmap[i / 8] | (0x80 >> (i % 8)));
    // The length includes its own four bytes, so "7" is sent with 5. An empty text has its bit set
    // and length 4, while a NULL has a clear bit and no data.
    data += int32Bytes(static_cast<int32_t>(values[i]->size() + 4)) + *values[i];
  }
  return "D" + bitmap + data;
}

std::string completion(const std::string& tag) { return "C" + tag + std::string(1, '\0'); }
std::string errorMessage(const std::string& text) { return "E" + text + std::string(1, '\0'); }
std::string noticeMessage(const std::string& text) { return "N" + text + std::string(1, '\0'); }

}  // namespace testing
}  // namespace pghost
