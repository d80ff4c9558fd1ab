// The table of type names for the host field type codes.
#include "shell/field_types.h"

#include "shell/text_util.h"

namespace pgshell {

namespace {
struct TypeName {
  const char* name;
  int32_t code;
  bool main;   // the name shown for the code; the others are accepted spellings
};

// The aliases are the names the engine's own type list uses (\dT), so what
// \dT shows can be typed back.
const TypeName typeNames[] = {
    {"smallint", 2, true},  {"integer", 3, true},    {"char", 4, true},
    {"text", 5, true},      {"float", 6, true},      {"double", 7, true},
    {"date", 8, true},      {"time", 9, true},       {"timestamp", 10, true},
    {"money", 11, true},    {"boolean", 12, true},   {"numeric", 13, true},
    {"binary", 14, true},   {"other", 255, true},    {"varchar", 5, false},
    {"float4", 6, false},   {"float8", 7, false},
};
}  // namespace

std::optional<int32_t> fieldTypeForName(std::string_view name) {
  for (const TypeName& entry : typeNames) {
    if (equalsNoCase(name, entry.name)) return entry.code;
  }
  return std::nullopt;
}

std::string fieldTypeName(int32_t code) {
  for (const TypeName& entry : typeNames) {
    if (entry.main && entry.code == code) return entry.name;
  }
  return std::to_string(code);
}

std::vector<std::string> fieldTypeNames() {
  std::vector<std::string> names;
  for (const TypeName& entry : typeNames) {
    if (entry.main) names.push_back(entry.name);
  }
  return names;
}

}  // namespace pgshell
