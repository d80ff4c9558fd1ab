// The SIGINT flag.
#include "shell/interrupt.h"

#include <csignal>

namespace pgshell {

namespace {
volatile std::sig_atomic_t interrupted = 0;

void onInterrupt(int) { interrupted = 1; }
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

}  // namespace pgshell
