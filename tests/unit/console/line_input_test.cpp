// Lines from a descriptor: line ends, the bound on what is kept, the end of
// input, and that nothing after a line is taken from the stream.
#include <gtest/gtest.h>
#if defined(_WIN32)
#include "tests/support/posix_win32.h"
#else
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include "console/line_input.h"

namespace {

// Every line readLine gives for `input` on a pipe, each under `keep`, up to
// the end of input.
std::vector<std::string> linesOf(const std::string& input, size_t keep) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  EXPECT_EQ(::write(fds[1], input.data(), static_cast<unsigned>(input.size())),
            static_cast<long>(input.size()));
  ::close(fds[1]);
  std::vector<std::string> lines;
  while (std::optional<std::string> line = console::readLine(fds[0], keep)) lines.push_back(*line);
  ::close(fds[0]);
  return lines;
}

TEST(LineInput, SplitsAtLineEnds) {
  struct Case {
    const char* what;
    std::string input;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"nothing: no line at all", "", {}},
      {"one line", "select 1\n", {"select 1"}},
      {"CR LF ends a line as LF does", "a\r\nb\n", {"a", "b"}},
      {"a lone CR inside a line stays", "a\rb\n", {"a\rb"}},
      {"empty lines are lines", "\n\r\n\n", {"", "", ""}},
      {"a last line without its end is a line", "a\nlast", {"a", "last"}},
      {"a last CR without LF is dropped too", "a\r", {"a"}},
      {"NUL bytes are kept", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
  };
  for (const Case& c : cases) EXPECT_EQ(linesOf(c.input, console::unboundedLine), c.lines) << c.what;
}

TEST(LineInput, OverLongLineIsCutAndTheNextReadsIntact) {
  const std::string longLine(10000, 'x');
  // Unbounded: every byte is kept, far past any buffer size.
  EXPECT_EQ(linesOf(longLine + "\nnext\n", console::unboundedLine),
            (std::vector<std::string>{longLine, "next"}));
  // Bounded: the first `keep` bytes stay, the rest of that line is read and
  // dropped, and the line after it is not touched.
  EXPECT_EQ(linesOf(longLine + "\nnext\n", 4096),
            (std::vector<std::string>{std::string(4096, 'x'), "next"}));
  EXPECT_EQ(linesOf("abcd\nabcde\r\nab\n", 4), (std::vector<std::string>{"abcd", "abcd", "ab"}));
  // A CR that falls inside the bound is still the line end's, not the line's.
  EXPECT_EQ(linesOf("abc\r\n", 4), (std::vector<std::string>{"abc"}));
  EXPECT_EQ(linesOf("anything\n", 0), (std::vector<std::string>{""}));
}

TEST(LineInput, LeavesWhatFollowsTheLineInTheStream) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string input = "first\nrest of the stream";
  ASSERT_EQ(::write(fds[1], input.data(), static_cast<unsigned>(input.size())),
            static_cast<long>(input.size()));
  ::close(fds[1]);
  EXPECT_EQ(console::readLine(fds[0]), std::optional<std::string>("first"));
  char rest[64];
  long n = ::read(fds[0], rest, sizeof rest);
  EXPECT_EQ(std::string(rest, n > 0 ? static_cast<size_t>(n) : 0), "rest of the stream");
  ::close(fds[0]);
}

TEST(LineInput, UnreadableDescriptorGivesNoLine) {
  EXPECT_FALSE(console::readLine(-1).has_value());
}

#if !defined(_WIN32)
std::atomic<int> interruptsSeen{0};
std::atomic<bool> stopWanted{false};
bool stopAfterInterrupt() {
  ++interruptsSeen;
  return stopWanted.load();
}
void ignoreSignal(int) {}

// readLine on an empty pipe while another thread signals this one (with no
// SA_RESTART, so the blocked read fails with EINTR) until readLine returns;
// with `stop` false, the other thread then writes a line too.
std::optional<std::string> readWhileSignalled(bool stop) {
  struct sigaction action {}, saved {};
  action.sa_handler = ignoreSignal;
  sigemptyset(&action.sa_mask);
  EXPECT_EQ(::sigaction(SIGUSR1, &action, &saved), 0);
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  interruptsSeen = 0;
  stopWanted = stop;
  std::atomic<bool> returned{false};
  const pthread_t reader = ::pthread_self();
  std::thread signaller([&] {
    // Signals until readLine has seen some interrupts (one sent before the
    // read blocks interrupts nothing), then, when it is to go on, the line.
    // A readLine that never asks would block for good: after a bounded number
    // of signals the line comes anyway, and the test fails instead of hanging.
    for (int sent = 0; !returned && interruptsSeen < 3 && sent < 1000; ++sent) {
      ::pthread_kill(reader, SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!stop || !returned) {
      EXPECT_EQ(::write(fds[1], "late\n", 5), 5);
    }
  });
  std::optional<std::string> line = console::readLine(fds[0], console::unboundedLine, stopAfterInterrupt);
  returned = true;
  signaller.join();
  ::close(fds[0]);
  ::close(fds[1]);
  ::sigaction(SIGUSR1, &saved, nullptr);
  return line;
}

TEST(LineInput, InterruptedReadStopsOnlyWhenAsked) {
  // The dialog's Ctrl-C: the callback says stop, and no line comes back.
  EXPECT_FALSE(readWhileSignalled(true).has_value());
  EXPECT_EQ(interruptsSeen.load(), 1);
  // Otherwise the read is tried again and the line arrives whole.
  EXPECT_EQ(readWhileSignalled(false), std::optional<std::string>("late"));
  EXPECT_GE(interruptsSeen.load(), 3);
}
#endif

}  // namespace
