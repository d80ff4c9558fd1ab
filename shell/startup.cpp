// Finding the start-up file.
#include "shell/startup.h"

namespace pgshell {

std::optional<std::string> startupFile(
    const std::function<std::optional<std::string>(const char*)>& environment,
    const std::function<bool(const std::string&)>& exists,
    const std::function<bool(const std::string&)>& anyNamed,
    const std::function<std::string()>& version) {
  const std::string home = environment("HOME").value_or("");
  if (std::optional<std::string> named = environment("PSQLRC"); named && !named->empty()) {
    std::string path = *named;
    if (path.rfind("~/", 0) == 0 && !home.empty()) path = home + path.substr(1);
    if (exists(path)) return path;
    return std::nullopt;
  }
  if (home.empty()) return std::nullopt;
  const std::string base = home + "/.psqlrc";
  if (anyNamed(base + "-")) {
    const std::string release = version();
    const std::string minor = release.substr(0, release.find_first_not_of("0123456789."));
    const std::string major = minor.substr(0, minor.find('.'));
    for (const std::string& suffix : {minor, major}) {
      if (!suffix.empty() && exists(base + "-" + suffix)) return base + "-" + suffix;
    }
  }
  if (exists(base)) return base;
  return std::nullopt;
}

}  // namespace pgshell
