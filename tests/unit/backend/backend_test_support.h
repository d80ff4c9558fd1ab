// Shared pieces of the backend client tests: a connection on a scripted
// socket, protocol builders, and allocator and clock hooks under test control.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "backend/backend_conn.h"
#include "backend/backend_hooks.h"
#include "backend/close_conn.h"
#include "backend/message_io.h"
#include "binding/host_routines.h"
#include "tests/support/fake_host.h"

namespace backendtest {

using fakehost::be16;
using fakehost::be32;
using fakehost::cstr;
using fakehost::msg;

// A BackendConn on a fresh scripted socket that counts as connected. Checks on
// teardown that every host string the code under test made was released.
class ConnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host.nextSocket.connectCalled = true;
    plugin::HostObject socket = plugin::PluginNewInstance("socket");
    sock = &host.lastSocket();
    conn = static_cast<plugin::BackendConn*>(std::calloc(1, sizeof(plugin::BackendConn)));
    plugin::resetBackendConn(conn);
    conn->socket = socket;
    stringsBefore = host.liveStrings();
  }
  void TearDown() override {
    plugin::closeBackendConn(conn);
    EXPECT_EQ(host.liveStrings(), stringsBefore) << "host strings left unreleased";
  }

  fakehost::FakeHost host;
  fakehost::FakeSocket* sock = nullptr;
  plugin::BackendConn* conn = nullptr;
  int stringsBefore = 0;
};

// Makes backend allocations fail: failAt(n) lets n - 1 more succeed and fails
// the nth; failFrom(n) fails the nth and every later one. Counts every call.
class AllocatorHook {
 public:
  AllocatorHook() {
    calls = 0;
    firstFailure = 0;
    onlyOne = true;
    plugin::backendAlloc = &alloc;
    plugin::backendRealloc = &grow;
  }
  ~AllocatorHook() {
    plugin::backendAlloc = savedAlloc;
    plugin::backendRealloc = savedRealloc;
  }
  void failAt(int n) { calls = 0; firstFailure = n; onlyOne = true; }
  void failFrom(int n) { calls = 0; firstFailure = n; onlyOne = false; }
  int count() const { return calls; }

 private:
  static bool fails() {
    ++calls;
    return firstFailure > 0 && (onlyOne ? calls == firstFailure : calls >= firstFailure);
  }
  static void* alloc(size_t size) { return fails() ? nullptr : std::malloc(size); }
  static void* grow(void* block, size_t size) { return fails() ? nullptr : std::realloc(block, size); }

  static inline int calls = 0;
  static inline int firstFailure = 0;
  static inline bool onlyOne = true;
  void* (*savedAlloc)(size_t) = plugin::backendAlloc;
  void* (*savedRealloc)(void*, size_t) = plugin::backendRealloc;
};

// Records the largest single block the backend asks for, by allocation or
// growth: what the lengths a server announces make the reader set aside.
class LargestRequestHook {
 public:
  LargestRequestHook() {
    largest = 0;
    plugin::backendAlloc = &alloc;
    plugin::backendRealloc = &grow;
  }
  ~LargestRequestHook() {
    plugin::backendAlloc = savedAlloc;
    plugin::backendRealloc = savedRealloc;
  }
  size_t largestRequest() const { return largest; }

 private:
  static void note(size_t size) {
    if (size > largest) largest = size;
  }
  static void* alloc(size_t size) {
    note(size);
    return std::malloc(size);
  }
  static void* grow(void* block, size_t size) {
    note(size);
    return std::realloc(block, size);
  }
  static inline size_t largest = 0;
  void* (*savedAlloc)(size_t) = plugin::backendAlloc;
  void* (*savedRealloc)(void*, size_t) = plugin::backendRealloc;
};

// A clock that moves 100 ms with every socketPoll of the newest fake socket.
class ClockHook {
 public:
  explicit ClockHook(uint32_t start) {
    base = start;
    plugin::backendTicks = &ticks;
  }
  ~ClockHook() { plugin::backendTicks = saved; }

 private:
  static uint32_t ticks() {
    fakehost::FakeHost& h = fakehost::FakeHost::current();
    int polls = h.sockets.empty() ? 0 : h.sockets.back()->polls;
    return base + static_cast<uint32_t>(polls) * 100u;
  }
  static inline uint32_t base = 0;
  uint32_t (*saved)() = plugin::backendTicks;
};

struct Field {
  std::string name;
  int32_t oid;
  int16_t size;
};

// Row description body (what follows the 'T' type byte).
inline std::string description(const std::vector<Field>& fields) {
  std::string out = be16(static_cast<int16_t>(fields.size()));
  for (const Field& f : fields) out += cstr(f.name) + be32(f.oid) + be16(f.size);
  return out;
}

// A whole row message; none stands for NULL. Text rows count the length word in it.
inline std::string row(const std::vector<std::optional<std::string>>& values, bool binary = false) {
  return fakehost::rowMessage(values, binary);
}

// Bytes still waiting in the connection and the script, in order.
inline std::string unread(plugin::BackendConn* conn, fakehost::FakeSocket* sock) {
  std::string rest;
  if (conn->inChunk != nullptr) rest.assign(conn->inChunk + conn->inPos, conn->inSize - conn->inPos);
  for (const auto& chunk : sock->chunks) rest += chunk.bytes;
  return rest;
}

}  // namespace backendtest
