// Data-source files: atomic writes of private files, listing and reading back.
// The file-system members for Windows are in datasource_store_win32.cpp.
#include "host/datasource_store.h"

#if !defined(_WIN32)
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace pghost {

namespace {
// Keeps each data source in a file whose name encodes its kind and name, so a listing is rebuilt
// from file names without opening any file. Storing checks the folder, fills a temporary file and
// renames it over the target. Reading resolves the file name, checks the folder again and then
// reads through a descriptor whose file type was verified. Each text has exactly one encoded
// spelling, and lookups depend on that, so encode and decode must change together.
constexpr size_t maxFileName = 255;
constexpr char separator = '_';

// Leaves out '_' so that it is escaped as %5F and the first '_' in a file name can only be the
// separator. Dots are escaped too, so a stored file never starts with one.
bool keptAsIs(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// Lowercase digits are refused because encode writes uppercase ones: "%2f" is not a second
// spelling of "%2F".
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

#if !defined(_WIN32)
// Makes every missing folder of `path`, each with mode 0700.
bool makeFolders(const std::string& path, std::string* error) {
  // Runs one past the last character so the final part is made too: "/a/b" creates "/a" at i = 2
  // and "/a/b" at i = 4. Starting at 1 skips the root.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    std::string part = path.substr(0, i);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      *error = "cannot create the data-source folder " + part + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

// The folder holds passwords: like a login's key folder, it is refused when
// anyone but its owner could put or swap files in it.
bool folderIsPrivate(const std::string& folder, std::string* error) {
  struct stat info;
  if (::stat(folder.c_str(), &info) != 0) {
    *error = "cannot use the data-source folder " + folder + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    *error = "the data-source folder " + folder + " is not a folder";
    return false;
  }
  // Root is accepted as an owner besides the effective user, since it can replace files here
  // whatever the ownership says.
  if (info.st_uid != ::geteuid() && info.st_uid != 0) {
    *error = "the data-source folder " + folder +
             " belongs to another user; refusing to use it (its files hold passwords)";
    return false;
  }
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    *error = "the data-source folder " + folder +
             " can be written by other users; refusing to use it (its files hold passwords). "
             "Fix it with: chmod go-w '" +
             folder + "'";
    return false;
  }
  return true;
}

bool writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // A write may take only part of the bytes, so each round continues from done; a result of zero
    // counts as failure, which keeps the loop from spinning.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}
#endif
}  // namespace

bool DataSourceStore::parseFileName(const std::string& file, DataSourceInfo* info) {
  size_t cut = file.find(separator);
  if (cut == std::string::npos) return false;
  // "pg_a%5Fb" gives kind "pg" and name "a_b". On false, info may already hold a decoded kind.
  return decode(file.substr(0, cut), &info->kind) && decode(file.substr(cut + 1), &info->name);
}

void DataSourceStore::sortListing(std::vector<DataSourceInfo>* found) {
  std::sort(found->begin(), found->end(), [](const DataSourceInfo& a, const DataSourceInfo& b) {
    return a.name != b.name ? a.name < b.name : a.kind < b.kind;
  });
}

std::string DataSourceStore::fileFor(const std::string& name, const std::string& kind,
                                     std::string* error) const {
  // With a kind given, the name is built without looking at the folder; a missing file shows up
  // only when read opens it.
  if (!kind.empty()) return fileName(name, kind);
  std::string listError;
  for (const DataSourceInfo& info : list(&listError)) {
    if (info.name == name) return fileName(info.name, info.kind);
  }
  *error = listError.empty() ? "no data source named '" + name + "'" : listError;
  return std::string();
}

#if !defined(_WIN32)
std::string DataSourceStore::defaultFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  // A relative XDG_CONFIG_HOME is ignored, as the XDG convention asks; without HOME either, the
  // folder is relative to the working directory.
  if (config != nullptr && config[0] == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home != nullptr && home[0] != 0 ? home : ".") + "/.config";
  }
  return base + "/pgplugin/datasources";
}
#endif

std::string DataSourceStore::encode(const std::string& text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    // Unsigned, so that bytes above 127 cannot become negative indexes into digits.
    unsigned char c = static_cast<unsigned char>(ch);
    if (keptAsIs(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    }
  }
  return out;
}

bool DataSourceStore::decode(const std::string& text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (keptAsIs(c)) {
      out->push_back(text[i]);
      continue;
    }
    // Both hex digits must be present: "%2" has size 2, so i + 2 = 2 fails here, while "%2F"
    // passes.
    if (c != '%' || i + 2 >= text.size()) return false;
    int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
    if (high < 0 || low < 0) return false;
    int value = high * 16 + low;
    // "%41" is 65, the letter 'A', which encode leaves bare. Accepting it would let two files
    // decode to the same name.
    if (keptAsIs(static_cast<unsigned char>(value))) return false;  // not canonical
    out->push_back(static_cast<char>(value));
    i += 2;
  }
  return true;
}

