// The fixed catalog queries behind the table list, index list and field schema.
#pragma once
#include <cstddef>
#include <string>

namespace plugin {

// Ordinary tables whose names begin neither with pg_ nor with xinv/xinx and a digit.
extern const char tableListQuery[];

// Every index owned by the owner of the named table. The name (n bytes, zero
// bytes included) is escaped into one string literal opened by `quote`
// (ownLiteralQuote of the connection).
std::string indexListQuery(const char* table, size_t n, const char* quote = "'");

// Six columns per attribute of the named table: attname, atttypid, false,
// attnotnull, attlen, atttypmod. The name is taken up to its first zero byte,
// at most fieldSchemaNameLimit bytes, lowered in A-Z only, and escaped into a
// literal opened by `quote`.
std::string fieldSchemaQuery(const char* table, const char* quote = "'");

constexpr size_t fieldSchemaNameLimit = 255;

}  // namespace plugin
