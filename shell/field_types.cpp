// The table of type names for the host field type codes.
#include "shell/field_types.h"

#include <algorithm>

#include "types/field_type_table.h"
#include "shell/text_util.h"

namespace pgshell {

namespace {
struct TypeName {
  const char* name;
  int32_t code;
  bool main;  // the name shown for the code; the others are accepted spellings
};

// From the type table: each code's own name, and as an alias the name the
// engine's type list gives it (\dT) where that differs, so what \dT shows can
// be typed back. The main names in code order.
bool named(const char* name) { return name != nullptr; }

std::vector<TypeName> tableNames() {
  std::vector<TypeName> names;
#define PG_MAIN_NAME(Name, code, shellName, ...) \
  if (named(shellName)) names.push_back({shellName, code, true});
  PG_OFFERED_FIELD_TYPES(PG_MAIN_NAME)
  PG_OTHER_FIELD_TYPES(PG_MAIN_NAME)
#undef PG_MAIN_NAME
  std::stable_sort(names.begin(), names.end(),
                   [](const TypeName& a, const TypeName& b) { return a.code < b.code; });
#define PG_ALIAS(Name, code, shellName, listName) \
  if (std::string_view(listName) != shellName) names.push_back({listName, code, false});
  PG_OFFERED_FIELD_TYPES(PG_ALIAS)
#undef PG_ALIAS
  return names;
}

const std::vector<TypeName> typeNames = tableNames();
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
