// The SIGINT flag.
#include "shell/interrupt.h"

#include <unistd.h>

#include <csignal>

#include "host/pghost.h"

namespace pgshell {

namespace {
volatile std::sig_atomic_t interrupted = 0;
volatile std::sig_atomic_t cancelOnInterrupt = 0;

void onInterrupt(int) {
  interrupted = 1;
  if (cancelOnInterrupt && pghost::Runtime::cancelRunningRequest()) {
    static const char sent[] = "Cancel request sent\n";
    // write(2) is what a handler may call; a failed write loses only the note.
    ssize_t ignored = ::write(2, sent, sizeof sent - 1);
    (void)ignored;
  }
}
}  // namespace

void installInterruptHandler() {
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
}

bool interruptPending() { return interrupted != 0; }
void clearInterrupt() { interrupted = 0; }
void setCancelOnInterrupt(bool on) { cancelOnInterrupt = on ? 1 : 0; }

}  // namespace pgshell
