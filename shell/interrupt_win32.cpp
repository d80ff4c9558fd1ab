// The Ctrl-C flag on the Windows console, where the C library raises SIGINT.
#include <csignal>

#include "host/pghost.h"
#include "shell/interrupt.h"

namespace pgshell {

namespace {
volatile std::sig_atomic_t interrupted = 0;
volatile std::sig_atomic_t cancelOnInterrupt = 0;

void onInterrupt(int) {
  interrupted = 1;
  // The console runs the handler on a thread of its own: the cancel call is
  // made for another thread.
  if (cancelOnInterrupt) (void)pghost::Runtime::cancelRunningRequest();
  std::signal(SIGINT, onInterrupt);   // the handler is reset to the default on each signal
}
}  // namespace

void installInterruptHandler() { std::signal(SIGINT, onInterrupt); }

bool interruptPending() { return interrupted != 0; }
void clearInterrupt() { interrupted = 0; }
void setCancelOnInterrupt(bool on) { cancelOnInterrupt = on ? 1 : 0; }
// The console's handler runs on a thread of its own and interrupts no read.
void setInterruptEndsReads(bool) {}

}  // namespace pgshell
