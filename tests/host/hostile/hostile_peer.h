// A loopback server that plays one hostile part to one protocol-1.0 client:
// it takes the startup packet and then runs the part (flood a text, keep
// silent, ask for the password again and again, drip bytes). Its thread ends
// when the part ends, the client goes away, or stop() is called.
#pragma once
#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace hostile {

// What the part can do with its client.
class PeerLink {
 public:
  explicit PeerLink(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}
  // Sends every byte; false once the client is gone or the peer is stopping.
  bool send(const std::string& bytes);
  // Sends `unit` again and again until the client stops taking it (then
  // answers the bytes sent) or the peer is stopping.
  size_t flood(const std::string& unit);
  // Reads one protocol-1.0 message the client sends after login: a query
  // ('Q' and its text), or 'X'; false at end of input or when stopping.
  bool readMessage(std::string* message);
  // Reads a query of any size in large reads: 'Q', its text and zero byte;
  // answers the text's length, or -1 when the client went away first.
  long long readLargeQuery();
  // Reads a password packet (length word and text); false when none comes.
  bool readPassword(std::string* password);
  // Reads one protocol-3.0 message (type byte, length word, body); false when none comes.
  bool readMessage3(char* type, std::string* body);
  // Waits until the client closes its end or the peer is stopping.
  void waitForClose();
  bool stopping() const { return stopping_; }
  // Reads exactly n bytes; false when they do not all come.
  bool readRaw(size_t n, std::string* out);

 private:
  bool readExactly(size_t n, std::string* out);
  int fd_;
  const std::atomic<bool>& stopping_;
};

class HostilePeer {
 public:
  using Part = std::function<void(PeerLink&)>;
  // Which startup packet the client sends first: protocol 1.0's fixed 296
  // bytes, or 3.0's length-prefixed one.
  enum class Startup { protocol1, protocol3 };
  explicit HostilePeer(Part part, Startup startup = Startup::protocol1);
  ~HostilePeer();
  int port() const { return port_; }
  // Ends the part at its next step and waits for the thread.
  void stop();

 private:
  void serve();
  int listenFd_ = -1;
  int port_ = 0;
  Part part_;
  Startup startup_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// Protocol-1.0 pieces the parts send.
std::string be32(int32_t v);
std::string be16(int16_t v);
std::string authOk();                 // 'R' with request 0
std::string passwordRequest();        // 'R' with request 3 (cleartext)

}  // namespace hostile