std::string DataSourceStore::fileName(const std::string& name, const std::string& kind) {
  return encode(kind) + separator + encode(name);
}

#if !defined(_WIN32)
bool DataSourceStore::add(const std::string& name, const std::string& kind,
                          const std::string& description, std::string* error) const {
  std::string file = fileName(name, kind);
  // The limit applies to the encoded form, where an escaped byte takes three characters: 90 spaces
  // alone become 270.
  if (file.size() > maxFileName) {
    *error = "the data-source name is too long to store";
    return false;
  }
  if (!makeFolders(folder_, error) || !folderIsPrivate(folder_, error)) return false;
  // Written under a temporary name and renamed, so a reader never sees half a file.
  std::string temporary = folder_ + "/.new-XXXXXX";
  // Replaces the X's in place with a unique suffix. The leading dot hides the file from list, and
  // sharing the folder keeps the rename within one file system.
  int fd = ::mkstemp(&temporary[0]);
  if (fd < 0) {
    *error = "cannot write to the data-source folder " + folder_ + ": " + std::strerror(errno);
    return false;
  }
  // The sync comes before the rename, so the final name is not given to data still waiting to
  // reach the disk.
  bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, description) && ::fsync(fd) == 0;
  int saved = errno;
  // close stands first in the expression so that the descriptor is released even when an earlier
  // step failed.
  ok = (::close(fd) == 0) && ok;
  std::string target = folder_ + "/" + file;
  if (ok && ::rename(temporary.c_str(), target.c_str()) == 0) return true;
  // Here ok is still true only when the rename failed, so its errno replaces the saved one.
  if (ok) saved = errno;
  ::unlink(temporary.c_str());
  *error = "cannot store data source '" + name + "': " + std::strerror(saved);
  return false;
}

std::vector<DataSourceInfo> DataSourceStore::list(std::string* error) const {
  std::vector<DataSourceInfo> found;
  DIR* dir = ::opendir(folder_.c_str());
  if (dir == nullptr) {
    if (errno != ENOENT && error != nullptr)
      *error = "cannot list the data-source folder " + folder_ + ": " + std::strerror(errno);
    return found;
  }
  while (dirent* entry = ::readdir(dir)) {
    DataSourceInfo info;
    // Entries that do not decode are skipped silently, so foreign files in the folder do not break
    // the listing.
    if (entry->d_name[0] != '.' && parseFileName(entry->d_name, &info)) found.push_back(info);
  }
  ::closedir(dir);
  sortListing(&found);
  return found;
}

bool DataSourceStore::read(const std::string& name, const std::string& kind, DataSourceInfo* found,
                           std::string* description, std::string* error) const {
  std::string file = fileFor(name, kind, error);
  if (file.empty()) return false;
  if (!folderIsPrivate(folder_, error)) return false;
  std::string path = folder_ + "/" + file;
  // Without O_NONBLOCK a FIFO put in the file's place would hold the open until
  // someone writes to it; the type check below then refuses it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    *error = errno == ENOENT
                 ? "no data source named '" + name + "'"
                 : "cannot read data source '" + name + "' (" + path + "): " + std::strerror(errno);
    return false;
  }
  struct stat info;
  // Checks the open descriptor rather than the path, so the file tested is the very one read
  // below.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    *error = "cannot read data source '" + name + "' (" + path + "): not a regular file";
    return false;
  }
  std::string bytes;
  char chunk[4096];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int saved = errno;
      ::close(fd);
      *error = "cannot read data source '" + name + "' (" + path + "): " + std::strerror(saved);
      return false;
    }
    if (n == 0) break;
    bytes.append(chunk, static_cast<size_t>(n));
    // Tested after every chunk, so an endless file cannot fill memory; exactly 65536 bytes still
    // pass.
    if (bytes.size() > maxDescription) {
      ::close(fd);
      *error = "data source '" + name + "' is damaged: its file is too large";
      return false;
    }
  }
  ::close(fd);
  // Tells the caller which kind was picked when none was asked for.
  if (found != nullptr) parseFileName(file, found);
  *description = bytes;
  return true;
}
#endif

bool DataSourceStore::readForOpener(const std::string& name, DataSourceInfo* found,
                                    std::string* description, std::string* error) const {
  // Padding follows read's size check, so an opener may get up to 65536 + 8 = 65544 bytes.
  if (!read(name, std::string(), found, description, error)) return false;
  description->append(openerPadding, '\0');
  return true;
}

}  // namespace pghost
