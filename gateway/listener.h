// The listening socket of pggate and the accept loop that hands each client to a session.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "gateway/admission.h"
#include "gateway/event_loop.h"
#include "gateway/gateway_options.h"
#include "gateway/local_socket.h"
#include "gateway/metrics_listener.h"
#include "gateway/refusal_pump.h"
#include "gateway/thread_set.h"
#include "gateway/upstream_config.h"

namespace pggate {

// What a session runs with: the options and the parsed upstream of one load
// of the configuration. A session keeps the one it started with; a reload
// makes a new one for the clients that come after it.
struct GatewaySettings {
  GatewayOptions options;
  UpstreamConfig upstream;
};

// Makes new settings (on SIGHUP); null with error set when they are refused.
using SettingsLoader = std::function<std::shared_ptr<const GatewaySettings>(std::string& error)>;

class Listener {
 public:
  explicit Listener(std::shared_ptr<const GatewaySettings> settings);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Binds and listens (and starts the metrics listener when asked); answers
  // false with error set on failure.
  [[nodiscard]] bool open(std::string& error);
  int port() const { return port_; }
  // The Unix-domain socket's path ("" without --socket-dir).
  const std::string& socketPath() const { return local_.path(); }
  int metricsPort() const { return metrics_ ? metrics_->port() : -1; }

  // Called on SIGHUP to make the settings new clients get.
  void setLoader(SettingsLoader loader) { loader_ = std::move(loader); }

  // Accepts clients until stop() (or a signal routed to it) and then waits a
  // little for the sessions to end. Answers the process exit status.
  int run();

  // Async-signal-safe: wakes the accept loop and every session.
  static void stopFromSignal() noexcept;
  // Async-signal-safe: asks the accept loop to load the settings again.
  static void reloadFromSignal() noexcept;

 private:
  // From the TCP socket, or (local) from the Unix-domain one.
  void acceptClient(bool local);
  void startSession(int fd, const std::string& peer, std::uint32_t address);
  void refuseClient(int fd, const std::string& peer, const std::string& why);
  AdmissionLimits limits() const;
  bool waitForSessions(int timeoutMs);
  void reload();
  int statsIntervalMs() const;

  std::shared_ptr<const GatewaySettings> settings_;  // the accept loop's thread only
  SettingsLoader loader_;
  int listenFd_ = -1;
  int port_ = -1;
  LocalSocket local_;
  std::uint64_t nextId_ = 1;

  std::mutex lock_;
  std::condition_variable sessionEnded_;
  ThreadSet threads_;
  std::unique_ptr<EventLoop> loop_;  // null: a thread per session
  int sessions_ = 0;                 // session threads running
  Admission admission_;
  RefusalPump refusals_;  // the accept loop's thread only
  std::unique_ptr<MetricsListener> metrics_;
};

}  // namespace pggate
