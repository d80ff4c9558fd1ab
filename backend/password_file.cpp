// Reading the password file and finding a connection's line in it.
#include "backend/password_file.h"

#include <sys/stat.h>

#include <cstdio>
#include <vector>

namespace plugin {

namespace {

// Finds a connection's password in a text of colon-separated lines. passwordFromFile vets the
// path, loads the text and passes it to findPassword, which splits one line at a time and stops at
// the first match. Nothing is cached, so each call reads the file afresh.
constexpr char socketFolderHost[] = "/var/run/postgresql";
constexpr long maxFileBytes = 1 << 20;  // a password file is a few lines

// The five fields of one line, unescaped; false when it has fewer.
bool splitLine(const std::string& line, std::vector<std::string>* fields) {
  // One empty field to start with clears what the previous line left in the reused vector and
  // makes back() valid.
  fields->assign(1, std::string());
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    // A backslash that ends the line has nothing to escape and is kept as a plain character.
    if (c == '\\' && i + 1 < line.size()) {
      fields->back() += line[++i];
    } else if (c == ':' && fields->size() < 5) {
      // Only the first four bare colons separate: h:1:d:u:a:b gives the password a:b.
      fields->emplace_back();
    } else {
      fields->back() += c;
    }
  }
  return fields->size() == 5;
}

bool fieldMatches(const std::string& field, const std::string& value) {
  return field == "*" || field == value;
}

}  // namespace

bool findPassword(const std::string& text, const PasswordLookup& want, std::string* password) {
  // The default socket folder counts as localhost, as libpq has it.
  const std::string host = want.host == socketFolderHost ? "localhost" : want.host;
  size_t start = 0;
  std::vector<std::string> fields;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Without a final newline, end is text.size(), so start passes it and the loop ends.
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#' || !splitLine(line, &fields)) continue;
    if (fieldMatches(fields[0], host) && fieldMatches(fields[1], want.port) &&
        fieldMatches(fields[2], want.database) && fieldMatches(fields[3], want.user)) {
      *password = fields[4];
      return true;
    }
  }
  return false;
}

bool passwordFromFile(const std::string& path, const PasswordLookup& want, std::string* password,
                      std::string* warning) {
  warning->clear();
  struct stat info {};
  // A missing file is an ordinary case: false, with the warning left empty.
  if (path.empty() || stat(path.c_str(), &info) != 0) return false;
  if (!S_ISREG(info.st_mode)) {
    *warning = "WARNING: password file \"" + path + "\" is not a plain file";
    return false;
  }
#if !defined(_WIN32)
  // Mode 0640 leaves the group read bit set here and is refused; 0600 leaves zero.
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    *warning = "WARNING: password file \"" + path +
               "\" has group or world access; permissions should be u=rw (0600) or less";
    return false;
  }
#endif
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::string text;
  char buffer[4096];
  size_t n;
  // The size is tested before each append, so a file past the limit is searched only in its first
  // part.
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0 &&
         text.size() < static_cast<size_t>(maxFileBytes))
    text.append(buffer, n);
  std::fclose(file);
  bool found = findPassword(text, want, password);
  for (char& c : text) c = 0;  // the other lines' passwords do not linger
  return found;
}

}  // namespace plugin
