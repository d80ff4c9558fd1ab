// The fixed catalog queries behind the table list, index list and field schema.
#pragma once
#include <cstddef>
#include <string>

namespace plugin {

// Ordinary tables whose names begin neither with pg_ nor with xinv/xinx and a digit.
extern const char tableListQuery[];

// Every index owned by the owner of the named table. The name (n bytes, zero
// bytes included) is escaped into one string literal.
std::string indexListQuery(const char* table, size_t n);

// Six columns per attribute of the named table: attname, atttypid, false,
// attnotnull, attlen, atttypmod. The name is taken up to its first zero byte,
// at most fieldSchemaNameLimit bytes, lowered in A-Z only, and escaped.
std::string fieldSchemaQuery(const char* table);

constexpr size_t fieldSchemaNameLimit = 255;

}  // namespace plugin
