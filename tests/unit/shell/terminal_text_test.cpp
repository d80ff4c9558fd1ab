// Server text on a terminal: control bytes escaped, line feeds and tabs kept,
// and the output paths (errors, notices, CSV to a terminal) that use it.
#include "shell/terminal_text.h"

#include <gtest/gtest.h>

#include "shell/render.h"

namespace pgshell {
namespace {

TEST(TerminalText, ControlBytesShowEscaped) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain text, é and 日本", "plain text, é and 日本"},
      {"two\nlines\tand a tab", "two\nlines\tand a tab"},
      {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
      {"over\rwrite", "over\\x0dwrite"},
      {std::string("zero\0byte", 9), "zero\\x00byte"},
      {"del\x7f", "del\\x7f"},
      {"c1 \xc2\x9b" "31m", "c1 \\xc2\\x9b31m"},      // U+009B, the one-byte CSI
      {"nbsp \xc2\xa0 kept", "nbsp \xc2\xa0 kept"},  // U+00A0 is no control
      {"latin1 \xe9", "latin1 \\xe9"},                 // not UTF-8
      {"back\\slash", "back\\slash"},
  };
  for (const Case& c : cases) EXPECT_EQ(terminalText(c.in), c.out) << c.in;
}

TEST(TerminalText, ErrorsNoticesAndCsvToATerminalUseIt) {
  Outcome failed;
  failed.ok = false;
  failed.errorCode = 1004;
  failed.errorMessage = "ERROR:  \x1b[31mred\x1b[0m\n";
  EXPECT_EQ(render(failed, DisplaySettings{}).err, "ERROR (code 1004): \\x1b[31mred\\x1b[0m\n");

  Outcome notice;
  notice.errorCode = 1005;
  notice.errorMessage = "NOTICE:  \x07" "bell\n";
  EXPECT_EQ(render(notice, DisplaySettings{}).err, "NOTICE:  \\x07bell\n");

  Outcome rows;
  rows.table = ResultTable{{{"na\x1b" "me", 5}}, {{Cell::textValue("a\x1b[Kb")}}, false};
  DisplaySettings csv;
  csv.format = OutputFormat::Csv;
  // To a file or a pipe CSV keeps its bytes; to a terminal they show escaped.
  EXPECT_EQ(render(rows, csv).out, "na\x1b" "me\na\x1b[Kb\n");
  csv.outputIsTerminal = true;
  EXPECT_EQ(render(rows, csv).out, "na\\x1bme\na\\x1b[Kb\n");
}

}  // namespace
}  // namespace pgshell
