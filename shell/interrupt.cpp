// The SIGINT flag, and the second Ctrl-C that ends a script at once.
#include "shell/interrupt.h"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>

#include "host/pghost.h"

namespace pgshell {

namespace {
volatile std::sig_atomic_t interrupted = 0;
// Every Ctrl-C so far; nothing resets it, so a loop can tell one came even
// after the flag was cleared.
std::atomic<unsigned> interruptsSeen{0};
volatile std::sig_atomic_t cancelOnInterrupt = 0;
volatile std::sig_atomic_t secondEndsScript = 0;
// When the first Ctrl-C of a script came, in milliseconds of the monotonic clock.
std::atomic<uint32_t> firstInterruptMs{0};
static_assert(std::atomic<uint32_t>::is_always_lock_free, "read and written in a signal handler");
constexpr uint32_t secondPressMs = 1000;

uint32_t monotonicMs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);  // async-signal-safe
  return static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

void onInterrupt(int) {
  if (secondEndsScript) {
    uint32_t now = monotonicMs();
    if (interrupted && now - firstInterruptMs.load() < secondPressMs) {
      // Ends the process as the interrupt does by default: the caller sees
      // the signal, nothing more is read or written.
      std::signal(SIGINT, SIG_DFL);
      std::raise(SIGINT);
    }
    if (!interrupted) firstInterruptMs.store(now);
  }
  interrupted = 1;
  interruptsSeen.fetch_add(1);
  pghost::Runtime::cancelDialog();
  if (cancelOnInterrupt && pghost::Runtime::cancelRunningRequest()) {
    static const char sent[] = "Cancel request sent\n";
    // write(2) is what a handler may call; a failed write loses only the note.
    ssize_t ignored = ::write(2, sent, sizeof sent - 1);
    (void)ignored;
  }
}

void install(bool restartReads) {
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = restartReads ? SA_RESTART : 0;
  // In a script the handler may wait up to the cancel's bound: a second
  // Ctrl-C must reach it meanwhile.
  if (secondEndsScript) action.sa_flags |= SA_NODEFER;
  sigaction(SIGINT, &action, nullptr);
}
}  // namespace

void installInterruptHandler() {
  secondEndsScript = 0;
  install(true);
}
void installScriptInterruptHandler() {
  secondEndsScript = 1;
  install(true);
}
void setInterruptEndsReads(bool on) { install(!on); }

bool interruptPending() { return interrupted != 0; }
void clearInterrupt() { interrupted = 0; }
unsigned interruptCount() { return interruptsSeen.load(); }
void setCancelOnInterrupt(bool on) { cancelOnInterrupt = on ? 1 : 0; }

}  // namespace pgshell
