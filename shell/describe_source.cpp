// A function's or a view's CREATE text, as psql's \sf and \sv print it.
#include "shell/describe_source.h"

#include <cstdio>

namespace pgshell {

namespace {
// A plain literal for a name lookup; E'' only where a backslash needs it.
std::string lookupLiteral(const std::string& text) {
  // Quotes and backslashes are both doubled: it's becomes 'it''s', and a\b becomes E'a\\b'.
  // Without the E a server with standard_conforming_strings on would read two backslashes.
  std::string out;
  bool backslash = false;
  for (char c : text) {
    if (c == '\'') out += '\'';
    if (c == '\\') {
      out += '\\';
      backslash = true;
    }
    out += c;
  }
  return (backslash ? "E'" : "'") + out + "'";
}

// The server's reason a lookup failed, as psql shows it: its message alone.
Outcome lookupFailed(const std::string& command, const Outcome& failure) {
  // A failure that did not come from the server has no message to extract and is passed on
  // unchanged.
  if (!failure.serverError) return failure;
  return notFound(command, "ERROR:  " + failure.serverError->message, true);
}

// Each line numbered as psql numbers a definition: a function's head (before
// its "AS" line) stays unnumbered.
std::string numbered(const std::string& text, bool function) {
  std::string out;
  // A view has no head to skip, so its numbers start at the first line.
  bool inBody = !function;
  int number = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const std::string line =
        text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // The match is at the start of the line, so an AS further along does not count. The AS line
    // itself gets number 1.
    if (!inBody && line.rfind("AS ", 0) == 0) inBody = true;
    char label[16] = "";
    if (inBody) std::snprintf(label, sizeof label, "%-7d", ++number);
    std::string head = label;
    head.resize(7, ' ');
    out += head + " " + line + "\n";
    // A last line without a newline is still written, and gets one. A text that ends in a newline
    // leaves through the loop condition, without an extra empty line.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}
}  // namespace

Outcome showSource(Catalog& catalog, const DescribeRequest& request) {
  const bool function = request.letters == "sf";
  // The name is the whole rest of the line: a function may carry its argument types.
  std::string name;
  // The arguments were split at blanks, so "add(integer, integer)" arrives as two words and is put
  // together again here.
  for (const std::string& word : request.patterns) name += (name.empty() ? "" : " ") + word;
  if (name.empty())
    return notFound(request.command,
                    function ? "function name is required" : "view name is required", true);
  // regproc takes a bare name and fails if it is overloaded; regprocedure needs the argument
  // types. The parenthesis in the name decides between them.
  std::string lookup =
      function ? "SELECT " + lookupLiteral(name) +
                     (name.find('(') == std::string::npos ? "::pg_catalog.regproc"
                                                          : "::pg_catalog.regprocedure") +
                     "::pg_catalog.oid"
               : "SELECT " + lookupLiteral(name) + "::pg_catalog.regclass::pg_catalog.oid";
  std::optional<CatalogRows> oid = catalog.query(lookup);
  if (!oid) return lookupFailed(request.command, catalog.failure());
  if (oid->size() != 1) return catalog.failure();
  std::string text;
  if (function) {
    std::optional<CatalogRows> definition =
        catalog.query("SELECT pg_catalog.pg_get_functiondef(" + oid->text(0, 0) + ")");
    // The name may resolve and this still fail, for example for an aggregate, which
    // pg_get_functiondef refuses.
    if (!definition) return lookupFailed(request.command, catalog.failure());
    text = definition->text(0, 0);
  } else {
    // check_option is kept out of the option list because it is written as a clause after the
    // query.
    std::optional<CatalogRows> view = catalog.query(
        "SELECT n.nspname, c.relname, c.relkind::pg_catalog.text,"
        " pg_catalog.pg_get_viewdef(c.oid, true),\n"
        "  (SELECT pg_catalog.string_agg(pg_catalog.quote_ident(o.option_name) || '=' ||"
        " pg_catalog.quote_literal(o.option_value), ', ')"
        " FROM pg_catalog.pg_options_to_table(c.reloptions) o"
        " WHERE o.option_name <> 'check_option'),\n"
        "  CASE WHEN 'check_option=local' = ANY (c.reloptions) THEN 'LOCAL'"
        " WHEN 'check_option=cascaded' = ANY (c.reloptions) THEN 'CASCADED' END\n"
        "FROM pg_catalog.pg_class c"
        " LEFT JOIN pg_catalog.pg_namespace n ON c.relnamespace = n.oid\n"
        "WHERE c.oid = " +
        oid->text(0, 0));
    if (!view) return lookupFailed(request.command, catalog.failure());
    if (view->size() != 1) return catalog.failure();
    const std::string qualified =
        quotedIdentifier(view->text(0, 0)) + "." + quotedIdentifier(view->text(0, 1));
    // regclass accepts other relations too, so a table or a materialized view gets this far and is
    // turned away here.
    if (view->text(0, 2) != "v")
      return notFound(request.command,
                      "\"" + view->text(0, 0) + "." + view->text(0, 1) + "\" is not a view", true);
    text = "CREATE OR REPLACE VIEW " + qualified;
    if (!view->text(0, 4).empty()) text += "\n WITH (" + view->text(0, 4) + ")";
    text += " AS\n";
    // The server ends the definition with a semicolon, which has to go before a CHECK OPTION
    // clause can follow.
    std::string body = view->text(0, 3);
    while (!body.empty() && (body.back() == ';' || body.back() == '\n')) body.pop_back();
    text += body;
    if (!view->isNull(0, 5)) text += "\n WITH " + view->text(0, 5) + " CHECK OPTION";
    text += "\n";
  }
  Outcome outcome;
  outcome.command = request.command;
  outcome.echoedText = request.verbose ? numbered(text, function) : text;
  return outcome;
}

}  // namespace pgshell
