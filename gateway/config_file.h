// pggate's config file: `name = value` lines with the names of the command-line options.
#pragma once

#include <string>
#include <vector>

#include "gateway/gateway_options.h"

namespace pggate {

// Turns the text of a config file into command-line arguments, one
// `--name=value` per setting (`verbose = on` gives `--verbose`, `off` nothing).
// Blank lines and lines starting with # are skipped; a value may stand in
// double quotes to keep blanks at its ends. Answers false with error naming the
// line for a line that is not a known setting.
[[nodiscard]] bool configFileArguments(const std::string& text, std::vector<std::string>& args,
                                       std::string& error);

// Parses argv as parseGatewayOptions does; when it names --config FILE, the
// file's settings are read first and the command line's win over them. Reads
// the file (so it also serves a reload); answers false with error set when the
// file cannot be read or any setting is refused.
[[nodiscard]] bool loadGatewayOptions(int argc, const char* const* argv, GatewayOptions& out,
                                      std::string& error);

}  // namespace pggate
