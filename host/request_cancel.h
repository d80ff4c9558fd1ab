// Cancelling the request a host program waits on, from another thread or a
// signal handler. The runtime remembers the socket the latest request went
// out on; a cancel sends one TCP urgent byte on it, which pggate takes as
// "cancel the query running on this connection". Only the holder of the
// connection can send that byte, so no other local process can forge it.
//
// A connection that speaks protocol 3.0 to the server itself has no gateway
// to take that byte: after its login the plugin hands the host the backend
// key (socketSetCancelKey), and a cancel of a request on that socket opens a
// new connection to the same address and sends the server's own 16-byte
// cancel request there instead. Opening it takes only calls a signal handler
// may make (socket, connect, poll, send, recv, close), bounded by
// keyedConnectMs; the key is copied under a sequence counter, so a reader on
// another thread or in a handler never sees half of it.
#pragma once
#include <cstdint>

namespace pghost {
namespace cancel {

// Where and what a keyed cancel sends: the server's address (a sockaddr of
// `addressLength` bytes) and the cancel request packet.
struct KeyedTarget {
  static constexpr uint32_t packetLength = 16;
  static constexpr uint32_t addressCapacity = 128;  // sizeof(sockaddr_storage)
  uint32_t addressLength;
  unsigned char address[addressCapacity];
  unsigned char packet[packetLength];
};
// A keyed cancel gives the new connection this long to open, take the packet
// and be closed by the server (which then has handled it).
constexpr int keyedConnectMs = 2000;

// Fills `target`'s packet: length 16, the cancel request code, then the
// backend's process id and secret key, each a big-endian 32-bit word.
void fillCancelPacket(KeyedTarget* target, int32_t processId, int32_t secretKey) noexcept;

// A request went out on `fd`: a cancel from now on goes there, once; by the
// server's cancel request to `keyed` when it is given, else by the urgent byte.
void armSocket(int fd, const KeyedTarget* keyed = nullptr) noexcept;
// `fd` is about to close: a cancel no longer goes there.
void disarmSocket(int fd) noexcept;
// Sends the urgent byte, or the keyed cancel request, for the armed socket, at
// most once per request, and raises cancelPending(). Async-signal-safe (errno
// is kept). True when the byte or the request went out.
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
