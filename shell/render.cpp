// Rendering of outcomes for the terminal, CSV and JSON.
#include "shell/render.h"

#include <cstdio>

#include "shell/json_output.h"
#include "shell/markup_formats.h"
#include "shell/table_format.h"
#include "shell/terminal_text.h"
#include "shell/text_util.h"
#include "shell/utf8.h"

namespace pgshell {

// Turns one command's outcome into text on two sinks, one for standard output and one for standard
// error. renderTo writes the error or notice first, then the table in the chosen format, then the
// status and timing lines. render runs the same code with sinks that collect into strings, and
// messageForPerson strips a label the server already wrote so that it does not appear twice.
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

PrintOptions printOptions(const DisplaySettings& display) {
  PrintOptions options;
  options.nullText = display.nullText;
  options.tuplesOnly = display.tuplesOnly;
  options.escapeControls = display.outputIsTerminal;
  options.expandedAuto = display.expandedAuto;
  options.terminalColumns = display.terminalColumns;
  options.border = display.border < 0 ? 0 : display.border > 2 ? 2 : display.border;
  options.borderSetting = display.border;
  options.tableAttr = display.tableAttr;
  options.lineChars = lineCharsOf(display.lineStyle);
  if (display.numericLocale) options.numericLocale = &environmentNumericLocale();
  options.title = display.title;
  options.footer = display.footer;
  options.fieldSeparator = display.fieldSeparator;
  options.recordSeparator = display.recordSeparator;
  options.csvSeparator = display.csvFieldSeparator;
  options.columns = display.columns;
  options.wrapped = display.format == OutputFormat::Wrapped;
  return options;
}

namespace {
std::optional<MarkupKind> markupKind(OutputFormat format) {
  switch (format) {
    case OutputFormat::Html:
      return MarkupKind::Html;
    case OutputFormat::Asciidoc:
      return MarkupKind::Asciidoc;
    case OutputFormat::Latex:
      return MarkupKind::Latex;
    case OutputFormat::LatexLongtable:
      return MarkupKind::LatexLongtable;
    case OutputFormat::TroffMs:
      return MarkupKind::TroffMs;
    default:
      return std::nullopt;
  }
}
}  // namespace

void renderTo(const Outcome& outcome, const DisplaySettings& display, const TextSink& out,
              const TextSink& err, const std::function<std::optional<double>()>& elapsedMs) {
  std::string message = outcome.errorMessage.value_or("");
  // The server's own words first, in the order they came, laid out as psql does.
  for (const pghost::Diagnostic& notice : outcome.notices) {
    if (outcome.noticesShown) break;
    err(terminalText(pghost::diagnosticText(notice, outcome.positionText, display.verbosity,
                                            display.showContext, false)));
  }
  // psql's own messages read "error: ..." after a file's FILE:LINE:, alone elsewhere.
  const std::string ownWord = display.fromFile ? "error: " : "";
  if (!outcome.ok && outcome.clientError) {
    err(ownWord + terminalText(*outcome.clientError) + "\n");
  } else if (!outcome.ok && outcome.serverError) {
    err(terminalText(pghost::diagnosticText(*outcome.serverError, outcome.positionText,
                                            display.verbosity, display.showContext, true)));
  } else if (!outcome.ok && (outcome.errorMessage || outcome.logLines.empty())) {
    // The plugin's or pgshell's own failure: its code says which (a failure
    // told in psql's words, as \d NAME's, has no code to show).
    err("ERROR (code " + std::to_string(outcome.errorCode) +
        "): " + terminalText(messageForPerson(message, "ERROR")) + "\n");
  } else if (outcome.errorCode == noticeCode && outcome.notices.empty() && !outcome.noticesShown) {
    err("NOTICE:  " + terminalText(messageForPerson(message, "NOTICE")) + "\n");
  }
  if (!outcome.shownText.empty()) {
    err((outcome.shownAsMessage ? ownWord : std::string()) + terminalText(outcome.shownText));
  }
  for (const Outcome::LogLine& line : outcome.logLines)
    err(std::string(line.level) + ": " + terminalText(line.text) + "\n");
  if (!outcome.echoedText.empty()) out(terminalText(outcome.echoedText));

  PrintOptions options = printOptions(display);
  // A describe command's table: its own heading and footers, and NULL as
  // nothing, whatever \pset says.
  const bool expanded = display.expanded && (!outcome.frame || outcome.frame->expandable);
  if (outcome.frame) {
    options.nullText.clear();
    options.title = outcome.frame->title;
    if (outcome.frame->title.empty()) options.title.reset();
    options.footers = outcome.frame->footers;
    options.footer = options.footer && outcome.frame->countFooter;
    options.expandedAuto = options.expandedAuto && outcome.frame->expandable;
  }
  // Tags and settings' echo go where psql writes them, with the rows (CSV too);
  // JSON keeps its lines alone and drops them.
  const TextSink& statusStream = out;
  if (display.format == OutputFormat::Json) {
    writeJson(outcome, out);
  } else if (outcome.table) {
    if (std::optional<MarkupKind> markup = markupKind(display.format)) {
      writeMarkup(*markup, expanded, *outcome.table, options, out);
    } else if (display.format == OutputFormat::Csv) {
      if (expanded) writeCsvExpanded(*outcome.table, options, out);
      else writeCsv(*outcome.table, options, out);
    } else if (display.format == OutputFormat::Unaligned) {
      if (expanded) writeUnalignedExpanded(*outcome.table, options, out);
      else writeUnaligned(*outcome.table, options, out);
    } else if (expanded) {
      writeExpanded(*outcome.table, options, out);
    } else {
      writeAligned(*outcome.table, options, out);
    }
  }
  // Rows that stopped part-way: the error follows what was written, as psql's does.
  if (failedPartWay(outcome.table)) {
    renderTo(*outcome.table->source->failure, display, out, err, nullptr);
    return;
  }
  std::string tail;
  // A JSON line already says all a program needs.
  if (display.format != OutputFormat::Json && !display.quiet) {
    for (const std::string& line : outcome.status) tail += line + "\n";
  }
  if (std::optional<double> ms = elapsedMs ? elapsedMs() : std::nullopt) {
    char line[64];
    std::snprintf(line, sizeof line, "Time: %.3f ms\n", *ms);
    tail += line;
  }
  if (!tail.empty()) statusStream(tail);
}

Rendered render(const Outcome& outcome, const DisplaySettings& display,
                std::optional<double> elapsedMs) {
  Rendered rendered;
  renderTo(
      outcome, display, [&](std::string_view text) { rendered.out += text; },
      [&](std::string_view text) { rendered.err += text; }, [elapsedMs] { return elapsedMs; });
  return rendered;
}

}  // namespace pgshell
