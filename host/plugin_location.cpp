// Where the runtime finds the plugin when the program names none: beside the
// runtime itself, as the install lays them out, so a build path is never
// baked in and an installed tree works wherever its prefix is.
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "host/pghost.h"

// Set by the build from the install layout: the plugin seen from the library
// folder (where libpghost.so lies) and from the program folder (where a
// program with pghost linked in lies), and the absolute install location.
#ifndef PGHOST_PLUGIN_FROM_LIBDIR
#define PGHOST_PLUGIN_FROM_LIBDIR "pgplugin/libpgplugin.so"
#endif
#ifndef PGHOST_PLUGIN_FROM_BINDIR
#define PGHOST_PLUGIN_FROM_BINDIR "../lib/pgplugin/libpgplugin.so"
#endif
#ifndef PGHOST_PLUGIN_INSTALLED
#define PGHOST_PLUGIN_INSTALLED "/usr/local/lib/pgplugin/libpgplugin.so"
#endif

namespace pghost {

namespace {

#if !defined(_WIN32)
bool isFile(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == S_IFREG;
}
#endif

// The folder of the module (shared library or program) this code is part of,
// with its trailing separator; empty when it cannot be told.
std::string ownFolder() {
#if defined(_WIN32)
  HMODULE module = nullptr;
  char path[MAX_PATH];
  if (!::GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCSTR>(&ownFolder), &module))
    return std::string();
  DWORD n = ::GetModuleFileNameA(module, path, sizeof path);
  if (n == 0 || n == sizeof path) return std::string();
  std::string file(path, n);
  size_t cut = file.find_last_of("\\/");
#else
  Dl_info info{};
  std::string file;
  char resolved[PATH_MAX];
  if (::dladdr(reinterpret_cast<void*>(&ownFolder), &info) != 0 && info.dli_fname != nullptr &&
      ::realpath(info.dli_fname, resolved) != nullptr) {
    file = resolved;
  } else {
    // The main program's name may come back bare; the kernel knows its path.
    ssize_t n = ::readlink("/proc/self/exe", resolved, sizeof resolved - 1);
    if (n <= 0) return std::string();
    file.assign(resolved, static_cast<size_t>(n));
  }
  size_t cut = file.rfind('/');
#endif
  return cut == std::string::npos ? std::string() : file.substr(0, cut + 1);
}

}  // namespace

std::string Runtime::defaultPluginPath() {
  const char* path = std::getenv("PGPLUGIN_PATH");
  if (path != nullptr && path[0] != 0) return path;
  std::string folder = ownFolder();
#if defined(_WIN32)
  return folder + "pgplugin.dll";
#else
  for (const char* relative : {PGHOST_PLUGIN_FROM_LIBDIR, PGHOST_PLUGIN_FROM_BINDIR}) {
    std::string candidate = folder + relative;
    if (!folder.empty() && isFile(candidate)) return candidate;
  }
  return PGHOST_PLUGIN_INSTALLED;
#endif
}

}  // namespace pghost
