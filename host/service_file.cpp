// Reading connection service files.
#include "host/service_file.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace pghost {

namespace {

// Looks a service up by name, first in the user's file and then in the system's, and works out the
// default password file. serviceKeys picks the paths from environment variables, fromFile loads a
// file whole, and serviceSection parses its text. Their shared result code steers the search: only
// 0 leads on to the second file, while -1 ends it.
constexpr char systemServiceFolder[] = "/etc/postgresql-common";

// An unset variable and an empty one both give "", so callers need only test for empty.
std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string trimmed(const std::string& text) {
  size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(start, end - start + 1);
}

// 1 found, 0 not there, -1 unreadable; a missing file is "not there".
int fromFile(const std::string& path, const std::string& name, KeyList* out, std::string* error) {
  if (path.empty()) return 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return 0;
  std::ostringstream text;
  text << in.rdbuf();
  return serviceSection(text.str(), path, name, out, error);
}

}  // namespace

int serviceSection(const std::string& text, const std::string& file, const std::string& name,
                   KeyList* out, std::string* error) {
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  bool inside = false, found = false;
  while (std::getline(lines, line)) {
    ++number;
    line = trimmed(line);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // Only the first section of that name counts; what follows it is not even checked for
      // errors.
      if (found) break;  // the section has ended
      inside = line.back() == ']' && line.substr(1, line.size() - 2) == name;
      found = inside;
      continue;
    }
    if (!inside) continue;
    size_t equals = line.find('=');
    // The split is at the first equals sign, and blanks beside it stay: "port = 5432" gives the
    // key "port " with its blank.
    const std::string key = equals == std::string::npos ? line : line.substr(0, equals);
    if (key == "service") {
      *error = "nested service entries are not supported in service file \"" + file + "\", line " +
               std::to_string(number);
      return -1;
    }
    if (equals == std::string::npos || findConnectionKeyword(key) == nullptr) {
      *error = "syntax error in service file \"" + file + "\", line " + std::to_string(number);
      return -1;
    }
    // The first value of a key in the section is the one that counts.
    if (findKey(*out, key) == nullptr) out->emplace_back(key, line.substr(equals + 1));
  }
  return found ? 1 : 0;
}

bool serviceKeys(const std::string& name, KeyList* out, std::string* error) {
  // serviceSection keeps a key already in *out over the file's, so a leftover one would win.
  out->clear();
  std::string user = variable("PGSERVICEFILE");
  if (user.empty() && !variable("HOME").empty()) user = variable("HOME") + "/.pg_service.conf";
  int found = fromFile(user, name, out, error);
  if (found == 0) {
    std::string folder = variable("PGSYSCONFDIR");
    if (folder.empty()) folder = systemServiceFolder;
    found = fromFile(folder + "/pg_service.conf", name, out, error);
  }
  if (found == 0) *error = "definition of service \"" + name + "\" not found";
  // A bad third line leaves the first two keys in *out; the caller must not see half a section.
  if (found != 1) out->clear();
  return found == 1;
}

std::string defaultPasswordFile() {
#if defined(_WIN32)
  std::string folder = variable("APPDATA");
  return folder.empty() ? "" : folder + "\\postgresql\\pgpass.conf";
#else
  std::string home = variable("HOME");
  // Without this test an empty HOME would give "/.pgpass", a path at the root.
  return home.empty() ? "" : home + "/.pgpass";
#endif
}

}  // namespace pghost
