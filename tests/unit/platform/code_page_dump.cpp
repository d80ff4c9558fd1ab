// Whole code-page tables through the platform's routines, to hold the Linux
// versions against KERNEL32 (under Wine):
//   code_page_dump                 writes this build's tables to standard output
//   code_page_dump --compare FILE  compares them with FILE, another build's dump,
//                                  prints the differences by kind, and fails on
//                                  any not named in knownDifferences below
// A line per entry: "V page valid", "D page bytes units" for every byte (and
// every lead/trail pair of a double-byte page), "E page unit bytes" for every
// BMP unit the page writes without its default character.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace {

// The pages the plugin's encoding table names, and those the Linux table adds.
const unsigned int pages[] = {
    37,    437,   500,   708,   737,   775,   850,   851,   852,   855,   857,   858,   860,
    861,   862,   863,   864,   865,   866,   869,   874,   875,   932,   936,   949,   950,
    1026,  1250,  1251,  1252,  1253,  1254,  1255,  1256,  1257,  1258,  1361,  10000, 10001,
    10002, 10003, 10004, 10005, 10006, 10007, 10008, 10010, 10017, 10021, 10029, 10079, 10081,
    10082, 20127, 20866, 21866, 28591, 28592, 28593, 28594, 28595, 28596, 28597, 28598, 28599,
    28603, 28605};
const std::set<unsigned int> doubleBytePages = {932, 936, 949, 950, 1361, 10001, 10002, 10003, 10008};

std::string hex(const unsigned char* bytes, size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out.empty() ? "-" : out;
}

std::string unitsHex(const uint16_t* units, int n) {
  std::string out;
  char one[8];
  for (int i = 0; i < n; ++i) {
    std::snprintf(one, sizeof one, "%s%04X", i ? "." : "", units[i]);
    out += one;
  }
  return n > 0 ? out : "fail";
}

void decodeLine(std::vector<std::string>& lines, unsigned int page, const unsigned char* bytes,
                int n) {
  uint16_t units[8];
  int got = platform::MultiByteToWideChar(page, 0, reinterpret_cast<const char*>(bytes), n,
                                          units, 8);
  lines.push_back("D " + std::to_string(page) + " " + hex(bytes, static_cast<size_t>(n)) + " " +
                  unitsHex(units, got));
}

std::vector<std::string> dumpTables() {
  std::vector<std::string> lines;
  for (unsigned int page : pages) {
    bool valid = platform::IsValidCodePage(page) != 0;
    lines.push_back("V " + std::to_string(page) + " " + (valid ? "1" : "0"));
    if (!valid) continue;
    for (int b = 0; b < 256; ++b) {
      unsigned char one = static_cast<unsigned char>(b);
      decodeLine(lines, page, &one, 1);
    }
    if (doubleBytePages.count(page)) {
      for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
          unsigned char pair[2] = {static_cast<unsigned char>(lead),
                                   static_cast<unsigned char>(trail)};
          decodeLine(lines, page, pair, 2);
        }
      }
    }
    for (unsigned int unit = 1; unit < 0x10000; ++unit) {
      if (unit >= 0xD800 && unit < 0xE000) continue;   // surrogates: not alone
      uint16_t u = static_cast<uint16_t>(unit);
      unsigned char bytes[8];
      int used = 0;
      int n = platform::WideCharToMultiByte(page, 0, &u, 1, reinterpret_cast<char*>(bytes), 8,
                                            nullptr, &used);
      if (n <= 0 || used) continue;
      char key[8];
      std::snprintf(key, sizeof key, "%04X", unit);
      lines.push_back("E " + std::to_string(page) + " " + key + " " +
                      hex(bytes, static_cast<size_t>(n)));
    }
  }
  return lines;
}

// "D 932 8140" -> "3000": everything after the last blank is the answer.
std::map<std::string, std::string> byKey(const std::vector<std::string>& lines) {
  std::map<std::string, std::string> entries;
  for (const std::string& line : lines) {
    size_t cut = line.rfind(' ');
    if (cut != std::string::npos) entries[line.substr(0, cut)] = line.substr(cut + 1);
  }
  return entries;
}

// Differences this comparison expects, by page and kind, with the reason. A
// kind not listed for a page must not differ at all.
struct KnownDifference {
  unsigned int page;
  char kind;   // 'V' validity, 'D' decoding, 'B' best fit, 'E' other encoding
  const char* why;
};
const KnownDifference knownDifferences[] = {
#include "code_page_known_differences.inc"
};

struct Tally {
  int count = 0;
  std::vector<std::string> examples;
};

int compare(const char* otherFile) {
  std::ifstream in(otherFile);
  if (!in) {
    std::fprintf(stderr, "code_page_dump: cannot read %s\n", otherFile);
    return 2;
  }
  std::vector<std::string> otherLines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) otherLines.push_back(line);
  }
  std::map<std::string, std::string> here = byKey(dumpTables()), there = byKey(otherLines);
  std::map<std::pair<unsigned int, char>, Tally> found;
  auto pageOf = [](const std::string& key, char* kind) {
    std::istringstream fields(key);
    unsigned int page = 0;
    fields >> *kind >> page;
    return page;
  };
  // A page one side cannot serve is one validity difference; its entries are not compared.
  auto servedByBoth = [&](unsigned int page) {
    std::string v = "V " + std::to_string(page);
    return here[v] == "1" && there[v] == "1";
  };
  auto note = [&](const std::string& key, const std::string& a, const std::string& b) {
    char kind;
    unsigned int page = pageOf(key, &kind);
    if (kind != 'V' && !servedByBoth(page)) return;
    // An encoding only the other side writes is its best-fit look-alike.
    if (kind == 'E' && a.empty()) kind = 'B';
    Tally& t = found[{page, kind}];
    if (t.examples.size() < 4)
      t.examples.push_back(key.substr(2) + ": " + (a.empty() ? "default" : a) + " | " +
                           (b.empty() ? "default" : b));
    ++t.count;
  };
  std::set<std::string> keys;
  for (const auto& entry : here) keys.insert(entry.first);
  for (const auto& entry : there) keys.insert(entry.first);
  for (const std::string& key : keys) {
    auto a = here.find(key), b = there.find(key);
    std::string mine = a == here.end() ? "" : a->second;
    std::string theirs = b == there.end() ? "" : b->second;
    if (mine != theirs) note(key, mine, theirs);
  }
  int unexpected = 0;
  std::printf("code pages: this build | %s\n", otherFile);
  for (const auto& [where, tally] : found) {
    const char* why = nullptr;
    for (const KnownDifference& d : knownDifferences) {
      if ((d.page == where.first || d.page == 0) && d.kind == where.second) why = d.why;
    }
    if (why == nullptr) ++unexpected;
    std::printf("%s page %u, %c: %d entr%s (%s)\n", why ? "known" : "UNEXPECTED", where.first,
                where.second, tally.count, tally.count == 1 ? "y" : "ies",
                why ? why : "not named in code_page_known_differences.inc");
    for (const std::string& example : tally.examples) std::printf("    %s\n", example.c_str());
  }
  std::printf("%zu entries compared, %zu kinds of difference, %d unexpected\n", here.size(),
              found.size(), unexpected);
  return unexpected == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--compare") == 0) return compare(argv[2]);
  if (argc != 1) {
    std::fprintf(stderr, "usage: code_page_dump [--compare FILE]\n");
    return 2;
  }
  std::string out;
  for (const std::string& line : dumpTables()) out += line + "\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
