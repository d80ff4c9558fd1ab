// Error and notice texts of the 3.0 path, laid out as the 1.0 path gets them.
#include "backend/server_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "backend/protocol3_limits.h"
#include "sql/error_position.h"

namespace plugin::proto3 {

using namespace pgwire;  // the wire codes, by the protocol's names

namespace {

// Appends into a fixed buffer, dropping what does not fit.
struct TextOut {
  // The buffer size counts the terminating zero byte; length does not, so length stays at most
  // capacity - 1.
  char* out;
  int32_t capacity;
  int32_t length;

  void add(const char* s, size_t n) {
    // One byte is held back for the terminator: with capacity 8 and length 5 there is room for 2,
    // so adding "abc" stores "ab" and every later add does nothing.
    int32_t room = capacity - 1 - length;
    if (room <= 0) return;
    if (n > static_cast<size_t>(room)) n = static_cast<size_t>(room);
    std::memcpy(out + length, s, n);
    length += static_cast<int32_t>(n);
    out[length] = 0;
  }
  void add(const char* s) { add(s, std::strlen(s)); }
  void add(const std::string& s) { add(s.data(), s.size()); }
};

// Pointers into the message body, not copies, so the body must outlive them; null means the field
// did not come.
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
  // Each field is a code byte, then its text, then a zero byte; a zero where a code is due ends
  // the list.
  while (at < end && *at != 0) {
    char code = *at++;
    // The search stops at the body's end, so a stored pointer always has its zero byte inside the
    // body and can be read as a C string.
    const char* zero = static_cast<const char*>(std::memchr(at, 0, static_cast<size_t>(end - at)));
    if (zero == nullptr) break;
    switch (code) {
      case fieldSeverity:
        f.severity = at;
        break;
      case fieldMessage:
        f.message = at;
        break;
      case fieldDetail:
        f.detail = at;
        break;
      case fieldHint:
        f.hint = at;
        break;
      case fieldPosition:
        f.position = at;
        break;
      case fieldInternalPosition:
        f.internalPosition = at;
        break;
      case fieldInternalQuery:
        f.internalQuery = at;
        break;
      case fieldContext:
        f.context = at;
        break;
      // Unknown codes are skipped over, text and all; a code that comes twice keeps its last text.
      default:
        break;
    }
    at = zero + 1;
  }
  return f;
}

void addLabelled(TextOut& t, const char* label, const char* value) {
  if (value == nullptr) return;
  t.add(label);
  t.add(value);
  t.add("\n");
}

}  // namespace

// The fields are read from body while out is being written, so the two must not overlap.
void formatServerText(const char* body, int32_t length, const char* query, bool isError, char* out,
                      int32_t capacity) {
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
  // The position in the caller's query wins over an internal one; without a query text to point
  // into, the bare number goes on the message line instead.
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
  // strtol gives 0 for text that is no number, which drops the display and keeps the rest.
  if (displayQuery != nullptr && position > 0)
    t.add(pgsql::errorPositionDisplay(displayQuery, position));
  addLabelled(t, "DETAIL:  ", f.detail);
  addLabelled(t, "HINT:  ", f.hint);
  // Added whenever the field came, even if the display above already drew on the same query.
  addLabelled(t, "QUERY:  ", f.internalQuery);
  if (isError) addLabelled(t, "CONTEXT:  ", f.context);
}

}  // namespace plugin::proto3
