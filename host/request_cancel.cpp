// The armed socket and the once-per-request flag, in lock-free atomics so
// that a signal handler may read and set them.
#include "host/request_cancel.h"

#include <atomic>

#include "host/tcp_socket.h"

namespace pghost {
namespace cancel {

namespace {
std::atomic<int> armedFd{-1};
std::atomic<bool> sentForRequest{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "a signal handler may only touch lock-free atomics");
}  // namespace

void armSocket(int fd) noexcept {
  armedFd.store(fd);
  sentForRequest.store(false);
}

void disarmSocket(int fd) noexcept {
  int expected = fd;
  armedFd.compare_exchange_strong(expected, -1);
}

bool requestCancel() noexcept {
  int fd = armedFd.load();
  if (fd < 0) return false;
  // A second urgent byte before the gateway took the first would push the
  // first into the ordinary stream: one per request.
  if (sentForRequest.exchange(true)) return false;
  return TcpSocket::sendUrgentByte(fd);
}

bool cancelPending() noexcept { return sentForRequest.load(); }

namespace {
std::atomic<bool> dialogCancelled{false};
}  // namespace

void requestDialogCancel() noexcept { dialogCancelled.store(true); }
void clearDialogCancel() noexcept { dialogCancelled.store(false); }
bool dialogCancelRequested() noexcept { return dialogCancelled.load(); }

}  // namespace cancel
}  // namespace pghost
