// The --json form: one object per command on one line, with values typed as
// the cursor delivered them and bytes that are not UTF-8 as {"hex":"..."}.
#pragma once
#include <string>
#include <string_view>

#include "shell/outcome.h"

namespace pgshell {

// A JSON string for `text` when it is valid UTF-8, else {"hex":"<lowercase hex>"}.
std::string jsonText(std::string_view text);
// A JSON string of valid UTF-8 `text` with quotes, backslashes and control
// characters escaped.
std::string jsonString(std::string_view text);
std::string jsonCell(const Cell& cell);

// The line for one command, without the line end:
// {"command":...,"ok":...,"errorCode":...,"errorMessage":...,"columns":[...],"rows":[...]}
std::string jsonOutcome(const Outcome& outcome);
// The same line up to and with the opening of its rows ("rows":[), for a
// writer that adds the rows as they are read.
std::string jsonOutcomeHead(const Outcome& outcome);
// The line for a connection that failed, which carries no columns and rows.
std::string jsonConnectFailure(const std::string& command, int32_t errorCode,
                               const std::string& message);

}  // namespace pgshell
