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
  // libm loads but has no entry point.
  EXPECT_EQ(Runtime::load("libm.so.6", &error), nullptr);
  EXPECT_EQ(error, "the plugin libm.so.6 has no entry point ZOLTPluginMain");
}

}  // namespace
}  // namespace pghost
