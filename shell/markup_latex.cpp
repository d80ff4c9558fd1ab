// LaTeX as psql writes it: a tabular (or a longtable, which repeats its head
// on each page) with the border as rules, the title centred over it or as
// the longtable's caption, TeX's special characters escaped.
#include <algorithm>
#include <sstream>
#include <string>

#include "shell/markup_formats.h"

namespace pgshell {

namespace {
// Border 3 adds a rule under every row; more is 3.
int latexBorder(const PrintOptions& options) { return std::clamp(options.borderSetting, 0, 3); }

// Each character is replaced in a single pass, so the backslashes and braces put out here are not
// escaped again: a_b{ becomes a\_b\{.
void escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '#':
      case '$':
      case '%':
      case '&':
      case '_':
      case '{':
      case '}':
        out += '\\';
        out += c;
        break;
      case '\\':
        // The empty group ends the command name; without it a letter that follows would join the
        // name.
        out += "\\textbackslash{}";
        break;
      case '^':
        out += "\\^{}";
        break;
      case '~':
        out += "\\~{}";
        break;
      case '<':
        out += "\\textless{}";
        break;
      case '>':
        out += "\\textgreater{}";
        break;
      case '|':
        out += "\\textbar{}";
        break;
      case '\n':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
}

// "rl", "r | l" or "| r | l |": each column's letter with the border's bars;
// `letter` gives column c's.
template <typename Letter>
std::string columnLayout(size_t count, int border, Letter letter) {
  // For columns r, l, l border 0 gives rll, border 1 gives r | l | l, and 2 or 3 give | r | l | l
  // |. The letter callback runs once per column, left to right, which the width counter in
  // LongtableWriter relies on.
  std::string layout = border >= 2 ? "| " : "";
  for (size_t c = 0; c < count; ++c) {
    if (c > 0 && border > 0) layout += " | ";
    layout += letter(c);
  }
  if (border >= 2) layout += " |";
  return layout;
}

// The tabular form. begin opens the environment, row adds complete lines and end closes it, so
// they must be called in that order; nothing but the borrowed head and the expanded flag is kept
// between calls.
class LatexWriter : public MarkupWriter {
 public:
  LatexWriter(const MarkupHead& head, bool expanded) : head_(head), expanded_(expanded) {}

  void begin(std::string& out) override {
    const PrintOptions& options = head_.options;
    const int border = latexBorder(options);
    if (options.title && !options.tuplesOnly) {
      out += "\\begin{center}\n";
      escaped(out, *options.title);
      out += "\n\\end{center}\n\n";
    }
    // An expanded table has two columns, name and value, and no heading row: row writes the names
    // beside the values of each record.
    if (expanded_) {
      out += border == 0   ? "\\begin{tabular}{cl}\n"
             : border == 1 ? "\\begin{tabular}{c|l}\n"
                           : "\\begin{tabular}{|c|l|}\n";
      return;
    }
    // Alignment is fixed here from the head's numbers, so row ignores the ones it is given.
    out += "\\begin{tabular}{" +
           columnLayout(head_.names.size(), border,
                        [&](size_t c) { return head_.numbers[c] ? "r" : "l"; }) +
           "}\n";
    if (options.tuplesOnly) return;
    if (border >= 2) out += "\\hline\n";
    for (size_t c = 0; c < head_.names.size(); ++c) {
      if (c > 0) out += " & ";
      out += "\\textit{";
      escaped(out, head_.names[c]);
      out += '}';
    }
    out += " \\\\\n\\hline\n";
  }

  void row(std::string& out, const std::vector<std::string_view>& values, const std::vector<bool>&,
           size_t record) override {
    const PrintOptions& options = head_.options;
    const int border = latexBorder(options);
    if (!expanded_) {
      for (size_t c = 0; c < values.size(); ++c) {
        if (c > 0) out += " & ";
        escaped(out, values[c]);
      }
      out += " \\\\\n";
      if (border == 3) out += "\\hline\n";
      return;
    }
    if (!options.tuplesOnly) {
      if (border >= 2) out += "\\hline\n";
      // \multicolumn replaces the column format, bars included, so the outer bars of begin's
      // format are repeated here.
      out += border >= 2 ? "\\multicolumn{2}{|c|}" : "\\multicolumn{2}{c}";
      out += "{\\textit{Record " + std::to_string(record) + "}} \\\\\n";
    }
    if (border >= 1) out += "\\hline\n";
    for (size_t c = 0; c < values.size(); ++c) {
      escaped(out, head_.names[c]);
      out += " & ";
      escaped(out, values[c]);
      out += " \\\\\n";
    }
  }

