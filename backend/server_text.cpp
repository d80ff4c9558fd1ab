// Error and notice texts of the 3.0 path, laid out as the 1.0 path gets them.
#include "backend/server_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "backend/protocol3_limits.h"

namespace plugin::proto3 {

using namespace pgwire;   // the wire codes, by the protocol's names

namespace {

constexpr int displayWidth = 60;   // the LINE display's widest extract, in screen columns
constexpr int keepRightOfCaret = 10;   // columns kept right of the caret when cutting

// Appends into a fixed buffer, dropping what does not fit.
struct TextOut {
  char* out;
  int32_t capacity;
  int32_t length;

  void add(const char* s, size_t n) {
    int32_t room = capacity - 1 - length;
    if (room <= 0) return;
    if (n > static_cast<size_t>(room)) n = static_cast<size_t>(room);
    std::memcpy(out + length, s, n);
    length += static_cast<int32_t>(n);
    out[length] = 0;
  }
  void add(const char* s) { add(s, std::strlen(s)); }
  void repeat(char c, int count) {
    for (int i = 0; i < count; ++i) add(&c, 1);
  }
};

struct Fields {
  const char* severity = nullptr;
  const char* message = nullptr;
  const char* detail = nullptr;
  const char* hint = nullptr;
  const char* position = nullptr;
  const char* internalPosition = nullptr;
  const char* internalQuery = nullptr;
  const char* context = nullptr;
};

// Fields of the body; a field cut off by the body's end is left out.
Fields parseFields(const char* body, int32_t length) {
  Fields f;
  const char* at = body;
  const char* end = body + (length > 0 ? length : 0);
  while (at < end && *at != 0) {
    char code = *at++;
    const char* zero = static_cast<const char*>(std::memchr(at, 0, static_cast<size_t>(end - at)));
    if (zero == nullptr) break;
    switch (code) {
      case fieldSeverity: f.severity = at; break;
      case fieldMessage: f.message = at; break;
      case fieldDetail: f.detail = at; break;
      case fieldHint: f.hint = at; break;
      case fieldPosition: f.position = at; break;
      case fieldInternalPosition: f.internalPosition = at; break;
      case fieldInternalQuery: f.internalQuery = at; break;
      case fieldContext: f.context = at; break;
      default: break;
    }
    at = zero + 1;
  }
  return f;
}

// Byte length of the UTF-8 sequence that starts with lead (1 for a stray byte),
// never past the text's zero byte.
int sequenceLength(const char* s) {
  auto lead = static_cast<unsigned char>(*s);
  int n = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3
        : (lead & 0xF8) == 0xF0 ? 4 : 1;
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
void addPosition(TextOut& t, const char* query, long position) {
  long loc = position - 1;
  if (loc < 0) return;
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
  if (loc > count) return;   // past the query: no display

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
  t.add(prefix);
  // Tabs show as blanks, so the caret stays under its character.
  for (size_t i = byteAt[begin]; i < byteAt[end]; ++i) t.add(query[i] == '\t' ? " " : &query[i], 1);
  if (cutRight) t.add("...");
  t.add("\n");
  t.repeat(' ', static_cast<int>(std::strlen(prefix)) + columnAt[loc] - columnAt[begin]);
  t.add("^\n");
}

void addLabelled(TextOut& t, const char* label, const char* value) {
  if (value == nullptr) return;
  t.add(label);
  t.add(value);
  t.add("\n");
}

}  // namespace

void formatServerText(const char* body, int32_t length, const char* query, bool isError,
                      char* out, int32_t capacity) {
  if (capacity <= 0) return;
  out[0] = 0;
  TextOut t{out, capacity, 0};
  Fields f = parseFields(body, length);
  // A text without a severity gets the one the 1.0 path puts in front.
  t.add(f.severity != nullptr ? f.severity : isError ? "ERROR" : "NOTICE");
  t.add(":  ");
  if (f.message != nullptr) t.add(f.message);

  const char* displayQuery = nullptr;
  long position = 0;
  if (f.position != nullptr) {
    if (query != nullptr) {
      displayQuery = query;
      position = std::strtol(f.position, nullptr, 10);
    } else {
      t.add(" at character ");
      t.add(f.position);
    }
  } else if (f.internalPosition != nullptr) {
    if (f.internalQuery != nullptr) {
      displayQuery = f.internalQuery;
      position = std::strtol(f.internalPosition, nullptr, 10);
    } else {
      t.add(" at character ");
      t.add(f.internalPosition);
    }
  }
  t.add("\n");
  if (displayQuery != nullptr && position > 0) addPosition(t, displayQuery, position);
  addLabelled(t, "DETAIL:  ", f.detail);
  addLabelled(t, "HINT:  ", f.hint);
  addLabelled(t, "QUERY:  ", f.internalQuery);
  if (isError) addLabelled(t, "CONTEXT:  ", f.context);
}

}  // namespace plugin::proto3
