// The list of connection keys a database object carries to the plugin.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sql/connection_string.h"

namespace pghost {

// Keys in the order they were set; a key appears once.
using KeyList = std::vector<std::pair<std::string, std::string>>;

// The keys a connection string may name are the sql layer's table.
using pgsql::connectionKeywords;
using pgsql::findConnectionKeyword;

// The value of `key` in `list`, or null.
const std::string* findKey(const KeyList& list, std::string_view key);
// Sets `key` to `value`, replacing an earlier value; an empty value removes it.
void setKey(KeyList& list, const std::string& key, const std::string& value);

// The keys host, port, dbname, user and password: the values the original
// host routines hand over; every other key rides in the plugin's key list.
bool isOriginalKey(std::string_view key);

// The keys beyond the original five that the environment sets (PGSSLMODE,
// PGAPPNAME, ..., those of the service PGSERVICE names, and the password file
// PGPASSFILE or the default one): what a connect without a database object
// starts from.
KeyList environmentKeys();

// The list with what the C++ API gives a connection that does not say:
// string_literals=standard (the plugin's own default, for host programs that
// do not say, is backslash).
KeyList withApiDefaults(KeyList list);

// "key\0value\0" for each pair: what ZOLTGetDBSettings answers.
std::string encodeKeyList(const KeyList& list);

}  // namespace pghost
