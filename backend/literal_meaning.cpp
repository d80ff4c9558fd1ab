// The host's word on literal meanings, both ways.
#include "backend/literal_meaning.h"

#include "binding/host_routines.h"

namespace plugin {

// Carries the meaning of plain string literals between host and connection: the one asked for at
// connect, the one reported back, and the quote that fits it. An unset or unreadable setting
// counts as backslash.
pgsql::StringLiterals requestedStringLiterals(const ConnectionSettings& settings) {
  pgsql::StringLiterals meaning = pgsql::StringLiterals::backslash;
  const std::string* word = settings.find("string_literals");
  if (word != nullptr && !pgsql::parseStringLiterals(*word, &meaning))
    meaning = pgsql::StringLiterals::backslash;
  return meaning;
}

void tellStringLiterals(const BackendConn* conn) {
  ZOLTSetDBStringLiterals(conn->literals.now == pgsql::StringLiterals::standard
                              ? hostLiteralsStandard
                              : hostLiteralsBackslash);
}

// Without a connection the answer is the plain quote, as under backslash.
const char* ownLiteralQuote(const BackendConn* conn) {
  return conn != nullptr && conn->literals.now == pgsql::StringLiterals::standard ? "E'" : "'";
}

}  // namespace plugin
