// HTML tables as psql writes them: a caption for the title, th for names,
// one tr per row (or per field of a record), the footers in a paragraph.
#include <string>

#include "shell/markup_formats.h"

namespace pgshell {

namespace {
// The five characters HTML reads, a line end as a break, and the blanks a
// value starts with as hard spaces (psql keeps them visible).
void escaped(std::string& out, std::string_view text) {
  bool leading = true;
  for (char c : text) {
    if (c == ' ' && leading) {
      out += "&nbsp;";
      continue;
    }
    leading = false;
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\n':
        out += "<br />\n";
        break;
      default:
        out += c;
    }
  }
}

// A cell of blanks alone (or none) still shows as one: a browser would fold it away.
void cellText(std::string& out, std::string_view text) {
  if (text.find_first_not_of(" \t") == std::string_view::npos) out += "&nbsp; ";
  else escaped(out, text);
}

const char* alignment(bool number) { return number ? "right" : "left"; }

class HtmlWriter : public MarkupWriter {
 public:
  HtmlWriter(const MarkupHead& head, bool expanded) : head_(head), expanded_(expanded) {}

  void begin(std::string& out) override {
    const PrintOptions& options = head_.options;
    out += "<table border=\"" + std::to_string(options.borderSetting) + "\"";
    if (options.tableAttr) out += " " + *options.tableAttr;
    out += ">\n";
    if (options.title && !options.tuplesOnly) {
      out += "  <caption>";
      escaped(out, *options.title);
      out += "</caption>\n";
    }
    if (expanded_ || options.tuplesOnly) return;
    out += "  <tr>\n";
    for (const std::string& name : head_.names) {
      out += "    <th align=\"center\">";
      escaped(out, name);
      out += "</th>\n";
    }
    out += "  </tr>\n";
  }

  void row(std::string& out, const std::vector<std::string_view>& values,
           const std::vector<bool>& numbers, size_t record) override {
    if (!expanded_) {
      out += "  <tr valign=\"top\">\n";
      for (size_t c = 0; c < values.size(); ++c) {
        out += std::string("    <td align=\"") + alignment(numbers[c]) + "\">";
        cellText(out, values[c]);
        out += "</td>\n";
      }
      out += "  </tr>\n";
      return;
    }
    if (head_.options.tuplesOnly) {
      out += "\n  <tr><td colspan=\"2\">&nbsp;</td></tr>\n";
    } else {
      out += "\n  <tr><td colspan=\"2\" align=\"center\">Record " + std::to_string(record) +
             "</td></tr>\n";
    }
    for (size_t c = 0; c < values.size(); ++c) {
      out += "  <tr valign=\"top\">\n    <th>";
      escaped(out, head_.names[c]);
      out += std::string("</th>\n    <td align=\"") + alignment(numbers[c]) + "\">";
      cellText(out, values[c]);
      out += "</td>\n  </tr>\n";
    }
  }

  void end(std::string& out, const std::vector<std::string>& footers) override {
    out += "</table>\n";
    if (!footers.empty()) {
      out += "<p>";
      for (const std::string& footer : footers) {
        escaped(out, footer);
        out += "<br />\n";
      }
      out += "</p>";
    }
    out += '\n';
  }

 private:
  const MarkupHead& head_;
  bool expanded_;
};
}  // namespace

std::unique_ptr<MarkupWriter> htmlWriter(const MarkupHead& head, bool expanded) {
  return std::make_unique<HtmlWriter>(head, expanded);
}

}  // namespace pgshell
