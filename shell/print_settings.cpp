// The print settings psql's \pset names, their values and echoes.
#include "shell/print_settings.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace pgshell {

namespace {

// The length is spelled out because a string built from the literal "\0" would stop at its
// terminator and come out empty. Setting this value and comparing against it are how the zero-byte
// state of both separators is kept, with no flag beside the separator itself.
const std::string zeroByte(1, '\0');

struct FormatName {
  const char* name;
  OutputFormat format;
};

// psql's forms, and JSON, pgshell's own.
const std::vector<FormatName>& formatNames() {
  // Built once and kept for the life of the program, so format() may hold pointers to its entries.
  // The order counts too: an ambiguous start is reported with the earlier entry named first.
  static const std::vector<FormatName> names = {
      {"aligned", OutputFormat::Aligned},
      {"asciidoc", OutputFormat::Asciidoc},
      {"csv", OutputFormat::Csv},
      {"html", OutputFormat::Html},
      {"json", OutputFormat::Json},
      {"latex", OutputFormat::Latex},
      {"latex-longtable", OutputFormat::LatexLongtable},
      {"troff-ms", OutputFormat::TroffMs},
      {"unaligned", OutputFormat::Unaligned},
      {"wrapped", OutputFormat::Wrapped},
  };
  return names;
}

std::string formatName(OutputFormat format) {
  // The reverse lookup of the same table, so a name that is accepted and the name that is echoed
  // cannot drift apart.
  for (const FormatName& entry : formatNames())
    if (entry.format == format) return entry.name;
  // Reached only by a format with no entry in the table; a new enumerator needs one there to be
  // named properly.
  return "aligned";
}

// psql reads the words of its choices in either case.
std::string lowerCase(std::string text) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF, which a byte above 127 can be where char is signed.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// An answer carries the line to echo first and the error text second. These helpers fill at most
// one of the two, and silent() fills neither.
PrintSettingAnswer echo(std::string line) { return PrintSettingAnswer{{std::move(line)}, {}}; }
PrintSettingAnswer silent() { return PrintSettingAnswer{}; }
PrintSettingAnswer failure(std::string text) {
  return PrintSettingAnswer{{}, "\\pset: " + std::move(text)};
}

// A value that is no boolean: psql's words, without the "\\pset:" of the others.
PrintSettingAnswer notBoolean(const std::string& value, const std::string& name) {
  return PrintSettingAnswer{
      {}, "unrecognized value \"" + value + "\" for \"" + name + "\": Boolean expected"};
}

// psql's words for a boolean, and any unique start of them.
std::optional<bool> booleanWord(const std::string& text) {
  // Without this test the empty text would count as a start of the first word, "true", since an
  // empty prefix matches everything.
  if (text.empty()) return std::nullopt;
  for (const auto& [word, value] : std::vector<std::pair<std::string, bool>>{{"true", true},
                                                                             {"false", false},
                                                                             {"yes", true},
                                                                             {"no", false},
                                                                             {"1", true},
                                                                             {"0", false}}) {
    // True when text is a start of word: "t" and "tru" give true, "n" gives false, while "truex"
    // matches nothing. The six words begin with different characters, so at most one can match and
    // their order does not matter.
    if (word.rfind(text, 0) == 0) return value;
  }
  if (text == "on") return true;
  // Two letters are required because "o" alone starts both "on" and "off"; it falls through to no
  // answer, while "of" and "off" give false.
  if (text.size() >= 2 && std::string("off").rfind(text, 0) == 0) return false;
  return std::nullopt;
}

std::string onOff(bool on) { return on ? "on" : "off"; }

// A value as the \pset list shows it: in quotes, a quote and a line end escaped.
std::string quoted(const std::string& text) {
  // For example it's becomes 'it\'s', and a line end becomes a backslash and an n, so each setting
  // stays on one line of the list. Other bytes pass through unchanged.
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += "\\'";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out + "'";
}

std::string fieldSeparatorEcho(const DisplaySettings& display) {
  // Tested first so that the raw NUL never goes into the message.
  if (display.fieldSeparator == zeroByte) return "Field separator is zero byte.";
  return "Field separator is \"" + display.fieldSeparator + "\".";
}

std::string recordSeparatorEcho(const DisplaySettings& display) {
  if (display.recordSeparator == zeroByte) return "Record separator is zero byte.";
  if (display.recordSeparator == "\n") return "Record separator is <newline>.";
  return "Record separator is \"" + display.recordSeparator + "\".";
}

std::string expandedWord(const DisplaySettings& display) {
  // The automatic mode is looked at first because expanded() stores false in the plain flag along
  // with it; reading that flag alone would show "off".
  return display.expandedAuto ? "auto" : onOff(display.expanded);
}

std::string expandedEcho(const DisplaySettings& display) {
  if (display.expandedAuto) return "Expanded display is used automatically.";
  return "Expanded display is " + onOff(display.expanded) + ".";
}

std::string titleEcho(const DisplaySettings& display) {
  return display.title ? "Title is \"" + *display.title + "\"." : "Title is unset.";
}

// A boolean setting: toggled without a value (and echoed); set silently with
// one, as psql does for these three.
PrintSettingAnswer quietBoolean(bool& flag, const std::string& name,
                                const std::optional<std::string>& value, const char* label) {
  // `flag` refers to the caller's field in the display settings, so both branches change it in
  // place. `name` is the spelling the user gave, so a bad value for the alias t is reported
  // against "t".
  if (value) {
    std::optional<bool> on = booleanWord(*value);
    // Checked before the assignment, so a rejected value leaves the setting as it was.
    if (!on) {
      return notBoolean(*value, name);
    }
    flag = *on;
    return silent();
  }
  flag = !flag;
  return echo(std::string(label) + " is " + onOff(flag) + ".");
}

// Takes an exact name first, then a start that fits just one entry. With no value it only reports,
// and on either failure the format stays unchanged.
PrintSettingAnswer format(DisplaySettings& display, const std::optional<std::string>& value) {
  if (!value) return echo("Output format is " + formatName(display.format) + ".");
  const FormatName* chosen = nullptr;
  const std::string word = lowerCase(*value);
  for (const FormatName& entry : formatNames()) {
    if (word == entry.name) chosen = &entry;
  }
  // A start of "latex" means latex, though latex-longtable starts so too.
  const auto starts = [&](const FormatName& entry) {
    // An empty word is refused here, as it would otherwise start every name; it ends in the list
    // of allowed formats.
    if (word.empty() || std::string(entry.name).rfind(word, 0) != 0) return false;
    // "latex" has five letters, so latex-longtable competes only from the sixth on: "lat" chooses
    // latex, and "latex-l" can only be latex-longtable.
    return entry.format != OutputFormat::LatexLongtable || word.size() > 5;
  };
  for (const FormatName& entry : formatNames()) {
    // An exact match from the first loop, or a start already settled, makes the remaining entries
    // pass by.
    if (chosen || !starts(entry)) continue;
    for (const FormatName& other : formatNames()) {
      // A second entry with the same start makes the word ambiguous: "a" fits aligned and asciidoc
      // and fails naming both, while "al" fits aligned alone.
      if (&other != &entry && starts(other)) {
        return failure("ambiguous abbreviation \"" + *value + "\" matches both \"" + entry.name +
                       "\" and \"" + other.name + "\"");
      }
    }
    chosen = &entry;
  }
  if (!chosen) {
    return failure(
        "allowed formats are aligned, asciidoc, csv, html, latex, latex-longtable, troff-ms, "
        "unaligned, wrapped");
  }
  display.format = chosen->format;
  return echo("Output format is " + std::string(chosen->name) + ".");
}

// A value of a setting with a word beside on and off: psql lists them.
PrintSettingAnswer notAvailable(const std::string& value, const std::string& name,
                                const char* words) {
  // Like notBoolean(), this leaves out the "\pset:" prefix that failure() adds. The message spans
  // two lines, the second listing the words.
  return PrintSettingAnswer{{},
                            "unrecognized value \"" + value + "\" for \"" + name +
                                "\"\nAvailable values are: " + words + "."};
}

PrintSettingAnswer expanded(DisplaySettings& display, const std::optional<std::string>& value) {
  // "auto" has to be written in full, though in either case; a shorter start goes on to
  // booleanWord(), which refuses it.
  if (value && lowerCase(*value) == "auto") {
    // The two flags are kept from being true together: auto clears the plain flag, and an explicit
    // on or off clears auto.
    display.expanded = false;
    display.expandedAuto = true;
  } else if (value) {
    std::optional<bool> on = booleanWord(*value);
    if (!on) return notAvailable(*value, "expanded", "on, off, auto");
    display.expanded = *on;
    display.expandedAuto = false;
  } else {
    // Toggling goes from off to on, and from on or auto to off. The automatic flag is read here,
    // so it must be cleared only afterwards.
    display.expanded = !display.expanded && !display.expandedAuto;
    display.expandedAuto = false;
  }
  return echo(expandedEcho(display));
}

PrintSettingAnswer pager(DisplaySettings& display, const std::optional<std::string>& value) {
  if (value && lowerCase(*value) == "always") {
    // Both flags are set, since the toggle below and the settings list read them together.
    display.pager = true;
    display.pagerAlways = true;
  } else if (value) {
    std::optional<bool> on = booleanWord(*value);
    if (!on) return notAvailable(*value, "pager", "on, off, always");
    display.pager = *on;
    display.pagerAlways = false;
  } else {
    // Always, toggled, is for long output again.
    display.pager = !display.pager || display.pagerAlways;
    // Cleared after the line above has read it. Toggling thus goes from always to long output
    // only, then to off, then back to long output.
    display.pagerAlways = false;
  }
  if (display.pagerAlways) return echo("Pager is always used.");
  return echo(display.pager ? "Pager is used for long output." : "Pager usage is off.");
}

PrintSettingAnswer csvFieldSeparator(DisplaySettings& display,
                                     const std::optional<std::string>& value) {
  if (value) {
    // The size counts bytes, so an empty value is refused, and so is one character that takes
    // several bytes in UTF-8.
    if (value->size() != 1) return failure("csv_fieldsep must be a single one-byte character");
    const char c = (*value)[0];
    // These characters have a meaning of their own in CSV, for quoting and for ending a record, so
    // a file using one as separator could not be read back.
    if (c == '"' || c == '\n' || c == '\r') {
      return failure("csv_fieldsep cannot be a double quote, a newline, or a carriage return");
    }
    display.csvFieldSeparator = *value;
  }
  return echo("Field separator for CSV is \"" + display.csvFieldSeparator + "\".");
}

const char* lineStyleName(LineStyleName style) {
  return style == LineStyleName::Unicode    ? "unicode"
         : style == LineStyleName::OldAscii ? "old-ascii"
                                            : "ascii";
}

// A start of a word in either case, as psql reads these settings' values.
bool startsWord(const std::string& word, const std::string& value) {
  // Only the value is lowered, so `word` must be given in lower case. An empty value matches
  // nothing.
  return !value.empty() && word.rfind(lowerCase(value), 0) == 0;
}

PrintSettingAnswer lineStyle(DisplaySettings& display, const std::optional<std::string>& value) {
  if (value) {
    // The three styles begin with different letters, so a single one is enough and the order of
    // the tests does not matter: "O" chooses old-ascii.
    if (startsWord("ascii", *value)) {
      display.lineStyle.name = LineStyleName::Ascii;
    } else if (startsWord("old-ascii", *value)) {
      display.lineStyle.name = LineStyleName::OldAscii;
    } else if (startsWord("unicode", *value)) {
      display.lineStyle.name = LineStyleName::Unicode;
    } else {
      return failure("allowed line styles are ascii, old-ascii, unicode");
    }
  }
  return echo(std::string("Line style is ") + lineStyleName(display.lineStyle.name) + ".");
}

// unicode_border_linestyle, unicode_column_linestyle, unicode_header_linestyle.
struct UnicodeLine {
  // The middle part of the setting's name, also used as the word in its messages.
  const char* name;
  // A pointer to the member, so one table row can select the field in whichever settings object is
  // being changed.
  bool LineStyleSettings::*isDouble;
};

const std::vector<UnicodeLine>& unicodeLines() {
  static const std::vector<UnicodeLine> lines = {
      {"border", &LineStyleSettings::borderDouble},
      {"column", &LineStyleSettings::columnDouble},
      {"header", &LineStyleSettings::headerDouble},
  };
  return lines;
}

PrintSettingAnswer unicodeLineStyle(bool& isDouble, const std::string& line,
                                    const std::optional<std::string>& value) {
  if (value) {
    // "s" or "d" is enough. Any other value, an empty one included, fails before the flag is
    // touched.
    if (startsWord("single", *value)) isDouble = false;
    else if (startsWord("double", *value)) isDouble = true;
    else return failure("allowed Unicode " + line + " line styles are single, double");
  }
  return echo("Unicode " + line + " line style is \"" + (isDouble ? "double" : "single") + "\".");
}

}  // namespace

