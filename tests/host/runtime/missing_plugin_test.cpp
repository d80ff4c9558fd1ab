// Loading fails clearly for a path that holds no plugin, and for a library
// without the entry point.
#include <gtest/gtest.h>

#include <string>

#include "host/pghost.h"

namespace pghost {
namespace {

TEST(MissingPlugin, LoadFailsWithTheReason) {
  std::string error;
  EXPECT_EQ(Runtime::load(std::string(PGPLUGIN_FILE) + ".missing", &error), nullptr);
  EXPECT_NE(error.find("cannot load the plugin " PGPLUGIN_FILE ".missing"), std::string::npos)
      << error;
  // A system library loads but has no entry point.
#if defined(_WIN32)
  const std::string library = "kernel32.dll";
#else
  const std::string library = "libm.so.6";
#endif
  EXPECT_EQ(Runtime::load(library, &error), nullptr);
  EXPECT_EQ(error, "the plugin " + library + " has no entry point ZOLTPluginMain");
}

}  // namespace
}  // namespace pghost
