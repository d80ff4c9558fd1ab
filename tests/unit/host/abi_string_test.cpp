// Host strings: any bytes kept whole, a NUL after them, the fields the plugin reads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/abi_string.h"
#include "host/routines.h"

namespace pghost {
namespace {

TEST(HostString, KeepsZeroBytesAndEndsWithNul) {
  const char bytes[] = {'a', 0, 'b', 0, 0, 'c'};
  HostString* s = routines::ZOLTBuildString(bytes, sizeof bytes);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->length, 6);
  // The plugin's direct read: text one byte after storage, NUL right after it.
  EXPECT_EQ(std::memcmp(s->storage + 1, bytes, sizeof bytes), 0);
  EXPECT_EQ(s->storage[1 + 6], 0);
  EXPECT_EQ(routines::StringGetCString(s), s->storage + 1);
  EXPECT_EQ(stringBytes(s), std::string(bytes, sizeof bytes));
  routines::ZOLTUnlockString(s);
}

TEST(HostString, EmptyAndNullInputs) {
  HostString* empty = buildString(nullptr, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(stringLength(empty), 0);
  EXPECT_STREQ(stringText(empty), "");
  releaseString(empty);
  EXPECT_EQ(buildString("x", -1), nullptr);
  EXPECT_EQ(buildString(nullptr, 3), nullptr);
  EXPECT_EQ(stringLength(nullptr), 0);
  EXPECT_STREQ(routines::StringGetCString(nullptr), "");
  routines::ZOLTUnlockString(nullptr);   // ignored
}

TEST(HostString, ReferencesKeepTheStringUntilTheLast) {
  HostString* s = buildString(std::string("shared"));
  retainString(s);
  EXPECT_EQ(s->refCount, 2);
  releaseString(s);
  EXPECT_EQ(stringBytes(s), "shared");   // still alive (ASan would object otherwise)
  releaseString(s);
}

TEST(HostString, StringRefReleasesOnce) {
  StringRef a(std::string("moved"));
  StringRef b(std::move(a));
  EXPECT_EQ(a.get(), nullptr);
  EXPECT_EQ(stringBytes(b.get()), "moved");
}

}  // namespace
}  // namespace pghost
