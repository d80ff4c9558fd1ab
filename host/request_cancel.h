// Cancelling the request a host program waits on, from another thread or a
// signal handler. The runtime remembers the socket the latest request went
// out on; a cancel sends one TCP urgent byte on it, which pggate takes as
// "cancel the query running on this connection". Only the holder of the
// connection can send that byte, so no other local process can forge it.
//
// A path that speaks protocol 3.0 to the server directly cancels with the
// server's own cancel request and backend key instead. That opens a second
// connection, which a signal handler must not do: such a path reads
// cancelPending() in its wait loop and sends the request from there.
#pragma once

namespace pghost {
namespace cancel {

// A request went out on `fd`: a cancel from now on goes there, once.
void armSocket(int fd) noexcept;
// `fd` is about to close: a cancel no longer goes there.
void disarmSocket(int fd) noexcept;
// Sends the urgent byte on the armed socket, at most once per request, and
// raises cancelPending(). Async-signal-safe. True when a byte went out.
bool requestCancel() noexcept;
// True from a cancel until the next request goes out.
bool cancelPending() noexcept;

// Ctrl-C during a terminal dialog: a read of the dialog that a signal
// interrupts then ends the dialog as cancelled. Async-signal-safe.
void requestDialogCancel() noexcept;
// Called as a dialog starts (clears the request) and after an interrupted read.
void clearDialogCancel() noexcept;
bool dialogCancelRequested() noexcept;

}  // namespace cancel
}  // namespace pghost
