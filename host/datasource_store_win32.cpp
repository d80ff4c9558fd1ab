// Data-source files on Windows: the store under %APPDATA%, atomic replacement
// by MoveFileEx, listing with FindFirstFile, reading back in binary.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "host/datasource_store.h"

namespace pghost {

namespace {
// Keeps each data source as one file in a store folder. Adding one creates the folder chain,
// writes the description to a temporary file there and renames that over the target. Listing turns
// file names back into data sources, and reading opens one file by handle and checks it before
// taking its bytes. Failures come back as false or an empty list with a message, and the Windows
// error code is saved before a cleanup call could replace it.
constexpr size_t maxFileName = 255;

// The default argument is evaluated at each call, so it picks up the calling thread's last error
// at that moment.
std::string windowsError(DWORD code = ::GetLastError()) {
  return "Windows error " + std::to_string(code);
}

// Makes every missing folder of `path` (either slash separates). The folder
// lies in the user's profile, whose access list already keeps others out.
bool makeFolders(const std::string& path, std::string* error) {
  // Parents come before children: for "C:\a/b" the cuts fall at 2, 4 and 6, giving "C:" (skipped),
  // "C:\a" and the whole path. Starting at 1 keeps a leading slash from giving an empty part.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/' && path[i] != '\\') continue;
    std::string part = path.substr(0, i);
    if (part.size() == 2 && part[1] == ':') continue;  // a drive, "C:"
    if (!::CreateDirectoryA(part.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
      *error = "cannot create the data-source folder " + part + ": " + windowsError();
      return false;
    }
  }
  return true;
}

bool writeAll(HANDLE file, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD wrote = 0;
    // WriteFile counts in a DWORD, so the size is capped at 1 MiB before the cast; 2,500,000 bytes
    // go as 1,048,576 twice, then 402,848.
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 20));
    if (!::WriteFile(file, bytes.data() + done, chunk, &wrote, nullptr) || wrote == 0) return false;
    done += wrote;
  }
  return true;
}

}  // namespace

std::string DataSourceStore::defaultFolder() {
  const char* appData = std::getenv("APPDATA");
  // An empty APPDATA counts as unset, and the store then lies under the current directory.
  std::string base = appData != nullptr && appData[0] != 0 ? appData : ".";
  return base + "\\pgplugin\\datasources";
}

bool DataSourceStore::add(const std::string& name, const std::string& kind,
                          const std::string& description, std::string* error) const {
  std::string file = fileName(name, kind);
  if (file.size() > maxFileName) {
    *error = "the data-source name is too long to store";
    return false;
  }
  if (!makeFolders(folder_, error)) return false;
  // Written under a temporary name and moved over the old file, so a reader
  // never sees half a file.
  std::string temporary = folder_ + "/.new-" + std::to_string(::GetCurrentProcessId()) + "-" +
                          std::to_string(::GetTickCount());
  // CREATE_NEW fails if the temporary name is already taken, so another writer's file is not
  // overwritten.
  HANDLE handle = ::CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = "cannot write to the data-source folder " + folder_ + ": " + windowsError();
    return false;
  }
  // The contents are flushed before the rename, so the final name is not given to data still in
  // the cache.
  bool ok = writeAll(handle, description) && ::FlushFileBuffers(handle);
  DWORD saved = ::GetLastError();
  // CloseHandle stands first so that it runs even after a failed write; the file was opened
  // without sharing and must be closed before it can be moved.
  ok = ::CloseHandle(handle) && ok;
  std::string target = folder_ + "/" + file;
  if (ok && ::MoveFileExA(temporary.c_str(), target.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  // Taken only when the move itself failed, and before DeleteFileA can change the last error.
  if (ok) saved = ::GetLastError();
  ::DeleteFileA(temporary.c_str());
  *error = "cannot store data source '" + name + "': " + windowsError(saved);
  return false;
}

std::vector<DataSourceInfo> DataSourceStore::list(std::string* error) const {
  std::vector<DataSourceInfo> found;
  WIN32_FIND_DATAA entry;
  HANDLE search = ::FindFirstFileA((folder_ + "/*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) {
    DWORD code = ::GetLastError();
    // A store folder that does not exist yet is an empty list, not an error.
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND && error != nullptr)
      *error = "cannot list the data-source folder " + folder_ + ": " + windowsError(code);
    return found;
  }
  do {
    DataSourceInfo info;
    // The dot test drops "." and ".." as well as the ".new-" files of an add under way.
    if (entry.cFileName[0] != '.' && !(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
        parseFileName(entry.cFileName, &info))
      found.push_back(info);
  } while (::FindNextFileA(search, &entry));
  ::FindClose(search);
  sortListing(&found);
  return found;
}

bool DataSourceStore::read(const std::string& name, const std::string& kind, DataSourceInfo* found,
                           std::string* description, std::string* error) const {
  std::string file = fileFor(name, kind, error);
  if (file.empty()) return false;
  std::string path = folder_ + "/" + file;
  // A link is opened as itself, and then refused as not a plain file.
  HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD code = ::GetLastError();
    *error = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND
                 ? "no data source named '" + name + "'"
                 : "cannot read data source '" + name + "' (" + path + "): " + windowsError(code);
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info;
  // The checks ask the open handle, not the path, so they hold for the very file that is read
  // below.
  if (!::GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
      ::GetFileType(handle) != FILE_TYPE_DISK) {
    ::CloseHandle(handle);
    *error = "cannot read data source '" + name + "' (" + path + "): not a regular file";
    return false;
  }
  std::string bytes;
  char chunk[4096];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(handle, chunk, sizeof chunk, &got, nullptr)) {
      DWORD code = ::GetLastError();
      ::CloseHandle(handle);
      *error = "cannot read data source '" + name + "' (" + path + "): " + windowsError(code);
      return false;
    }
    // A successful read of zero bytes is the end of the file.
    if (got == 0) break;
    bytes.append(chunk, got);
    // Checked after each chunk, so memory use stays within one chunk of the limit whatever the
    // file's size.
    if (bytes.size() > maxDescription) {
      ::CloseHandle(handle);
      *error = "data source '" + name + "' is damaged: its file is too large";
      return false;
    }
  }
  ::CloseHandle(handle);
  if (found != nullptr) parseFileName(file, found);
  *description = bytes;
  return true;
}

}  // namespace pghost
