// Ctrl-C while pgshell is interactive: the signal only sets a flag, which
// the line editor and the row reader look at.
#pragma once

namespace pgshell {

// Installs the SIGINT handler (restarting interrupted system calls).
void installInterruptHandler();
bool interruptPending();
void clearInterrupt();
// While on, a Ctrl-C also asks the server to cancel the running request
// (from the handler itself, so a request blocked in the plugin still ends)
// and says so on standard error.
void setCancelOnInterrupt(bool on);
// While on, Ctrl-C interrupts a read in progress instead of resuming it, and
// ends the runtime's terminal dialog (\datasource new) as cancelled.
void setInterruptEndsReads(bool on);

}  // namespace pgshell
