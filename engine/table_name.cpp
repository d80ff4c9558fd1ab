// extractTableName: the table name of a select text, read by the lexer.
#include "engine/table_name.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "sql/select_table.h"

namespace plugin {

char* extractTableName(const HostString* select) {
  const int32_t n = stringLength(select);
  const char* t = stringText(select);
  if (n <= 0 || t == nullptr) return nullptr;
  const pgsql::SelectTable table = pgsql::selectTable(std::string_view(t, static_cast<size_t>(n)));
  if (!table.found) return nullptr;
  char* name = static_cast<char*>(std::malloc(table.name.size() + 1));
  if (name == nullptr) return nullptr;
  std::memcpy(name, table.name.data(), table.name.size());
  name[table.name.size()] = 0;
  return name;
}

}  // namespace plugin
