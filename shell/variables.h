// Variables set with \set and -v, and their interpolation into commands as
// psql users write them: :name as the value, :'name' as a quoted literal,
// :"name" as a quoted identifier. Pure: no runtime, no terminal.
#pragma once
#include <map>
#include <string>
#include <string_view>

#include "sql/lexer.h"

namespace pgshell {

using Variables = std::map<std::string, std::string>;

// `text` with each :name, :'name' and :"name" of a set variable replaced,
// outside quoted literals, quoted identifiers, dollar quotes and comments, and
// never in a '::' cast. A name that is not set stays as written.
// `plain` says how a plain '...' ends, as the connection reads it.
// With `asArguments` (a meta-command's arguments) each value goes in as one
// quoted run of the argument syntax, so that it is never read again: a value
// with blanks or quotes stays one word, as psql's variables do there.
std::string interpolate(std::string_view text, const Variables& variables,
                        pgsql::PlainLiterals plain = pgsql::PlainLiterals::Backslash,
                        bool asArguments = false);

// True when interpolate() would change `text`: it names a variable that is set
// (or, among a meta-command's words, one that is not). Reads without copying.
bool fillsVariables(std::string_view text, const Variables& variables, pgsql::PlainLiterals plain,
                    bool asArguments);

// True for the values psql reads as on: on, true, yes, 1 (any letter case)
// and an empty value.
bool isOnValue(const std::string& value);

}  // namespace pgshell
