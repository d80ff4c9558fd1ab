// One client's TCP socket: non-blocking reads into the front-end reader, a bounded output backlog.
#pragma once

#include <cstddef>
#include <string>

#include "gateway/frontend_reader.h"

namespace pggate {

class ClientSocket {
 public:
  enum class Io { progress, wouldBlock, closed };

  // Takes ownership of a connected socket and makes it non-blocking.
  explicit ClientSocket(int fd) noexcept;
  ~ClientSocket();
  ClientSocket(const ClientSocket&) = delete;
  ClientSocket& operator=(const ClientSocket&) = delete;

  int fd() const { return fd_; }

  // Messages are appended here and go out with writeSome.
  std::string& output() { return out_; }
  std::size_t backlog() const { return out_.size() - sent_; }
  // Memory the backlog takes (its buffer, sent or not).
  std::size_t held() const { return out_.capacity(); }

  // Sends as much of the backlog as the socket takes now. Closed when the peer is gone.
  Io writeSome();

  // Reads what has arrived (one chunk) into the reader. Closed on end of stream or error.
  Io readSome(FrontendReader& reader);

  // Reads and drops the TCP urgent bytes that have arrived; true when there
  // was one. A client sends one to ask that its running query be cancelled:
  // it can come only on the client's own connection, so no other process can
  // cancel someone else's query. Out of band, it never enters the messages.
  bool takeUrgent() noexcept;

  // Ends the connection so that a final error still reaches the client: sends
  // the backlog, shuts down our side, then reads and drops what the client
  // still sends, for at most timeoutMs.
  void closeGracefully(int timeoutMs) noexcept;

 private:
  int fd_;
  std::string out_;
  std::size_t sent_ = 0;
};

}  // namespace pggate
