// Ctrl-C in pgshell: the signal only sets a flag, which the line editor, the
// row reader and the script runner look at, and asks the server to cancel
// the running request when one runs.
#pragma once

namespace pgshell {

// Interactive mode: installs the SIGINT handler (restarting interrupted
// system calls); each Ctrl-C only sets the flag, and cancels while
// setCancelOnInterrupt is on.
void installInterruptHandler();
// A script (-c, -f, standard input): as above, and a second Ctrl-C within a
// second of the first ends pgshell at once, as the interrupt ends a program
// (also while the first is still sending its cancel request).
void installScriptInterruptHandler();
bool interruptPending();
void clearInterrupt();
// How many Ctrl-Cs came since start; clearInterrupt leaves it as it is.
unsigned interruptCount();
// While on, a Ctrl-C also asks the server to cancel the running request
// (from the handler itself, so a request blocked in the plugin still ends)
// and says so on standard error.
void setCancelOnInterrupt(bool on);
// While on, Ctrl-C interrupts a read in progress instead of resuming it, and
// ends the runtime's terminal dialog (\datasource new) as cancelled.
void setInterruptEndsReads(bool on);

}  // namespace pgshell