// Names are matched exactly and in their own case: T is the table attributes, t is tuples only.
// The echo is made after the change and shows the resulting state. Without a value, the booleans,
// expanded and pager toggle, tableattr and title are cleared, the two _zero settings take effect,
// and the others only report.
PrintSettingAnswer changePrintSetting(DisplaySettings& display, const std::string& name,
                                      const std::optional<std::string>& value) {
  if (name == "format") return format(display, value);
  if (name == "border") {
    // psql keeps the border in 16 bits: -1 reads 65535.
    if (value) display.border = static_cast<unsigned short>(std::atoi(value->c_str()));
    // std::atoi gives 0 for text that does not begin with a number, so such a value sets border 0
    // and is not refused.
    return echo("Border style is " + std::to_string(display.border) + ".");
  }
  if (name == "linestyle") return lineStyle(display, value);
  for (const UnicodeLine& line : unicodeLines()) {
    if (name == std::string("unicode_") + line.name + "_linestyle") {
      // The field is picked through the table's member pointer and passed by reference, so the
      // helper writes straight into `display`.
      return unicodeLineStyle(display.lineStyle.*line.isDouble, line.name, value);
    }
  }
  if (name == "expanded" || name == "x") return expanded(display, value);
  if (name == "csv_fieldsep") return csvFieldSeparator(display, value);
  if (name == "fieldsep") {
    if (value) display.fieldSeparator = *value;
    return echo(fieldSeparatorEcho(display));
  }
  if (name == "fieldsep_zero") {
    // A given value is not looked at. The zero byte replaces the separator, which is not
    // remembered; setting fieldsep again is the way back.
    display.fieldSeparator = zeroByte;
    return echo(fieldSeparatorEcho(display));
  }
  if (name == "recordsep") {
    if (value) display.recordSeparator = *value;
    return echo(recordSeparatorEcho(display));
  }
  if (name == "recordsep_zero") {
    display.recordSeparator = zeroByte;
    return echo(recordSeparatorEcho(display));
  }
  if (name == "tuples_only" || name == "t") {
    return quietBoolean(display.tuplesOnly, name, value, "Tuples only");
  }
  if (name == "footer") return quietBoolean(display.footer, name, value, "Default footer");
  if (name == "numericlocale") {
    return quietBoolean(display.numericLocale, name, value, "Locale-adjusted numeric output");
  }
  if (name == "tableattr" || name == "T") {
    // Assigned even when there is no value, which is what unsets the attributes; fieldsep and
    // null, by contrast, keep their text then.
    display.tableAttr = value;
    if (!display.tableAttr) return echo("Table attributes unset.");
    return echo("Table attributes are \"" + *display.tableAttr + "\".");
  }
  if (name == "title" || name == "C") {
    if (value) display.title = *value;
    else display.title.reset();
    return echo(titleEcho(display));
  }
  if (name == "null") {
    if (value) display.nullText = *value;
    return echo("Null display is \"" + display.nullText + "\".");
  }
  if (name == "pager") return pager(display, value);
  if (name == "pager_min_lines") {
    if (value) display.pagerMinLines = std::atoi(value->c_str());
    return echo("Pager won't be used for less than " + std::to_string(display.pagerMinLines) +
                " line" + (display.pagerMinLines == 1 ? "." : "s."));
  }
  if (name == "columns") {
    if (value) display.columns = std::atoi(value->c_str());
    // Zero stands for no target width, and is also what std::atoi makes of text without a leading
    // number.
    if (display.columns == 0) return echo("Target width is unset.");
    return echo("Target width is " + std::to_string(display.columns) + ".");
  }
  return failure("unknown option: " + name);
}

