// The Unix-domain socket pggate also accepts protocol-1.0 clients on.
#pragma once

#include <string>

namespace pggate {

// DIR/.s.PGSQL.PORT: where a client that names the folder DIR as its host
// and PORT as its port looks for the socket, as libpq does for a server's.
std::string localSocketPath(const std::string& dir, int port);

// A listening Unix-domain socket and the file it is bound to.
class LocalSocket {
 public:
  LocalSocket() = default;
  ~LocalSocket() { close(); }
  LocalSocket(const LocalSocket&) = delete;
  LocalSocket& operator=(const LocalSocket&) = delete;

  // Listens on localSocketPath(dir, port), open to every local user as a
  // loopback port is. A socket file that nothing listens on (left by a pggate
  // that died) is replaced; a live one, or a file that is not a socket, is
  // not, and error says so.
  [[nodiscard]] bool open(const std::string& dir, int port, int backlog, std::string& error);
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // Stops listening and removes the socket file.
  void close() noexcept;

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace pggate
