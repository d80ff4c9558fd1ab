// The LINE and caret display of an error's position, as a terminal shows it.
#include "sql/error_position.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace pgsql {

namespace {

constexpr int displayWidth = 60;      // the LINE display's widest extract, in screen columns
constexpr int keepRightOfCaret = 10;  // columns kept right of the caret when cutting

// Byte length of the UTF-8 sequence that starts with lead (1 for a stray byte),
// never past the text's zero byte.
int sequenceLength(const char* s) {
  auto lead = static_cast<unsigned char>(*s);
  int n = lead < 0x80             ? 1
          : (lead & 0xE0) == 0xC0 ? 2
          : (lead & 0xF0) == 0xE0 ? 3
          : (lead & 0xF8) == 0xF0 ? 4
                                  : 1;
  for (int i = 1; i < n; ++i)
    if (s[i] == 0) return i;
  return n;
}

// Screen columns of one UTF-8 character: 2 for the wide East Asian ranges,
// else 1 (a character of no width counts as one, as the caret needs a column).
int columns(const char* s, int n) {
  if (n < 3) return 1;
  auto b = reinterpret_cast<const unsigned char*>(s);
  uint32_t cp = n == 3 ? ((b[0] & 0x0Fu) << 12) | ((b[1] & 0x3Fu) << 6) | (b[2] & 0x3Fu)
                       : ((b[0] & 0x07u) << 18) | ((b[1] & 0x3Fu) << 12) | ((b[2] & 0x3Fu) << 6) |
                             (b[3] & 0x3Fu);
  bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF && cp != 0x303F) ||
              (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
              (cp >= 0xFE30 && cp <= 0xFE6F) || (cp >= 0xFF00 && cp <= 0xFF5F) ||
              (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x2FFFD) ||
              (cp >= 0x30000 && cp <= 0x3FFFD);
  return wide ? 2 : 1;
}

// The LINE n: display of the query's line holding character `position` (from
// 1) and the caret line under it, cut to about 60 columns around the caret.
}  // namespace

std::string errorPositionDisplay(std::string_view text, long position) {
  std::string out;
  // The text up to its first zero byte, as the server read it.
  std::string owned(text.substr(0, text.find('\0')));
  const char* query = owned.c_str();
  long loc = position - 1;
  if (loc < 0) return out;
  // Per character: its byte offset and screen column; one entry past the end.
  std::vector<size_t> byteAt;
  std::vector<int> columnAt;
  size_t length = std::strlen(query);
  byteAt.reserve(length + 1);
  columnAt.reserve(length + 1);
  int line = 1;
  long begin = 0, end = -1, count = 0;
  size_t offset = 0;
  int column = 0;
  for (; query[offset] != 0; ++count) {
    char c = query[offset];
    byteAt.push_back(offset);
    columnAt.push_back(column);
    if (c == '\r' || c == '\n') {
      if (count < loc) {
        // A CR LF pair ends one line.
        if (c == '\r' || count == 0 || query[byteAt[count - 1]] != '\r') ++line;
        begin = count + 1;
      } else {
        end = count;
        break;
      }
    }
    int n = sequenceLength(query + offset);
    column += columns(query + offset, n);
    offset += static_cast<size_t>(n);
  }
  if (end < 0) {
    end = count;
    byteAt.push_back(offset);
    columnAt.push_back(column);
  }
  if (loc > count) return out;  // past the query: no display

  bool cutLeft = false, cutRight = false;
  if (columnAt[end] - columnAt[begin] > displayWidth) {
    if (columnAt[begin] + displayWidth >= columnAt[loc] + keepRightOfCaret) {
      while (columnAt[end] - columnAt[begin] > displayWidth) --end;
      cutRight = true;
    } else {
      while (columnAt[loc] + keepRightOfCaret < columnAt[end]) {
        --end;
        cutRight = true;
      }
      while (columnAt[end] - columnAt[begin] > displayWidth) {
        ++begin;
        cutLeft = true;
      }
    }
  }

  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "LINE %d: %s", line, cutLeft ? "..." : "");
  out += prefix;
  // Tabs show as blanks, so the caret stays under its character.
  for (size_t i = byteAt[begin]; i < byteAt[end]; ++i) out += query[i] == '\t' ? ' ' : query[i];
  if (cutRight) out += "...";
  out += '\n';
  out.append(std::strlen(prefix) + static_cast<size_t>(columnAt[loc] - columnAt[begin]), ' ');
  out += "^\n";
  return out;
}

}  // namespace pgsql
