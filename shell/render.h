// What one command's outcome prints: the text for standard output and the
// text for standard error, by the display settings.
#pragma once
#include <functional>
#include <optional>
#include <string>

#include "shell/outcome.h"
#include "shell/result_writer.h"
#include "shell/session.h"

namespace pgshell {

struct Rendered {
  std::string out;
  std::string err;
};

// The server's notices and error go to `err` as psql shows them (by the
// display's verbosity); a failure of the plugin or pgshell as "ERROR (code
// N): text".
// Tables go to `out` in the chosen form; status lines too (as psql writes
// them), except that JSON drops them, so its lines stay machine-readable. `elapsedMs` adds a timing
// line.
Rendered render(const Outcome& outcome, const DisplaySettings& display,
                std::optional<double> elapsedMs = std::nullopt);

// What render answers, written as it goes: the errors to `err` first, then
// the table to `out` row by row (reading the rows a source still holds),
// then the status and timing lines; `elapsedMs` is asked once the table is
// written, so the time includes the reading.
void renderTo(const Outcome& outcome, const DisplaySettings& display, const TextSink& out,
              const TextSink& err, const std::function<std::optional<double>()>& elapsedMs);

// The print options the display settings give.
PrintOptions printOptions(const DisplaySettings& display);

// The engine's text for a person: without line ends at its end and without
// a leading "LABEL:" the server put there itself ("ERROR:  x" under ERROR).
std::string messageForPerson(const std::string& message, const std::string& label);

}  // namespace pgshell
