// Names of the host field type codes as \insert takes them and \dT shows them.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pgshell {

// The code for a type name (letter case ignored), or none for an unknown name.
std::optional<int32_t> fieldTypeForName(std::string_view name);
// The main name of a code ("integer" for 3), or the code in decimal when it has none.
std::string fieldTypeName(int32_t code);
// The main names in code order, for messages and completion.
std::vector<std::string> fieldTypeNames();

}  // namespace pgshell
