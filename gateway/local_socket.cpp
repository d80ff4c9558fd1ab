// pggate's Unix-domain socket: a hop on it costs the client and pggate less
// CPU and time than one over the TCP loopback (no TCP stack on either side).
#include "gateway/local_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pggate {
namespace {

bool addressOf(const std::string& path, sockaddr_un& addr) {
  addr = sockaddr_un{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// True when a process accepts connections on the socket file at addr. A
// backlog so full that the probe would wait counts as a live listener too.
bool someoneListens(const sockaddr_un& addr) {
  const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (probe < 0) return false;
  const bool live = ::connect(probe, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 ||
                    errno == EAGAIN;
  ::close(probe);
  return live;
}

}  // namespace

std::string localSocketPath(const std::string& dir, int port) {
  return dir + "/.s.PGSQL." + std::to_string(port);
}

bool LocalSocket::open(const std::string& dir, int port, int backlog, std::string& error) {
  close();
  const std::string path = localSocketPath(dir, port);
  sockaddr_un addr;
  if (!addressOf(path, addr)) {
    error = "--socket-dir: the socket path " + path + " is too long";
    return false;
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      error = "--socket-dir: " + path + " exists and is not a socket";
      return false;
    }
    if (someoneListens(addr)) {
      error = "--socket-dir: another process listens on " + path;
      return false;
    }
    ::unlink(path.c_str());
  }
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    error = "bind " + path + ": " + std::strerror(errno);
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  path_ = path;
  // Who may connect is the folder's to say, as for a server's socket.
  ::chmod(path.c_str(), 0777);
  if (::listen(fd_, backlog) != 0) {
    error = std::string("listen: ") + std::strerror(errno);
    close();
    return false;
  }
  return true;
}

void LocalSocket::close() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

}  // namespace pggate