std::vector<std::string> printSettingLines(const DisplaySettings& display) {
  // The zero byte shows as an empty quoted separator plus "on" in the matching _zero line, so no
  // NUL reaches the list.
  const bool fieldZero = display.fieldSeparator == zeroByte;
  const bool recordZero = display.recordSeparator == zeroByte;
  // Kept in alphabetical order, under the long names only. The pager is shown as a number, with
  // always tested first since the plain flag is set along with it. An unset tableattr or title has
  // an empty value, while one set to empty text shows as a pair of quotes.
  const std::vector<std::pair<const char*, std::string>> settings = {
      {"border", std::to_string(display.border)},
      {"columns", std::to_string(display.columns)},
      {"csv_fieldsep", quoted(display.csvFieldSeparator)},
      {"expanded", expandedWord(display)},
      {"fieldsep", quoted(fieldZero ? "" : display.fieldSeparator)},
      {"fieldsep_zero", onOff(fieldZero)},
      {"footer", onOff(display.footer)},
      {"format", formatName(display.format)},
      {"linestyle", lineStyleName(display.lineStyle.name)},
      {"null", quoted(display.nullText)},
      {"numericlocale", onOff(display.numericLocale)},
      {"pager", display.pagerAlways ? "2"
                : display.pager     ? "1"
                                    : "0"},
      {"pager_min_lines", std::to_string(display.pagerMinLines)},
      {"recordsep", quoted(recordZero ? "" : display.recordSeparator)},
      {"recordsep_zero", onOff(recordZero)},
      {"tableattr", display.tableAttr ? quoted(*display.tableAttr) : ""},
      {"title", display.title ? quoted(*display.title) : ""},
      {"tuples_only", onOff(display.tuplesOnly)},
      {"unicode_border_linestyle", display.lineStyle.borderDouble ? "double" : "single"},
      {"unicode_column_linestyle", display.lineStyle.columnDouble ? "double" : "single"},
      {"unicode_header_linestyle", display.lineStyle.headerDouble ? "double" : "single"},
  };
  std::vector<std::string> lines;
  for (const auto& [name, value] : settings) {
    char line[64];
    // Names are padded to 24 characters, the length of the longest ones such as
    // unicode_border_linestyle, so every value starts in the same column. Only the name goes
    // through the fixed buffer; the value is appended as a string and is never cut.
    std::snprintf(line, sizeof line, "%-24s ", name);
    lines.push_back(line + value);
  }
  return lines;
}

// Any format other than aligned goes to aligned, so from csv the first call gives aligned and the
// second unaligned.
std::string toggleAligned(DisplaySettings& display) {
  display.format =
      display.format == OutputFormat::Aligned ? OutputFormat::Unaligned : OutputFormat::Aligned;
  return "Output format is " + formatName(display.format) + ".";
}

// Leaving HTML leads to aligned, not to the format used before it: from csv, two calls end in
// aligned.
std::string toggleHtml(DisplaySettings& display) {
  display.format =
      display.format == OutputFormat::Html ? OutputFormat::Aligned : OutputFormat::Html;
  return "Output format is " + formatName(display.format) + ".";
}

}  // namespace pgshell
