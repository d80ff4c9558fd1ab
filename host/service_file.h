// Connection service files: sections [name] of key=value lines, in the
// user's file (PGSERVICEFILE, else ~/.pg_service.conf) or, when that has no
// such section, the system's (PGSYSCONFDIR/pg_service.conf, else Debian's
// /etc/postgresql-common/pg_service.conf).
#pragma once
#include <string>

#include "host/connection_keys.h"

namespace pghost {

// The keys of service `name` into *out, in file order. False with libpq's
// words in *error when no file defines it or its lines cannot be read.
[[nodiscard]] bool serviceKeys(const std::string& name, KeyList* out, std::string* error);

// Reads the section `name` of a service file's text (named `file` in errors):
// 1 found, 0 not there, -1 a line it cannot read (*error set).
int serviceSection(const std::string& text, const std::string& file, const std::string& name,
                   KeyList* out, std::string* error);

// The password file when PGPASSFILE names none: ~/.pgpass, or
// %APPDATA%\postgresql\pgpass.conf on Windows; "" without a home folder.
std::string defaultPasswordFile();

}  // namespace pghost
