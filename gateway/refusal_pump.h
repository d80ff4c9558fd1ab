// Refusals without a thread each: a client turned away at the door (too many
// clients or logins) gets its startup packet read, then the protocol-1.0
// error that says why, then a close that does not destroy that error. The
// accept loop polls the sockets here beside its own.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace pggate {

class RefusalPump {
 public:
  using Clock = std::chrono::steady_clock;

  RefusalPump() = default;
  ~RefusalPump();
  RefusalPump(const RefusalPump&) = delete;
  RefusalPump& operator=(const RefusalPump&) = delete;

  // Takes the socket and the refusal's old-style text; false (the socket
  // closed at once) when as many refusals as the pump keeps are under way.
  bool add(int fd, const std::string& oldStyleText);

  // Appends one pollfd per refusal; onReady takes the same entries back.
  void pollFds(std::vector<pollfd>& fds) const;
  // Moves every refusal on by what poll reported (revents of the entries
  // pollFds added, from `first` on) and by the clock; ends those that are done.
  void onReady(const pollfd* first, std::size_t count);
  // Milliseconds to the nearest deadline (-1: none under way).
  int msToNextDeadline() const;

  std::size_t size() const { return refusals_.size(); }

 private:
  enum class Step { readingStartup, answering, lingering };
  struct Refusal {
    int fd;
    Step step;
    std::string out;  // the error message, as sent
    std::size_t sent = 0;
    std::size_t startupBytes = 0;
    Clock::time_point deadline;
  };
  // One step of `r`; false once it is finished (its socket closed).
  bool advance(Refusal& r, short revents);

  std::vector<Refusal> refusals_;
};

}  // namespace pggate
