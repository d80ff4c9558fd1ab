// The armed socket and the once-per-request flag, in lock-free atomics so
// that a signal handler may read and set them; the keyed target in atomic
// words under a sequence counter, for the same reason.
#include "host/request_cancel.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "host/tcp_socket.h"

namespace pghost {
namespace cancel {

namespace {
// The armed socket: fd * 2, plus 1 when it cancels by key; -1 for none. One
// word, so a reader never pairs one socket with another's way of cancelling.
std::atomic<int> armed{-1};
std::atomic<bool> sentForRequest{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "a signal handler may only touch lock-free atomics");

constexpr uint32_t cancelRequestCode = 80877102;  // 1234 << 16 | 5678
constexpr size_t targetWords = (sizeof(KeyedTarget) + 3) / 4;

// The stored target and the socket it belongs to. Written only by armSocket
// (odd sequence while it writes); read by requestCancel, which gives up when
// the sequence moved under it.
std::atomic<uint32_t> targetSequence{0};
std::atomic<uint32_t> targetStore[targetWords];
std::atomic<int> targetFd{-1};
static_assert(std::atomic<uint32_t>::is_always_lock_free, "read in a signal handler");
// The writer's own copy, to leave the store alone while the same target is armed again.
KeyedTarget writerCopy;
int writerFd = -1;

void putWord(unsigned char* at, uint32_t v) {
  at[0] = static_cast<unsigned char>(v >> 24);
  at[1] = static_cast<unsigned char>(v >> 16);
  at[2] = static_cast<unsigned char>(v >> 8);
  at[3] = static_cast<unsigned char>(v);
}

void storeTarget(int fd, const KeyedTarget& target) {
  if (writerFd == fd && std::memcmp(&writerCopy, &target, sizeof target) == 0) return;
  uint32_t words[targetWords] = {};
  std::memcpy(words, &target, sizeof target);
  targetSequence.fetch_add(1);  // odd: being written
  for (size_t i = 0; i < targetWords; ++i)
    targetStore[i].store(words[i], std::memory_order_relaxed);
  targetFd.store(fd, std::memory_order_relaxed);
  targetSequence.fetch_add(1);  // even again
  writerCopy = target;
  writerFd = fd;
}

// Copies the target stored for `fd`; false while it is being written or when
// it belongs to another socket.
bool loadTarget(int fd, KeyedTarget* out) noexcept {
  uint32_t before = targetSequence.load();
  if (before & 1u) return false;
  uint32_t words[targetWords];
  for (size_t i = 0; i < targetWords; ++i)
    words[i] = targetStore[i].load(std::memory_order_relaxed);
  int owner = targetFd.load(std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_acquire);
  if (targetSequence.load() != before || owner != fd) return false;
  std::memcpy(out, words, sizeof *out);
  return out->addressLength > 0 && out->addressLength <= KeyedTarget::addressCapacity;
}
}  // namespace

void fillCancelPacket(KeyedTarget* target, int32_t processId, int32_t secretKey) noexcept {
  putWord(target->packet, KeyedTarget::packetLength);
  putWord(target->packet + 4, cancelRequestCode);
  putWord(target->packet + 8, static_cast<uint32_t>(processId));
  putWord(target->packet + 12, static_cast<uint32_t>(secretKey));
}

void armSocket(int fd, const KeyedTarget* keyed) noexcept {
  if (fd < 0) return;
  armed.store(-1);  // no cancel goes anywhere while the target changes
  sentForRequest.store(false);
  if (keyed != nullptr) storeTarget(fd, *keyed);
  armed.store(fd * 2 + (keyed != nullptr ? 1 : 0));
}

void disarmSocket(int fd) noexcept {
  for (int word = armed.load(); word >= 0 && word / 2 == fd;)
    if (armed.compare_exchange_weak(word, -1)) return;
}

bool requestCancel() noexcept {
  int word = armed.load();
  if (word < 0) return false;
  // A second urgent byte before the gateway took the first would push the
  // first into the ordinary stream: one per request (and one cancel request).
  if (sentForRequest.exchange(true)) return false;
  int savedErrno = errno;  // a handler must not change what the code it interrupted sees
  bool sent;
  if (word & 1) {
    KeyedTarget target;
    sent = loadTarget(word / 2, &target) && TcpSocket::sendCancelRequest(target);
  } else {
    sent = TcpSocket::sendUrgentByte(word / 2);
  }
  errno = savedErrno;
  return sent;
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
