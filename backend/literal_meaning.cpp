// The host's word on literal meanings, both ways.
#include "backend/literal_meaning.h"

#include "binding/host_routines.h"

namespace plugin {

pgsql::StringLiterals requestedStringLiterals(HostObject instance) {
  return ZOLTGetDBStringLiterals(instance) == hostLiteralsStandard
             ? pgsql::StringLiterals::standard
             : pgsql::StringLiterals::backslash;
}

void tellStringLiterals(const BackendConn* conn) {
  ZOLTSetDBStringLiterals(conn->literals.now == pgsql::StringLiterals::standard
                              ? hostLiteralsStandard
                              : hostLiteralsBackslash);
}

const char* ownLiteralQuote(const BackendConn* conn) {
  return conn != nullptr && conn->literals.now == pgsql::StringLiterals::standard ? "E'" : "'";
}

}  // namespace plugin
