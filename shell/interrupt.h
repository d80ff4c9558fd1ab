// Ctrl-C while pgshell is interactive: the signal only sets a flag, which
// the line editor and the row reader look at.
#pragma once

namespace pgshell {

// Installs the SIGINT handler (restarting interrupted system calls).
void installInterruptHandler();
bool interruptPending();
void clearInterrupt();

}  // namespace pgshell
