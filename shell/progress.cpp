// The progress line on standard error.
#include "shell/progress.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace pgshell {

namespace {
// Runs a background thread that stays silent for the first second, then rewrites a single terminal
// line every 250 ms until told to stop. begin() resets the state before it starts the thread, the
// count of rows arrives through the atomic rows_, and end() raises stopping_ under the mutex,
// joins the thread and erases the line if one was drawn.
constexpr auto firstReport = std::chrono::seconds(1);
constexpr auto reportEvery = std::chrono::milliseconds(250);

void writeErr(const std::string& text) {
  ssize_t ignored = ::write(2, text.data(), text.size());
  (void)ignored;
}
}  // namespace

void Progress::begin() {
  // A thread still running must be joined first: assigning to a joinable std::thread terminates
  // the program.
  end();
  stopping_ = false;
  shown_ = false;
  rows_.store(0);
  thread_ = std::thread([this] { report(); });
}

void Progress::report() {
  auto start = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> lock(mutex_);
  if (wake_.wait_for(lock, firstReport, [this] { return stopping_; })) return;
  do {
    auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    size_t rows = rows_.load();
    std::string line = "\r\033[K" +
                       std::string(rows == 0 ? "waiting for the server" : "reading rows") + ": " +
                       std::to_string(seconds.count()) + " s";
    if (rows > 0) line += ", " + std::to_string(rows) + " rows";
    // Before the rows come Ctrl-C cancels on the server; afterwards it only stops the display.
    line += rows == 0 ? " (Ctrl-C cancels)" : " (Ctrl-C abandons the display)";
    writeErr(line);
    shown_ = true;
  } while (!wake_.wait_for(lock, reportEvery, [this] { return stopping_; }));
}

void Progress::end() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
  // shown_ can be read without the lock here because join() has already ended the thread that sets
  // it.
  if (shown_) writeErr("\r\033[K");
}

}  // namespace pgshell
