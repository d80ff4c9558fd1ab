// The Ctrl-C flag on the Windows console, where the C library raises SIGINT.
#include <windows.h>
#include <io.h>

#include <atomic>
#include <csignal>

#include "host/pghost.h"
#include "shell/interrupt.h"

namespace pgshell {

namespace {
volatile std::sig_atomic_t interrupted = 0;
// Every Ctrl-C so far; nothing resets it, so a loop can tell one came even
// after the flag was cleared.
std::atomic<unsigned> interruptsSeen{0};
volatile std::sig_atomic_t cancelOnInterrupt = 0;
volatile std::sig_atomic_t secondEndsScript = 0;
volatile DWORD firstInterruptTick = 0;  // GetTickCount of a script's first Ctrl-C
constexpr DWORD secondPressMs = 1000;
constexpr UINT controlCExit = 0xC000013A;  // STATUS_CONTROL_C_EXIT: how Ctrl-C ends a program

void onInterrupt(int) {
  std::signal(SIGINT, onInterrupt);  // the handler is reset to the default on each signal
  if (secondEndsScript) {
    DWORD now = ::GetTickCount();
    if (interrupted && now - firstInterruptTick < secondPressMs) ::ExitProcess(controlCExit);
    if (!interrupted) firstInterruptTick = now;
  }
  interrupted = 1;
  interruptsSeen.fetch_add(1);
  // The console runs the handler on a thread of its own: the cancel call is
  // made for another thread, and a second Ctrl-C meanwhile comes on another.
  if (cancelOnInterrupt && pghost::Runtime::cancelRunningRequest()) {
    static const char sent[] = "Cancel request sent\n";
    (void)::_write(2, sent, sizeof sent - 1);
  }
}
}  // namespace

void installInterruptHandler() {
  secondEndsScript = 0;
  std::signal(SIGINT, onInterrupt);
}
void installScriptInterruptHandler() {
  secondEndsScript = 1;
  std::signal(SIGINT, onInterrupt);
}

bool interruptPending() { return interrupted != 0; }
void clearInterrupt() { interrupted = 0; }
unsigned interruptCount() { return interruptsSeen.load(); }
void setCancelOnInterrupt(bool on) { cancelOnInterrupt = on ? 1 : 0; }
// The console's handler runs on a thread of its own and interrupts no read.
void setInterruptEndsReads(bool) {}

}  // namespace pgshell
