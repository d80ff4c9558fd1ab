// troff's ms tables (tbl) as psql writes them: the title as a centred
// display, the columns' alignment in the table's format line, tabs between
// cells, the footers in a left display.
#include <algorithm>
#include <string>

#include "shell/markup_formats.h"

namespace pgshell {

namespace {
// tbl knows no more than a box.
int troffBorder(const PrintOptions& options) { return std::clamp(options.borderSetting, 0, 2); }

// A backslash is troff's escape character.
void escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c == '\\') out += "\\(rs";
    else out += c;
  }
}

class TroffWriter : public MarkupWriter {
 public:
  TroffWriter(const MarkupHead& head, bool expanded) : head_(head), expanded_(expanded) {}

  void begin(std::string& out) override {
    const PrintOptions& options = head_.options;
    const int border = troffBorder(options);
    if (options.title && !options.tuplesOnly) {
      out += ".LP\n.DS C\n";
      escaped(out, *options.title);
      out += "\n.DE\n";
    }
    out += ".LP\n.TS\n";
    out += border == 2 ? "center box;\n" : "center;\n";
    if (expanded_) {
      if (options.tuplesOnly) out += "c l;\n";
      return;
    }
    for (size_t c = 0; c < head_.numbers.size(); ++c) {
      if (c > 0 && border > 0) out += " | ";
      out += head_.numbers[c] ? 'r' : 'l';
    }
    out += ".\n";
    if (options.tuplesOnly) return;
    for (size_t c = 0; c < head_.names.size(); ++c) {
      if (c > 0) out += '\t';
      out += "\\fI";
      escaped(out, head_.names[c]);
      out += "\\fP";
    }
    out += "\n_\n";
  }

  void row(std::string& out, const std::vector<std::string_view>& values, const std::vector<bool>&,
           size_t record) override {
    if (!expanded_) {
      for (size_t c = 0; c < values.size(); ++c) {
        if (c > 0) out += '\t';
        escaped(out, values[c]);
      }
      out += '\n';
      return;
    }
    const PrintOptions& options = head_.options;
    const int border = troffBorder(options);
    // A record's heading spans both columns; the fields have two: each
    // change of the format after the first is a .T& line.
    if (!options.tuplesOnly) {
      if (border == 2 && record > 1) out += "_\n";
      layout(out, Layout::Heading);
      out += "\\fIRecord " + std::to_string(record) + "\\fP\n";
    }
    if (border >= 1) out += "_\n";
    for (size_t c = 0; c < values.size(); ++c) {
      if (!options.tuplesOnly) layout(out, Layout::Fields);
      escaped(out, head_.names[c]);
      out += '\t';
      escaped(out, values[c]);
      out += '\n';
    }
  }

  void end(std::string& out, const std::vector<std::string>& footers) override {
    out += ".TE\n.DS L\n";
    for (const std::string& footer : footers) {
      escaped(out, footer);
      out += '\n';
    }
    out += ".DE\n";
  }

 private:
  enum class Layout { None, Heading, Fields };

  void layout(std::string& out, Layout wanted) {
    if (layout_ == wanted) return;
    if (layout_ != Layout::None) out += ".T&\n";
    if (wanted == Layout::Heading) out += "c s.\n";
    else out += troffBorder(head_.options) == 1 ? "c | l.\n" : "c l.\n";
    layout_ = wanted;
  }

  const MarkupHead& head_;
  bool expanded_;
  Layout layout_ = Layout::None;
};
}  // namespace

std::unique_ptr<MarkupWriter> troffWriter(const MarkupHead& head, bool expanded) {
  return std::make_unique<TroffWriter>(head, expanded);
}

}  // namespace pgshell
