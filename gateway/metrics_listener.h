// The metrics endpoint: an HTTP listener of its own (loopback by default) that
// answers GET /metrics with pggate's statistics in Prometheus' text format.
// It runs on a thread of its own, so a slow scraper never holds the accept loop.
#pragma once

#include <functional>
#include <string>
#include <thread>

#include "gateway/gateway_options.h"

namespace pggate {

class MetricsListener {
 public:
  // body makes the text of one answer (called on the listener's thread).
  explicit MetricsListener(std::function<std::string()> body) : body_(std::move(body)) {}
  ~MetricsListener();
  MetricsListener(const MetricsListener&) = delete;
  MetricsListener& operator=(const MetricsListener&) = delete;

  // Binds, listens and starts serving; false with error set on failure.
  [[nodiscard]] bool start(const ListenAddress& address, std::string& error);
  int port() const { return port_; }
  // Ends the thread (also done by the destructor).
  void stop();

 private:
  void serve();

  std::function<std::string()> body_;
  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  int port_ = -1;
  std::thread thread_;
};

}  // namespace pggate
