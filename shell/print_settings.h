// psql's print settings by name: \pset NAME [VALUE], \a, \C and \pset alone,
// with the line psql echoes for each change.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "shell/session.h"

namespace pgshell {

// What a print-setting command answers: the lines to echo, or why it was
// refused (the text psql writes after "error: ").
struct PrintSettingAnswer {
  std::vector<std::string> lines;
  std::optional<std::string> error;
};

// \pset NAME [VALUE]: changes `display` as psql does and answers its echo.
[[nodiscard]] PrintSettingAnswer changePrintSetting(DisplaySettings& display,
                                                    const std::string& name,
                                                    const std::optional<std::string>& value);

// \pset alone: one line per setting, name and value, as psql lists them.
[[nodiscard]] std::vector<std::string> printSettingLines(const DisplaySettings& display);

// \a: aligned and unaligned in turn.
[[nodiscard]] std::string toggleAligned(DisplaySettings& display);

// \H: HTML and aligned in turn (any other form goes to HTML).
[[nodiscard]] std::string toggleHtml(DisplaySettings& display);

}  // namespace pgshell
