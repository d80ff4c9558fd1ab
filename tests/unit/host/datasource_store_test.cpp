// The data-source store: private files holding exact bytes, names that cannot
// become paths, and damaged or unreadable files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "host/datasource_store.h"

namespace pghost {
namespace {

// Each test gets a fresh directory under /tmp; where a store is used, it points at a folder below
// it that does not exist yet, so the first add has to create it. The tests go through the store's
// own calls and also inspect or plant files in the folder directly, which is how permissions,
// names and damaged entries are checked. A description is a plain run of bytes that may hold NULs,
// and its file is named from the kind, an underscore and the encoded name.
class StoreTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the X's in place, so the pattern has to be a writable array and root_ is
  // copied from it only after the call.
  void SetUp() override {
    char pattern[] = "/tmp/pghost-store-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    folder_ = root_ + "/config/pgplugin/datasources";
  }
  // rm does not follow symbolic links, so the link that one test plants is removed without
  // touching its target.
  void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }
  std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::string root_, folder_;
};

// The length is given because the bytes hold NULs: 11 + 5 + 6 + 4 + 7 = 33. The literal is split
// after each \0 because "\05432" would be read as an octal escape that swallows the first digits.
const std::string description("db.example\0" "5432\0" "sales\0" "ann\0" "s3cret\0", 33);

