// The data-source store on Windows: exact bytes (no text-mode translation),
// replacement over an existing file, listing, refused entries, %APPDATA%.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/datasource_store.h"
#include "tests/support/posix_win32.h"

namespace pghost {
namespace {

// Each test works in its own directory below the user's temporary path, in a store folder that the
// first add creates. The tests write descriptions through the store and compare what comes back,
// both through its read calls and by opening the files in binary mode. They also plant a directory
// and an oversized file to see them refused. The last test needs no files: it checks how the
// default folder is derived from the environment.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char base[MAX_PATH];
    ASSERT_GT(::GetTempPathA(sizeof base, base), 0u);
    // GetTempPathA returns a path that ends in a backslash, so the pattern is appended without a
    // separator. mkdtemp then writes the final name into the string's own buffer.
    std::string pattern = std::string(base) + "pghost-store-XXXXXX";
    ASSERT_NE(::mkdtemp(&pattern[0]), nullptr);
    root_ = pattern;
    folder_ = root_ + "\\config\\pgplugin\\datasources";   // made by the first add
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::string root_, folder_;
};

// Zero bytes, CR LF and the byte that ends a text-mode read must all survive.
const std::string description("db.example\0" "5432\r\n\0" "sa\x1Ales\0" "ann\0" "s3cret\0", 37);

TEST_F(StoreTest, StoresExactBytes) {
  DataSourceStore store(folder_);
  std::string error;
  ASSERT_TRUE(store.add("sales", "postgresql", description, &error)) << error;
  // Windows accepts a forward slash next to the backslashes in folder_.
  EXPECT_EQ(fileBytes(folder_ + "/postgresql_sales"), description);

  DataSourceInfo found;
  std::string bytes;
  ASSERT_TRUE(store.read("sales", "", &found, &bytes, &error)) << error;
  EXPECT_EQ(bytes, description);
  EXPECT_EQ(found.kind, "postgresql");
  EXPECT_EQ(found.name, "sales");
  ASSERT_TRUE(store.readForOpener("sales", &found, &bytes, &error));
  EXPECT_EQ(bytes, description + std::string(DataSourceStore::openerPadding, '\0'));
}

TEST_F(StoreTest, ReplacingKeepsOneFile) {
  DataSourceStore store(folder_);
  std::string error;
  ASSERT_TRUE(store.add("sales", "postgresql", "old", &error)) << error;
  ASSERT_TRUE(store.add("sales", "postgresql", "new", &error)) << error;
  // A second entry shows that replacing "sales" leaves its neighbours alone, and it was added last
  // yet is listed first because the list is sorted by name.
  ASSERT_TRUE(store.add("ops team", "postgresql", "ops", &error)) << error;
  auto all = store.list(&error);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].name, "ops team");
  EXPECT_EQ(all[1].name, "sales");
  std::string bytes;
  ASSERT_TRUE(store.read("sales", "postgresql", nullptr, &bytes, &error));
  EXPECT_EQ(bytes, "new");
  // Counting directory entries directly also catches files that list would pass over, such as a
  // temporary one left by the replacement.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 2) << "no temporary file left behind";
}

TEST_F(StoreTest, MissingFolderListsEmptyAndDirectoriesAreRefused) {
  DataSourceStore store(folder_);
  std::string error, bytes;
  EXPECT_TRUE(store.list(&error).empty());
  EXPECT_EQ(error, "");
  EXPECT_FALSE(store.read("nothing", "", nullptr, &bytes, &error));
  EXPECT_EQ(error, "no data source named 'nothing'");
  // The folder has to exist before a directory can be planted in it, and this add creates it.
  ASSERT_TRUE(store.add("x", "postgresql", "x", &error));
  ASSERT_TRUE(::CreateDirectoryA((folder_ + "/postgresql_dir").c_str(), nullptr));
  EXPECT_FALSE(store.read("dir", "postgresql", nullptr, &bytes, &error));
  EXPECT_NE(error.find("cannot read data source 'dir'"), std::string::npos) << error;
  // Only "x" counts here; the directory is left out of the list although its name has the right
  // form.
  EXPECT_EQ(store.list(&error).size(), 1u) << "a folder is no data source";
  std::ofstream(folder_ + "/postgresql_huge", std::ios::binary)
      << std::string(DataSourceStore::maxDescription + 1, 'a');
  EXPECT_FALSE(store.read("huge", "postgresql", nullptr, &bytes, &error));
  EXPECT_EQ(error, "data source 'huge' is damaged: its file is too large");
}

TEST_F(StoreTest, DefaultFolderIsUnderAppData) {
  const char* saved = std::getenv("APPDATA");
  // The copy survives the setenv below, which may invalidate the pointer from getenv.
  std::string keep = saved != nullptr ? saved : "";
  ::setenv("APPDATA", "C:\\Users\\tester\\AppData\\Roaming", 1);
  EXPECT_EQ(DataSourceStore::defaultFolder(),
            "C:\\Users\\tester\\AppData\\Roaming\\pgplugin\\datasources");
  if (saved != nullptr) ::setenv("APPDATA", keep.c_str(), 1);
}

}  // namespace
}  // namespace pghost
