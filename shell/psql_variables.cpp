// psql's own variables and the values each takes.
#include "shell/psql_variables.h"

#include <cctype>
#include <charconv>
#include <vector>

#include "shell/conditional.h"
#include "shell/prompt.h"
#include "shell/text_util.h"

namespace pgshell {

namespace {
// Keeps a table of built-in variables, each with a kind, a start value, a value after unsetting
// and the words it takes, and judges assignments by it. assignVariable() finds the row by name,
// picks the test by its kind and returns the value to keep or an error text; valueAfterUnset()
// reads the row's fallback. Neither changes the variable map, so storing the result is left to the
// caller, while setStartValues() and setConnectionVariables() write to the map directly. A name
// without a row takes any value and has no fallback.
enum class Kind {
  Boolean,         // psql's boolean words; empty reads as on
  WordsOrBoolean,  // one of the words or a boolean; empty reads as on
  Words,           // one of the words, in any letter case
  Integer,         // a whole number
  EndOfFile,       // IGNOREEOF: a number, anything else counts as 10
};

struct Setting {
  const char* name;
  Kind kind;
  const char* start;  // the value before anything sets it
  const char* unset;  // what \unset leaves
  std::vector<const char*> words;
};

// The table is built on the first call and shared afterwards, so the pointers settingNamed() hands
// out stay valid between calls.
const std::vector<Setting>& settings() {
  static const std::vector<Setting> table = {
      {"AUTOCOMMIT", Kind::Boolean, "on", "off", {}},
      {"COMP_KEYWORD_CASE",
       Kind::Words,
       "preserve-upper",
       "preserve-upper",
       {"lower", "upper", "preserve-lower", "preserve-upper"}},
      {"ECHO", Kind::Words, "none", "none", {"none", "errors", "queries", "all"}},
      {"ECHO_HIDDEN", Kind::WordsOrBoolean, "off", "off", {"on", "off", "noexec"}},
      {"FETCH_COUNT", Kind::Integer, "0", "0", {}},
      {"HIDE_TABLEAM", Kind::Boolean, "off", "off", {}},
      {"HIDE_TOAST_COMPRESSION", Kind::Boolean, "off", "off", {}},
      {"HISTCONTROL",
       Kind::Words,
       "none",
       "none",
       {"none", "ignorespace", "ignoredups", "ignoreboth"}},
      {"HISTSIZE", Kind::Integer, "500", "500", {}},
      {"IGNOREEOF", Kind::EndOfFile, "0", "0", {}},
      {"ON_ERROR_ROLLBACK", Kind::WordsOrBoolean, "off", "off", {"on", "off", "interactive"}},
      {"ON_ERROR_STOP", Kind::Boolean, "off", "off", {}},
      {"QUIET", Kind::Boolean, "off", "off", {}},
      {"SHOW_ALL_RESULTS", Kind::Boolean, "on", "off", {}},
      {"SHOW_CONTEXT", Kind::Words, "errors", "errors", {"never", "errors", "always"}},
      {"SINGLELINE", Kind::Boolean, "off", "off", {}},
      {"SINGLESTEP", Kind::Boolean, "off", "off", {}},
      {"VERBOSITY", Kind::Words, "default", "default", {"default", "verbose", "terse", "sqlstate"}},
  };
  return table;
}

// Letter case counts here: "echo" does not find ECHO and is treated as an ordinary variable.
const Setting* settingNamed(const std::string& name) {
  for (const Setting& setting : settings())
    if (name == setting.name) return &setting;
  return nullptr;
}

// from_chars must consume the whole text and the number must fit an int: "-5" passes, while "+5",
// " 5", "5x" and "99999999999" fail.
bool isWholeNumber(const std::string& text) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto read = std::from_chars(text.data(), end, value);
  return !text.empty() && read.ec == std::errc() && read.ptr == end;
}

bool isOneOf(const Setting& setting, const std::string& value) {
  for (const char* word : setting.words)
    if (equalsNoCase(value, word)) return true;
  return false;
}

std::string wordsError(const Setting& setting, const std::string& value) {
  std::string text =
      "unrecognized value \"" + value + "\" for \"" + setting.name + "\"\nAvailable values are: ";
  for (size_t i = 0; i < setting.words.size(); ++i) {
    if (i > 0) text += ", ";
    text += setting.words[i];
  }
  return text + ".";
}
}  // namespace

void setStartValues(Variables& variables) {
  // These values bypass assignVariable(), so each start value in the table must already suit its
  // kind.
  for (const Setting& setting : settings()) variables[setting.name] = setting.start;
  variables["LAST_ERROR_MESSAGE"] = "";
  variables["LAST_ERROR_SQLSTATE"] = "00000";
  variables["PROMPT1"] = defaultPrompt;
  variables["PROMPT2"] = defaultPrompt;
  variables["PROMPT3"] = ">> ";
}

void setConnectionVariables(Variables& variables, const ConnectionFacts& facts) {
  const std::pair<const char*, const std::string*> named[] = {
      {"DBNAME", &facts.database},
      {"HOST", &facts.host},
      {"PORT", &facts.port},
      {"USER", &facts.user},
      {"ENCODING", &facts.encoding},
      {"SERVER_VERSION_NAME", &facts.serverVersionName},
      {"SERVER_VERSION_NUM", &facts.serverVersionNum},
      // pgshell speaks for the release of the server it reached.
      {"VERSION", &facts.versionText},
      {"VERSION_NAME", &facts.serverVersionName},
      {"VERSION_NUM", &facts.serverVersionNum},
  };
  for (const auto& [name, value] : named)
    if (!value->empty()) variables[name] = *value;
}

VariableAssignment assignVariable(const std::string& name, const std::string& value) {
  const Setting* setting = settingNamed(name);
  if (setting == nullptr) return {value, ""};
  switch (setting->kind) {
    case Kind::Boolean:
      if (value.empty()) return {"on", ""};
      if (readBoolean(value)) return {value, ""};
      return {"", notBooleanText(value, name)};
    case Kind::WordsOrBoolean:
      if (value.empty()) return {"on", ""};
      if (isOneOf(*setting, value) || readBoolean(value)) return {value, ""};
      return {"", wordsError(*setting, value)};
    case Kind::Words:
      // The value is kept in the letter case it was typed in: "ALL" for ECHO stays "ALL". An empty
      // value matches no word and is refused, unlike in the two kinds above.
      if (isOneOf(*setting, value)) return {value, ""};
      return {"", wordsError(*setting, value)};
    case Kind::Integer:
      if (isWholeNumber(value)) return {value, ""};
      return {"", "invalid value \"" + value + "\" for \"" + name + "\": integer expected"};
    case Kind::EndOfFile:
      // This kind gives no error: "3" stays "3", while "abc" and an empty value become "10".
      return {isWholeNumber(value) ? value : "10", ""};
  }
  return {value, ""};
}

std::optional<std::string> valueAfterUnset(const std::string& name) {
  if (const Setting* setting = settingNamed(name)) return std::string(setting->unset);
  return std::nullopt;
}

bool isVariableName(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    // isalnum() is undefined for a negative char other than EOF, and the 0x80 test needs the
    // unsigned value. Letters in multi-byte UTF-8 pass byte by byte.
    const unsigned char u = static_cast<unsigned char>(c);
    if (!(std::isalnum(u) || c == '_' || u >= 0x80)) return false;
  }
  return true;
}

}  // namespace pgshell
