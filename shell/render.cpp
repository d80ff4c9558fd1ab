// Rendering of outcomes for the terminal, CSV and JSON.
#include "shell/render.h"

#include <cstdio>

#include "shell/json_output.h"
#include "shell/table_format.h"
#include "shell/terminal_text.h"
#include "shell/text_util.h"
#include "shell/utf8.h"

namespace pgshell {

std::string messageForPerson(const std::string& message, const std::string& label) {
  std::string text = withoutLineEnd(message);
  std::string prefix = label + ":";
  if (text.rfind(prefix, 0) == 0) {
    size_t start = prefix.size();
    while (start < text.size() && text[start] == ' ') ++start;
    text = text.substr(start);
  }
  return text;
}

Rendered render(const Outcome& outcome, const DisplaySettings& display, std::optional<double> elapsedMs) {
  Rendered rendered;
  std::string message = outcome.errorMessage.value_or("");
  if (!outcome.ok) {
    rendered.err += "ERROR (code " + std::to_string(outcome.errorCode) + "): " +
                    terminalText(messageForPerson(message, "ERROR")) + "\n";
  } else if (outcome.errorCode == noticeCode) {
    rendered.err += "NOTICE: " + terminalText(messageForPerson(message, "NOTICE")) + "\n";
  }

  bool machine = display.format != OutputFormat::Aligned;
  std::string& statusStream = machine ? rendered.err : rendered.out;
  if (display.format == OutputFormat::Json) {
    rendered.out += jsonOutcome(outcome) + "\n";
  } else if (outcome.table) {
    if (display.format == OutputFormat::Csv) {
      // CSV keeps its bytes for a file or a pipe; a person sees no raw controls.
      std::string csv = formatCsv(*outcome.table);
      rendered.out += display.outputIsTerminal ? terminalText(csv) : csv;
    } else if (display.expanded) {
      rendered.out += formatExpanded(*outcome.table);
    } else {
      rendered.out += formatAligned(*outcome.table);
    }
  }
  // A JSON line already says all a program needs.
  if (display.format != OutputFormat::Json) {
    for (const std::string& line : outcome.status) statusStream += line + "\n";
  }
  if (elapsedMs) {
    char line[64];
    std::snprintf(line, sizeof line, "Time: %.3f ms\n", *elapsedMs);
    statusStream += line;
  }
  return rendered;
}

}  // namespace pgshell
