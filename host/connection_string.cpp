// Connection strings for the API's programs: the sql layer's reading.
#include "host/pghost.h"
#include "sql/connection_string.h"

namespace pghost {

bool isConnectionString(const std::string& text) { return pgsql::isConnectionString(text); }

ConnectionKeys parseConnectionString(const std::string& text) {
  pgsql::ParsedConnection parsed = pgsql::parseConnectionString(text);
  return ConnectionKeys{std::move(parsed.keys), std::move(parsed.error)};
}

}  // namespace pghost
