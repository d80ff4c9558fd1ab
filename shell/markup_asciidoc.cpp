// AsciiDoc tables as psql writes them: an attribute line with each column's
// alignment and the border as frame and grid, cells after |, the footers
// in a literal block.
#include <string>

#include "shell/markup_formats.h"

namespace pgshell {

namespace {
// A | would end the cell.
void escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c == '|') out += '\\';
    out += c;
  }
}

bool blank(std::string_view text) {
  return text.find_first_not_of(" \t") == std::string_view::npos;
}

// The border as AsciiDoc's frame and grid; another border says nothing.
const char* frameAttributes(int border) {
  if (border == 0) return ",frame=\"none\",grid=\"none\"";
  if (border == 1) return ",frame=\"none\"";
  if (border == 2) return ",frame=\"all\",grid=\"all\"";
  return "";
}

const char* alignment(bool number) { return number ? ">l" : "<l"; }

class AsciidocWriter : public MarkupWriter {
 public:
  AsciidocWriter(const MarkupHead& head, bool expanded) : head_(head), expanded_(expanded) {}

  void begin(std::string& out) override {
    const PrintOptions& options = head_.options;
    out += '\n';
    if (options.title && !options.tuplesOnly) out += "." + *options.title + "\n";
    if (expanded_) {
      out += "[cols=\"h,l\"";
    } else {
      out += options.tuplesOnly ? "[cols=\"" : "[options=\"header\",cols=\"";
      for (size_t c = 0; c < head_.numbers.size(); ++c) {
        if (c > 0) out += ',';
        out += alignment(head_.numbers[c]);
      }
      out += '"';
    }
    out += frameAttributes(options.borderSetting);
    out += "]\n|====\n";
    if (expanded_ || options.tuplesOnly) return;
    for (size_t c = 0; c < head_.names.size(); ++c) {
      out += c > 0 ? " ^l|" : "^l|";
      escaped(out, head_.names[c]);
    }
    out += '\n';
  }

  void row(std::string& out, const std::vector<std::string_view>& values,
           const std::vector<bool>& numbers, size_t record) override {
    rowText(out, values, numbers, record);
    // psql closes the table after each full FETCH_COUNT batch, and again at the end.
    if (head_.batchRows > 0 && record % head_.batchRows == 0) out += "|====\n";
  }

  void end(std::string& out, const std::vector<std::string>& footers) override {
    out += "|====\n";
    if (footers.empty()) return;
    out += "\n....\n";
    for (const std::string& footer : footers) {
      escaped(out, footer);
      out += '\n';
    }
    out += "....\n";
  }

 private:
  void rowText(std::string& out, const std::vector<std::string_view>& values,
               const std::vector<bool>& numbers, size_t record) {
    if (!expanded_) {
      // A blank cell is one blank, the last none.
      for (size_t c = 0; c < values.size(); ++c) {
        out += c > 0 ? " |" : "|";
        if (!blank(values[c])) escaped(out, values[c]);
        else if (c + 1 < values.size()) out += ' ';
      }
      out += '\n';
      return;
    }
    if (head_.options.tuplesOnly) out += "2+|\n";
    else out += "2+^|Record " + std::to_string(record) + "\n";
    for (size_t c = 0; c < values.size(); ++c) {
      out += "<l|";
      escaped(out, head_.names[c]);
      out += std::string(" ") + alignment(numbers[c]) + "|";
      if (blank(values[c])) out += ' ';
      else escaped(out, values[c]);
      out += '\n';
    }
  }

  const MarkupHead& head_;
  bool expanded_;
};
}  // namespace

std::unique_ptr<MarkupWriter> asciidocWriter(const MarkupHead& head, bool expanded) {
  return std::make_unique<AsciidocWriter>(head, expanded);
}

}  // namespace pgshell
