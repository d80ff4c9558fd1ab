// The start-up file a session reads before its commands, as psql finds its
// own: $PSQLRC, else ~/.psqlrc-MAJOR.MINOR, ~/.psqlrc-MAJOR or ~/.psqlrc
// (the most specific one there is), unless -X.
#pragma once
#include <functional>
#include <optional>
#include <string>

namespace pgshell {

// The file to read, or none. `environment` answers a variable's value;
// `exists` whether a file is there, `anyNamed` whether a file's name starts
// with a path; `version` the server's ("15.4": ~/.psqlrc-15.4, then
// ~/.psqlrc-15), asked only where such a file is there (it costs a query).
// A leading "~/" in $PSQLRC is the home folder.
std::optional<std::string> startupFile(
    const std::function<std::optional<std::string>(const char*)>& environment,
    const std::function<bool(const std::string&)>& exists,
    const std::function<bool(const std::string&)>& anyNamed,
    const std::function<std::string()>& version);

}  // namespace pgshell