  void end(std::string& out, const std::vector<std::string>& footers) override {
    const int border = latexBorder(head_.options);
    // Closes the box. Plain rows at border 3 have each drawn a rule below themselves, so only
    // border 2 adds one here; expanded records draw rules only above their parts, so 2 and 3 both
    // need it.
    if (expanded_ ? border >= 2 : border == 2) out += "\\hline\n";
    out += "\\end{tabular}\n\n\\noindent ";
    for (const std::string& footer : footers) {
      escaped(out, footer);
      out += " \\\\\n";
    }
    out += '\n';
  }

 private:
  // Borrowed, not copied: the head, and the options it refers to, must outlive the writer.
  const MarkupHead& head_;
  bool expanded_;
};

// The longtable: its head twice (the first page's and the others'), the
// title as a caption in its feet, each cell \raggedright; no footers, as psql.
class LongtableWriter : public MarkupWriter {
 public:
  explicit LongtableWriter(const MarkupHead& head) : head_(head) {
    // \pset tableattr: the widths of the left-aligned columns, as fractions of
    // the text's width, one word each, the last one for those beyond.
    if (head_.options.tableAttr) {
      // Splits on white space, so an attribute of blanks alone leaves widths_ empty and the
      // left-aligned columns get a plain l.
      std::istringstream words(*head_.options.tableAttr);
      for (std::string word; words >> word;) widths_.push_back(word);
    }
  }

  void begin(std::string& out) override {
    const PrintOptions& options = head_.options;
    const int border = latexBorder(options);
    // Counts the left-aligned columns alone, so right-aligned ones use up no width. With widths
    // 0.2 0.5 and columns l, r, l, l the columns get 0.2, r, 0.5 and 0.5, the last width being
    // repeated.
    size_t width = 0;
    out += "\\begin{longtable}{" +
           columnLayout(head_.names.size(), border,
                        [&](size_t c) {
                          if (head_.numbers[c]) return std::string("r");
                          if (widths_.empty()) return std::string("l");
                          const std::string& fraction =
                              widths_[std::min(width++, widths_.size() - 1)];
                          return "p{" + fraction + "\\textwidth}";
                        }) +
           "}\n";
    // Tuples only leaves out the heads and the feet, and with the feet the title and the closing
    // rule.
    if (options.tuplesOnly) return;
    heading(out, border);
    // longtable takes what stands before \endfirsthead as the first page's head and what stands
    // before \endhead as that of later pages; \endfoot and \endlastfoot below do the same for the
    // feet.
    out += "\\midrule\n\\endfirsthead\n";
    heading(out, border);
    if (border != 3) out += "\\midrule\n";
    out += "\\endhead\n";
    if (options.title) {
      std::string title;
      escaped(title, *options.title);
      if (border == 2) out += "\\bottomrule\n";
      out += "\\caption[" + title + " (Continued)]{" + title + "}\n\\endfoot\n";
      if (border == 2) out += "\\bottomrule\n";
      out += "\\caption[" + title + "]{" + title + "}\n\\endlastfoot\n";
    } else if (border >= 2) {
      out += "\\bottomrule\n\\endfoot\n\\bottomrule\n\\endlastfoot\n";
    }
  }

  void row(std::string& out, const std::vector<std::string_view>& values, const std::vector<bool>&,
           size_t) override {
    for (size_t c = 0; c < values.size(); ++c) {
      if (c > 0) out += "\n&\n";
      out += "\\raggedright{";
      escaped(out, values[c]);
      out += '}';
    }
    out += " \\tabularnewline\n";
    if (latexBorder(head_.options) == 3) out += " \\hline\n";
  }

  void end(std::string& out, const std::vector<std::string>&) override {
    out += "\\end{longtable}\n";
  }

 private:
  // Leaves the rule below the names to begin, since the first head and the repeated one differ
  // there at border 3.
  void heading(std::string& out, int border) const {
    if (border >= 2) out += "\\toprule\n";
    for (size_t c = 0; c < head_.names.size(); ++c) {
      if (c > 0) out += " & ";
      out += "\\small\\textbf{\\textit{";
      escaped(out, head_.names[c]);
      out += "}}";
    }
    out += " \\\\\n";
  }

  const MarkupHead& head_;
  std::vector<std::string> widths_;
};
}  // namespace

std::unique_ptr<MarkupWriter> latexWriter(const MarkupHead& head, bool expanded) {
  return std::make_unique<LatexWriter>(head, expanded);
}

std::unique_ptr<MarkupWriter> longtableWriter(const MarkupHead& head) {
  return std::make_unique<LongtableWriter>(head);
}

}  // namespace pgshell
