// Backquoted commands in meta-command arguments.
#include "shell/backquotes.h"

#include <cctype>
#include <cstdio>

#if defined(_WIN32)
#define popen _popen
#define pclose _pclose
#endif

namespace pgshell {

namespace {
bool isNameByte(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return std::isalnum(u) || c == '_' || u >= 0x80;
}

// A value as one word for the shell: in single quotes, each quote closed,
// escaped and reopened.
std::string shellQuoted(const std::string& value) {
  std::string out = "'";
  for (char c : value) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Bytes as a quoted run of the arguments' syntax: quotes doubled, backslashes
// escaped, so the splitter gives them back unchanged.
std::string quotedRun(const std::string& bytes) {
  std::string out = "'";
  for (char c : bytes) {
    if (c == '\'') out += '\'';
    if (c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

// The command inside the backquotes with :NAME and :'NAME' filled in; a name
// not set stays as written.
std::string commandWithVariables(std::string_view text, const Variables& variables) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != ':' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    const bool quoted = text[i + 1] == '\'';
    if (quoted) {
      const size_t close = text.find('\'', i + 2);
      if (close != std::string_view::npos) {
        auto found = variables.find(std::string(text.substr(i + 2, close - i - 2)));
        if (found != variables.end()) {
          out += shellQuoted(found->second);
          i = close;
          continue;
        }
      }
    } else if (isNameByte(text[i + 1])) {
      size_t end = i + 1;
      while (end < text.size() && isNameByte(text[end])) ++end;
      auto found = variables.find(std::string(text.substr(i + 1, end - i - 1)));
      if (found != variables.end()) {
        out += found->second;
        i = end - 1;
        continue;
      }
    }
    out += ':';
  }
  return out;
}

// Where the quoted run opened at `open` ends (the byte after it), or npos.
size_t pastQuoted(std::string_view text, size_t open) {
  const char quote = text[open];
  for (size_t i = open + 1; i < text.size(); ++i) {
    if (quote == '\'' && text[i] == '\\') {
      ++i;  // an escaped byte, a quote too
    } else if (text[i] == quote) {
      if (quote == '\'' && i + 1 < text.size() && text[i + 1] == '\'') {
        ++i;  // a doubled quote
        continue;
      }
      return i + 1;
    }
  }
  return std::string_view::npos;
}
}  // namespace

bool hasBackquotes(std::string_view arguments) {
  for (size_t i = 0; i < arguments.size();) {
    const char c = arguments[i];
    if (c == '`') return true;
    if (c == '\'' || c == '"') {
      i = pastQuoted(arguments, i);
      if (i == std::string_view::npos) return true;  // unterminated: expandBackquotes says so
      continue;
    }
    ++i;
  }
  return false;
}

BackquoteResult expandBackquotes(std::string_view arguments, const Variables& variables,
                                 const CommandOutput& run) {
  BackquoteResult result;
  size_t i = 0;
  while (i < arguments.size()) {
    const char c = arguments[i];
    if (c == '\'' || c == '"') {
      const size_t end = pastQuoted(arguments, i);
      if (end == std::string_view::npos) {
        result.error = "unterminated quoted string";
        return result;
      }
      result.text.append(arguments.substr(i, end - i));
      i = end;
      continue;
    }
    if (c != '`') {
      result.text += c;
      ++i;
      continue;
    }
    const size_t close = arguments.find('`', i + 1);
    if (close == std::string_view::npos) {
      result.error = "unterminated quoted string";
      return result;
    }
    std::string output =
        run(commandWithVariables(arguments.substr(i + 1, close - i - 1), variables));
    if (!output.empty() && output.back() == '\n') output.pop_back();
    result.text += quotedRun(output);
    i = close + 1;
  }
  return result;
}

std::string shellCommandOutput(const std::string& command) {
  std::fflush(stdout);
  std::fflush(stderr);
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  std::string output;
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, n);
  ::pclose(pipe);
  return output;
}

}  // namespace pgshell
