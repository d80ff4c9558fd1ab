// pggate's config file: read it, turn its lines into options, and let the command line win.
#include "gateway/config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

namespace pggate {
namespace {

// A config file is a few lines; anything near this size is not one.
constexpr std::size_t maxConfigBytes = 1 << 20;

std::string trimmed(const std::string& s) {
  // Carriage returns count as blanks, so lines ending in CRLF read the same as lines ending in LF.
  const std::size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const std::size_t last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

// Opened without blocking (a FIFO would hold the accept loop for good on a
// reload) and taken only when it is a regular file.
bool readWholeFile(const std::string& path, std::string& text, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    error = "cannot read the config file " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  // The check is made on the open descriptor, so it covers the very file that is read even if the
  // path changes meanwhile.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    error = "the config file " + path + " is not a regular file";
    return false;
  }
  std::string s;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The text is built before the close, which could overwrite errno.
      error = "cannot read the config file " + path + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    s.append(buffer, static_cast<std::size_t>(n));
    // Testing after each read bounds memory to one buffer past the limit; a file of exactly
    // 1048576 bytes still passes.
    if (s.size() > maxConfigBytes) {
      ::close(fd);
      error = "the config file " + path + " is larger than 1 MB";
      return false;
    }
  }
  ::close(fd);
  text.swap(s);
  return true;
}

}  // namespace

// Appends to args, which may already hold entries; on failure the arguments from earlier lines
// stay in it.
bool configFileArguments(const std::string& text, std::vector<std::string>& args,
                         std::string& error) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string content = trimmed(line);
    // A # starts a comment only at the front of a line; further on it belongs to the value.
    if (content.empty() || content[0] == '#') continue;
    // The first = splits the line, so a value may hold more of them: `a = b=c` gives name a and
    // value b=c.
    const std::size_t eq = content.find('=');
    const std::string where = "line " + std::to_string(number) + ": ";
    if (eq == std::string::npos) {
      error = where + "expected `name = value`, got: " + content;
      return false;
    }
    const std::string name = trimmed(content.substr(0, eq));
    std::string value = trimmed(content.substr(eq + 1));
    // The size test keeps a lone quote from counting as both ends. Blanks inside the quotes
    // survive, since trimming came first, and nothing inside is unescaped.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    // A file cannot name another config file, so loading never nests.
    if (name == "config" || !isGatewaySetting(name)) {
      error = where + "unknown setting: " + name;
      return false;
    }
    if (isGatewayFlag(name)) {
      // A flag that is on becomes a bare --name; one that is off adds no argument and so leaves
      // the default in place.
      if (value == "on" || value == "true" || value == "yes" || value == "1") {
        args.push_back("--" + name);
      } else if (!(value == "off" || value == "false" || value == "no" || value == "0")) {
        error = where + name + " wants on or off, got: " + value;
        return false;
      }
      continue;
    }
    args.push_back("--" + name + "=" + value);
  }
  return true;
}

bool loadGatewayOptions(int argc, const char* const* argv, GatewayOptions& out,
                        std::string& error) {
  // A first pass finds --config (and answers --help or a bad option at once).
  GatewayOptions first;
  std::string firstError;
  const bool parsed = parseGatewayOptions(argc, argv, first, firstError);
  if (first.help) {
    out = first;
    return true;
  }
  // With a config path found, the first pass's error is set aside: the same arguments are parsed
  // again below, after the file's.
  if (first.configPath.empty()) {
    if (!parsed) error = firstError;
    else out = first;
    return parsed;
  }
  std::string text;
  if (!readWholeFile(first.configPath, text, error)) return false;
  // Slot 0 holds the program name, as in argv. The file's arguments come next and the command
  // line's last, the order that lets the command line win.
  std::vector<std::string> args = {argc > 0 ? argv[0] : "pggate"};
  if (!configFileArguments(text, args, error)) {
    error = first.configPath + " " + error;
    return false;
  }
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  // The pointers lead into the strings of args, so they are gathered only once args has stopped
  // growing.
  std::vector<const char*> pointers;
  for (const std::string& a : args) pointers.push_back(a.c_str());
  GatewayOptions merged;
  if (!parseGatewayOptions(static_cast<int>(pointers.size()), pointers.data(), merged, error)) {
    return false;
  }
  // Assigned only after a full parse, so a failed reload leaves the caller's options as they were.
  out = merged;
  return true;
}

}  // namespace pggate
