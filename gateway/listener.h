// The listening socket of pggate and the accept loop that starts one session thread per client.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "gateway/gateway_options.h"
#include "gateway/upstream_config.h"

namespace pggate {

class Listener {
 public:
  Listener(const GatewayOptions& options, const UpstreamConfig& upstream);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Binds and listens; answers false with error set on failure.
  bool open(std::string& error);
  int port() const { return port_; }

  // Accepts clients until stop() (or a signal routed to it) and then waits a
  // little for the sessions to end. Answers the process exit status.
  int run();

  // Async-signal-safe: wakes the accept loop and every session.
  static void stopFromSignal() noexcept;

 private:
  void startSession(int fd, const std::string& peer);
  void refuseClient(int fd, const std::string& peer);
  bool waitForSessions(int timeoutMs);

  const GatewayOptions& options_;
  const UpstreamConfig& upstream_;
  int listenFd_ = -1;
  int port_ = -1;
  std::uint64_t nextId_ = 1;

  std::mutex lock_;
  std::condition_variable sessionEnded_;
  int sessions_ = 0;   // session threads running
  int refusals_ = 0;   // threads saying "too many clients"
};

}  // namespace pggate
