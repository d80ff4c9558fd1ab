// The SIGINT flag.
#include "shell/interrupt.h"

#include <unistd.h>

#include <csignal>

#include "host/pghost.h"

namespace pgshell {

namespace {
// Turns SIGINT into a flag that normal code polls and clears, and, while cancelOnInterrupt is set,
// into a cancel request to the server. Both variables are volatile sig_atomic_t because the
// handler can run between any two steps of that code.
volatile std::sig_atomic_t interrupted = 0;
volatile std::sig_atomic_t cancelOnInterrupt = 0;

void onInterrupt(int) {
  interrupted = 1;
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
  // Without SA_RESTART a blocked read fails with EINTR, so Ctrl-C can end it.
  action.sa_flags = restartReads ? SA_RESTART : 0;
  sigaction(SIGINT, &action, nullptr);
}
}  // namespace

void installInterruptHandler() { install(true); }
void setInterruptEndsReads(bool on) { install(!on); }

bool interruptPending() { return interrupted != 0; }
void clearInterrupt() { interrupted = 0; }
void setCancelOnInterrupt(bool on) { cancelOnInterrupt = on ? 1 : 0; }

}  // namespace pgshell
