// The Ctrl-C flag on the Windows console, where the C library raises SIGINT.
#include <csignal>

#include "shell/interrupt.h"

namespace pgshell {

namespace {
volatile std::sig_atomic_t interrupted = 0;

void onInterrupt(int) {
  interrupted = 1;
  std::signal(SIGINT, onInterrupt);   // the handler is reset to the default on each signal
}
}  // namespace

void installInterruptHandler() { std::signal(SIGINT, onInterrupt); }

bool interruptPending() { return interrupted != 0; }
void clearInterrupt() { interrupted = 0; }

}  // namespace pgshell
