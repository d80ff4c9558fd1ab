// Describe commands read from their names and arguments.
#include "shell/describe_request.h"

namespace pgshell {

namespace {
struct Family {
  const char* stem;         // the letters after the backslash
  const char* kindLetters;  // letters that may follow the stem (\dti), "" for none
  bool modifiers;           // S and + may follow
  bool system = true;       // S among them (the text search lists take + alone)
};

// Longest stems first, so \dn is not read as \d with the letter n.
const Family families[] = {
    {"dconfig", "", true},
    {"drds", "", true},
    {"da", "", true},
    {"dO", "", true},
    {"dew", "", true},
    {"des", "", true},
    {"deu", "", true},
    {"det", "", true},
    {"dFd", "", true, false},
    {"dFp", "", true, false},
    {"dFt", "", true, false},
    {"dF", "", true, false},
    {"dP", "tin", true, false},
    {"dX", "", true},
    {"dAc", "", true},
    {"dAf", "", true},
    {"dAo", "", true},
    {"dAp", "", true},
    {"ddp", "", true},
    {"dRp", "", true},
    {"dRs", "", true},
    {"dn", "", true},
    {"df", "anptw", true},
    {"dT", "", true},
    {"dD", "", true},
    {"db", "", true},
    {"du", "", true},
    {"dg", "", true},
    {"dx", "", true},
    {"dp", "", true},
    {"do", "", true},
    {"dd", "", true},
    {"dc", "", true},
    {"dC", "", true},
    {"dy", "", true},
    {"dl", "", true},
    {"dL", "", true},
    {"dA", "", true},
    {"sf", "", true},
    {"sv", "", true},
    {"d", "tivmsE", true},
    {"l", "", true},
    {"z", "", true},
};
}  // namespace

std::vector<std::string> patternArguments(std::string_view args) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < args.size()) {
    while (i < args.size() && (args[i] == ' ' || args[i] == '\t' || args[i] == '\n')) ++i;
    if (i >= args.size()) break;
    std::string word;
    char quote = 0;
    for (; i < args.size(); ++i) {
      const char c = args[i];
      if (quote == 0 && (c == ' ' || c == '\t' || c == '\n')) break;
      if (quote == '\'') {
        if (c == '\'' && i + 1 < args.size() && args[i + 1] == '\'') {
          word += '\'';
          ++i;
        } else if (c == '\'') {
          quote = 0;
        } else {
          word += c;
        }
        continue;
      }
      if (quote == '"') {
        word += c;
        if (c == '"') quote = 0;
        continue;
      }
      if (c == '\'') {
        quote = '\'';
      } else {
        if (c == '"') quote = '"';
        word += c;
      }
    }
    out.push_back(std::move(word));
  }
  return out;
}

std::optional<DescribeRequest> describeRequestOf(const std::string& command,
                                                 const std::string& name, std::string_view args) {
  if (name.size() < 2 || name[0] != '\\') return std::nullopt;
  const std::string_view letters = std::string_view(name).substr(1);
  for (const Family& family : families) {
    const std::string_view stem = family.stem;
    if (letters.substr(0, stem.size()) != stem) continue;
    DescribeRequest request;
    request.command = command;
    request.letters = std::string(stem);
    bool fits = true;
    for (char c : letters.substr(stem.size())) {
      if (family.modifiers && family.system && c == 'S') {
        request.system = true;
      } else if (family.modifiers && c == '+') {
        request.verbose = true;
      } else if (std::string_view(family.kindLetters).find(c) != std::string_view::npos) {
        request.letters += c;
      } else {
        fits = false;
        break;
      }
    }
    if (!fits) continue;
    request.patterns = patternArguments(args);
    // Each command takes one pattern (\sf and \sv the whole line, \df and \do
    // argument types after it, \drds a database); psql warns of the rest.
    if (stem != "sf" && stem != "sv" && stem != "df" && stem != "do" && stem != "drds" &&
        stem != "dAc" && stem != "dAf" && stem != "dAo" && stem != "dAp") {
      for (size_t i = 1; i < request.patterns.size(); ++i)
        request.warnings.push_back(std::string(name) + ": extra argument \"" + request.patterns[i] +
                                   "\" ignored");
      if (request.patterns.size() > 1) request.patterns.resize(1);
    }
    return request;
  }
  return std::nullopt;
}

}  // namespace pgshell