TEST_F(StoreTest, StoresExactBytesInAPrivateFile) {
  DataSourceStore store(folder_);
  std::string error;
  ASSERT_TRUE(store.add("sales", "postgresql", description, &error)) << error;
  std::string path = folder_ + "/postgresql_sales";
  struct stat info;
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask drops the file-type bits that st_mode also carries.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(folder_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(fileBytes(path), description);

  DataSourceInfo found;
  std::string bytes;
  // An empty kind finds the entry by name alone, and the kind is then reported back through found.
  ASSERT_TRUE(store.read("sales", "", &found, &bytes, &error)) << error;
  EXPECT_EQ(bytes, description);
  EXPECT_EQ(found.kind, "postgresql");
  // readForOpener gives the same bytes as read plus openerPadding zero bytes; the file itself
  // stays unpadded, as the comparison above shows.
  ASSERT_TRUE(store.readForOpener("sales", &found, &bytes, &error));
  EXPECT_EQ(bytes, description + std::string(DataSourceStore::openerPadding, '\0'));
}

TEST_F(StoreTest, ReplacingKeepsOneFile) {
  DataSourceStore store(folder_);
  std::string error;
  ASSERT_TRUE(store.add("sales", "postgresql", "old", &error));
  ASSERT_TRUE(store.add("sales", "postgresql", "new", &error));
  auto all = store.list(&error);
  ASSERT_EQ(all.size(), 1u);
  std::string bytes;
  ASSERT_TRUE(store.read("sales", "postgresql", nullptr, &bytes, &error));
  EXPECT_EQ(bytes, "new");
}

struct NameCase {
  std::string name;
  std::string file;
};

// Bytes such as dots, slashes, spaces, NULs and non-ASCII ones become %XX with upper-case digits.
// An underscore in the name turns into %5F, so it cannot be confused with the one that follows the
// kind.
TEST_F(StoreTest, NamesAreEncodedNeverPaths) {
  const NameCase cases[] = {
      {"sales", "postgresql_sales"},
      {"", "postgresql_"},
      {"..", "postgresql_%2E%2E"},
      {"../../etc/passwd", "postgresql_%2E%2E%2F%2E%2E%2Fetc%2Fpasswd"},
      {"a b_c%", "postgresql_a%20b%5Fc%25"},
      {std::string("nul\0x", 5), "postgresql_nul%00x"},
      {"caf\xC3\xA9", "postgresql_caf%C3%A9"},
  };
  DataSourceStore store(folder_);
  for (const NameCase& c : cases) {
    EXPECT_EQ(DataSourceStore::fileName(c.name, "postgresql"), c.file);
    std::string error;
    ASSERT_TRUE(store.add(c.name, "postgresql", "x", &error)) << error;
    std::string decoded;
    // Encoding must be reversible, since list has nothing but the file name to get a name back
    // from.
    ASSERT_TRUE(DataSourceStore::decode(DataSourceStore::encode(c.name), &decoded));
    EXPECT_EQ(decoded, c.name);
  }
  std::string error;
  auto all = store.list(&error);
  // One entry per case shows that no two names ended up in the same file and that even the empty
  // name is listed.
  EXPECT_EQ(all.size(), sizeof cases / sizeof cases[0]) << error;
  for (const DataSourceInfo& info : all) EXPECT_EQ(info.kind, "postgresql");
  // Nothing was written outside the folder.
  struct stat info;
  EXPECT_NE(::stat((root_ + "/config/pgplugin/etc").c_str(), &info), 0);
}

// Decoding accepts just the spelling that encode produces, so a name has one possible file. "%41"
// is refused because encode leaves the letter A as it is, and "%2e" because its hex digits are
// lower case.
TEST_F(StoreTest, RejectsWhatEncodeCannotMake) {
  std::string out;
  for (const char* bad : {"%", "%4", "%zz", "a/b", "%41", "%2e"})
    EXPECT_FALSE(DataSourceStore::decode(bad, &out)) << bad;
  DataSourceStore store(folder_);
  std::string error;
  // Each slash takes three characters once encoded, so 200 of them make 600 plus the 11 of
  // "postgresql_", well over the usual 255-byte limit for a file name.
  EXPECT_FALSE(store.add(std::string(200, '/'), "postgresql", "x", &error));
  EXPECT_EQ(error, "the data-source name is too long to store");
}

TEST_F(StoreTest, ListSkipsForeignFilesAndMissingFolderIsEmpty) {
  DataSourceStore store(folder_);
  std::string error;
  // A folder that was never made counts as an empty store, not as a failure, so error stays empty.
  EXPECT_TRUE(store.list(&error).empty());
  EXPECT_EQ(error, "");
  ASSERT_TRUE(store.add("b", "postgresql", "x", &error));
  ASSERT_TRUE(store.add("a", "postgresql", "x", &error));
  // README has no kind prefix, and the next file has one but a name that does not decode; list
  // passes over both without failing.
  std::ofstream(folder_ + "/README") << "not a data source";
  std::ofstream(folder_ + "/postgresql_%zz") << "bad name";
  auto all = store.list(&error);
  ASSERT_EQ(all.size(), 2u);
  // The entries were added as b, then a, so this order comes from sorting by name.
  EXPECT_EQ(all[0].name, "a");
  EXPECT_EQ(all[1].name, "b");
}

TEST_F(StoreTest, ShortDescriptionStaysInsideItsPadding) {
  DataSourceStore store(folder_);
  std::string error;
  ASSERT_TRUE(store.add("short", "postgresql", "localhost", &error));   // no NUL at all
  std::string bytes;
  ASSERT_TRUE(store.readForOpener("short", nullptr, &bytes, &error));
  // Five NUL-terminated fields can be read from it without leaving the buffer.
  size_t position = 0;
  std::string fields[5];
  // The first field takes 9 bytes and its NUL, which moves position to 10; the four empty fields
  // then start at 10, 11, 12 and 13. The padding must therefore add at least five zero bytes to
  // "localhost".
  for (std::string& field : fields) {
    ASSERT_LT(position, bytes.size());
    field = bytes.c_str() + position;
    position += field.size() + 1;
  }
  EXPECT_EQ(fields[0], "localhost");
  for (int i = 1; i < 5; ++i) EXPECT_EQ(fields[i], "");
}

TEST_F(StoreTest, UnreadableOrMissingGivesAClearError) {
  DataSourceStore store(folder_);
  std::string error, bytes;
  EXPECT_FALSE(store.read("nothing", "", nullptr, &bytes, &error));
  EXPECT_EQ(error, "no data source named 'nothing'");
  // This add is needed for its side effect: it creates the folder in which the entries below are
  // planted.
  ASSERT_TRUE(store.add("x", "postgresql", "x", &error));
  ASSERT_EQ(::mkdir((folder_ + "/postgresql_dir").c_str(), 0700), 0);
  EXPECT_FALSE(store.read("dir", "postgresql", nullptr, &bytes, &error));
  EXPECT_NE(error.find("cannot read data source 'dir'"), std::string::npos) << error;
  // The target is normally readable by everyone, so the refusal must come from the entry being a
  // link and not from missing permission.
  ASSERT_EQ(::symlink("/etc/passwd", (folder_ + "/postgresql_link").c_str()), 0);
  EXPECT_FALSE(store.read("link", "postgresql", nullptr, &bytes, &error));
  EXPECT_NE(error.find("cannot read data source 'link'"), std::string::npos) << error;
  // One byte over the limit is the smallest size that has to be refused.
  std::ofstream(folder_ + "/postgresql_huge") << std::string(DataSourceStore::maxDescription + 1, 'a');
  EXPECT_FALSE(store.read("huge", "postgresql", nullptr, &bytes, &error));
  EXPECT_EQ(error, "data source 'huge' is damaged: its file is too large");
}

TEST_F(StoreTest, AFifoInAFilesPlaceIsRefusedWithoutWaiting) {
  DataSourceStore store(folder_);
  std::string error, bytes;
  ASSERT_TRUE(store.add("x", "postgresql", "x", &error)) << error;
  // Opened before it was checked, a FIFO with no writer would hold read() for good.
  ASSERT_EQ(::mkfifo((folder_ + "/postgresql_fifo").c_str(), 0600), 0);
  EXPECT_FALSE(store.read("fifo", "postgresql", nullptr, &bytes, &error));
  EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
  // The opener's path needs the same check, since it would block on the FIFO just as read would.
  EXPECT_FALSE(store.readForOpener("fifo", nullptr, &bytes, &error));
}

TEST_F(StoreTest, AFolderOthersCanWriteIsRefusedWithTheFix) {
  DataSourceStore store(folder_);
  std::string error, bytes;
  ASSERT_TRUE(store.add("sales", "postgresql", description, &error)) << error;
  // The modes cover write access for the group alone, for others alone and for both. The trace
  // prints them in decimal: 504, 450 and 511.
  for (mode_t loose : {0770, 0702, 0777}) {
    SCOPED_TRACE(loose);
    ASSERT_EQ(::chmod(folder_.c_str(), loose), 0);
    // Clearing keeps a message from the previous round from satisfying the searches below.
    error.clear();
    EXPECT_FALSE(store.read("sales", "postgresql", nullptr, &bytes, &error));
    EXPECT_NE(error.find("can be written by other users"), std::string::npos) << error;
    EXPECT_NE(error.find("chmod go-w '" + folder_ + "'"), std::string::npos) << error;
    // Adding is refused as well as reading, so nothing new goes into a folder that others can
    // change.
    EXPECT_FALSE(store.add("other", "postgresql", "x", &error));
  }
  // Readable by others is the owner's choice; only writing lets files be swapped in.
  ASSERT_EQ(::chmod(folder_.c_str(), 0755), 0);
  EXPECT_TRUE(store.read("sales", "postgresql", nullptr, &bytes, &error)) << error;
  EXPECT_EQ(bytes, description);
}

TEST_F(StoreTest, DefaultFolderFollowsTheConfigHome) {
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  // The value is copied because a later setenv or unsetenv may invalidate the pointer that getenv
  // returned.
  std::string keep = saved != nullptr ? saved : "";
  const char* savedHome = std::getenv("HOME");
  std::string keepHome = savedHome != nullptr ? savedHome : "";
  ::setenv("XDG_CONFIG_HOME", "/somewhere/config", 1);
  EXPECT_EQ(DataSourceStore::defaultFolder(), "/somewhere/config/pgplugin/datasources");
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", "/home/tester", 1);
  EXPECT_EQ(DataSourceStore::defaultFolder(), "/home/tester/.config/pgplugin/datasources");
  // The variable is already unset at this point, so there is something to put back only if it had
  // a value at the start.
  if (saved != nullptr) ::setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
  if (savedHome != nullptr) ::setenv("HOME", keepHome.c_str(), 1);
}

}  // namespace
}  // namespace pghost
