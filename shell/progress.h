// Progress on standard error while a command takes long: how long the server
// has been busy, then how many rows were read. Shown only after a second, and
// the line is cleared afterwards.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace pgshell {

class Progress {
 public:
  Progress() = default;
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  ~Progress() { end(); }

  // Starts the clock; the reporting thread only ever writes to standard error.
  void begin();
  void rows(size_t count) { rows_.store(count); }
  // Stops the thread and clears the progress line if one was shown.
  void end();

 private:
  void report();

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool shown_ = false;
  std::atomic<size_t> rows_{0};
};

}  // namespace pgshell
