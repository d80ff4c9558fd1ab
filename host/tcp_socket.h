// TCP socket objects: a non-blocking connect over every address the name
// resolves to, an input buffer filled by polling, and queued output pushed out
// as the peer takes it.
#pragma once
#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>  // Winsock version in tcp_socket_win32.cpp
#else
#include <sys/socket.h>
#endif

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>
#include "host/request_cancel.h"
#include "host/runtime_object.h"

namespace pghost {

class TcpSocket : public RuntimeObject {
 public:
  static constexpr Kind objectKind = Kind::Socket;
  // Event bits, as socketGetEvents answers them.
  enum : int32_t { eventConnected = 1, eventBroken = 2, eventDataWaiting = 4 };
  // How long one poll waits at most, so wait loops do not spin a core.
  static constexpr int pollWaitMs = 10;
  // The urgent byte that asks pggate to cancel the running query; its value
  // carries nothing, the urgent mark is the message.
  static constexpr char urgentCancelByte = 'C';
  // Received bytes the plugin has not taken are held up to about this many;
  // past it the socket reads nothing more, so TCP's flow control holds the peer.
  static constexpr size_t inputLimit = 1 << 20;
  // A write joins the output queue in slices of this size, each once the
  // queue is below it; a peer that takes nothing for writeStallMs gets the
  // rest queued at once.
  static constexpr size_t writeSlice = 1 << 20;
  static constexpr int writeStallMs = 2000;

  static TcpSocket* make();

  // Resolves `host` (IPv4 and IPv6) and starts connecting to the first
  // address; later addresses are tried as earlier ones fail. A name that does
  // not resolve, or a port outside 1..65535, leaves the socket broken.
  void connect(const std::string& host, int32_t port);
  // Does what is pending without waiting and answers the event bits. Unread
  // input is reported (with "connected") before a break is.
  int32_t events();
  // Does what is pending and waits up to `waitMs` for something to happen.
  void poll(int waitMs = pollWaitMs);
  // Hands over every byte received and not yet read; false when there is none.
  bool takeInput(std::string* bytes);
  // Queues every byte for sending and sends what the peer takes now; a large
  // block waits for the peer to take all but the last slice or two of it.
  void write(const char* bytes, size_t length);
  // Sends what is still queued (waiting a short while at most) and closes.
  void close();

  // A connected socket that has seen no traffic for this long while polled
  // is reported broken; zero waits without limit.
  void setReadTimeout(std::chrono::milliseconds timeout) { readTimeout_ = timeout; }
  // A socket polled at or after `deadline` is reported broken ("login timed
  // out"); the default time point sets no deadline.
  void setDeadline(std::chrono::steady_clock::time_point deadline) { deadline_ = deadline; }
  // True once the socket broke because its deadline passed.
  bool deadlinePassed() const { return deadlinePassed_; }
  // True once the read timeout broke the connection.
  bool readTimedOut() const { return readTimedOut_; }
  // Why the socket broke, for diagnostics ("" while it has not).
  const std::string& failure() const { return failure_; }
  size_t pendingOutput() const { return output_.size() - outputSent_; }

  // Sends one TCP urgent byte on the descriptor `fd` without waiting; only
  // system calls that a signal handler may make. True when it went out.
  static bool sendUrgentByte(int fd) noexcept;
  // The server's own cancel request: a new connection to the target's address,
  // its packet sent, and a wait (bounded by cancel::keyedConnectMs) for the
  // server to close it. Only system calls a signal handler may make; true when
  // the packet went out.
  static bool sendCancelRequest(const cancel::KeyedTarget& target) noexcept;
  // From now on a cancel of a request on this connected socket goes to its
  // peer as the server's cancel request with this backend key.
  void setCancelKey(int32_t processId, int32_t secretKey);

 protected:
  void finish() override;

 private:
  enum class State { Idle, Connecting, Connected, Broken, Closed };
  struct Address {
    sockaddr_storage storage;
    socklen_t length;
  };

  TcpSocket() : RuntimeObject(Kind::Socket) {}
  void tryNextAddress();
  void progress(int waitMs);
  void finishConnect();
  void readAvailable();
  // A wait for input alone as one blocking read of at most pollWaitMs (POSIX).
  void readWaiting();
  void flushOutput();
  // Waits, reading and writing, until the queue is below writeSlice; false
  // when the socket broke or the peer took nothing for writeStallMs.
  bool waitForRoom();
  // Drops sent bytes from the output queue (all of them, or a large front).
  void compactOutput();
  // Breaks a connected socket that has seen no traffic for the read timeout,
  // and any open socket whose deadline has passed.
  void checkReadTimeout();
  void breakWith(const std::string& why);
  void closeDescriptor();

  State state_ = State::Idle;
  int fd_ = -1;
  std::vector<Address> addresses_;
  size_t nextAddress_ = 0;
  std::string input_;
  std::string output_;
  size_t outputSent_ = 0;
  std::chrono::milliseconds readTimeout_{0};
  std::chrono::steady_clock::time_point lastTraffic_;
  std::chrono::steady_clock::time_point deadline_{};
  bool deadlinePassed_ = false;
  bool readTimedOut_ = false;
  std::string failure_;
  bool keyed_ = false;          // setCancelKey ran: cancel by keyedTarget_
  bool blockingReads_ = false;  // the descriptor blocks, for at most pollWaitMs a read
  cancel::KeyedTarget keyedTarget_{};
};

}  // namespace pghost
