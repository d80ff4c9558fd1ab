// The session's side of the describe family: its catalog reader on the
// session's database, and \encoding.
#include "shell/describe_command.h"
#include "shell/render.h"
#include "shell/session.h"

namespace pgshell {

Outcome Session::describeFamily(const std::string& command, const std::string& name,
                                const std::string& args) {
  std::optional<DescribeRequest> request = describeRequestOf(command, name, args);
  if (!request) return invalidCommand(command, name);
  Catalog catalog(database_, [this, &command] { return engineOutcome(command); });
  std::vector<Outcome> before;
  Outcome outcome = runDescribe(catalog, *request, before);
  // The tables before the last are written ahead of it, each as it would print alone.
  std::string ahead;
  for (const Outcome& part : before) ahead += render(part, display_).out;
  outcome.echoedText = ahead + outcome.echoedText;
  outcome.echoedToResults = true;
  std::vector<Outcome::LogLine> lines;
  for (const std::string& warning : request->warnings) lines.push_back({"warning", warning});
  lines.insert(lines.end(), outcome.logLines.begin(), outcome.logLines.end());
  outcome.logLines = std::move(lines);
  return outcome;
}

Outcome Session::clientEncoding(const std::string& command, const std::string& args) {
  if (!args.empty())
    return refused(command, "\\encoding: pgshell keeps the encoding the connection has");
  Catalog catalog(database_, [this, &command] { return engineOutcome(command); });
  std::optional<CatalogRows> rows =
      catalog.query("SELECT pg_catalog.current_setting('client_encoding')");
  if (!rows || rows->size() != 1) return engineOutcome(command);
  Outcome outcome;
  outcome.command = command;
  outcome.echoedText = rows->text(0, 0) + "\n";
  return outcome;
}

}  // namespace pgshell
