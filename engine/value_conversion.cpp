// cursorColumnValue: a field of the current row converted by its host field
// type code into the shared static value buffers, or handed out in place.
#include <cstdint>
#include <cstring>

#include "backend/pg_result.h"
#include "engine/engine_callbacks.h"
#include "engine/number_parsing.h"
#include "engine/type_codes.h"

namespace plugin {

namespace {

// One buffer per converted kind, shared by every cursor: a value handed out
// here stays valid until the next conversion of the same kind.
int16_t smallintBuffer;
int32_t integerBuffer;
uint8_t booleanBuffer;
uint16_t dateBuffer[3];
uint16_t timeBuffer[3];
uint16_t timestampBuffer[6];

// First and last byte of one part of an ISO date, time or timestamp text.
struct Part {
  int32_t first, last;
};
constexpr Part dateParts[3] = {{0, 3}, {5, 6}, {8, 9}};
constexpr Part timeParts[3] = {{0, 1}, {3, 4}, {6, 7}};
constexpr Part timestampParts[6] = {{0, 3}, {5, 6}, {8, 9}, {11, 12}, {14, 15}, {17, 18}};

// The number `count` digits at text spell; *bad becomes nonzero when one of the
// bytes is no digit. Unrolled for each count.
template <int count>
inline uint32_t digitsAt(const char* text, uint32_t* bad) {
  uint32_t v = 0;
  for (int i = 0; i < count; ++i) {
    uint32_t digit = static_cast<uint32_t>(static_cast<unsigned char>(text[i])) - '0';
    *bad |= digit > 9 ? 1u : 0u;
    v = v * 10 + digit;
  }
  return v;
}

// The parts of an ISO date ("YYYY-MM-DD") and time ("HH:MM:SS") at text.
inline void isoDate(const char* text, uint16_t* out, uint32_t* bad) {
  out[0] = static_cast<uint16_t>(digitsAt<4>(text, bad));
  out[1] = static_cast<uint16_t>(digitsAt<2>(text + 5, bad));
  out[2] = static_cast<uint16_t>(digitsAt<2>(text + 8, bad));
}
inline void isoTime(const char* text, uint16_t* out, uint32_t* bad) {
  out[0] = static_cast<uint16_t>(digitsAt<2>(text, bad));
  out[1] = static_cast<uint16_t>(digitsAt<2>(text + 3, bad));
  out[2] = static_cast<uint16_t>(digitsAt<2>(text + 6, bad));
}

inline void isoTimestamp(const char* text, uint16_t* out, uint32_t* bad) {
  isoDate(text, out, bad);
  isoTime(text + 11, out + 3, bad);
}

// Each part is read within its own bytes and within the value: a text shorter
// than the layout gives 0 for the parts it does not reach. The parts go out
// most significant byte first. `iso` reads the layout's parts from a text long
// enough for all of them.
template <size_t N>
void convertParts(const PGvalue& field, const Part (&parts)[N], uint16_t (&buffer)[N],
                  void (*iso)(const char*, uint16_t*, uint32_t*)) {
  // The ISO text the server sends has a digit at every position of every part;
  // each part is then the number its digits spell, which is also what the
  // general reading below gives for such a text.
  if (field.length > parts[N - 1].last) {
    uint16_t parsed[N];
    uint32_t bad = 0;
    iso(field.value, parsed, &bad);
    if (bad == 0) {
      for (size_t k = 0; k < N; ++k) buffer[k] = swap16(parsed[k]);
      return;
    }
  }
  for (size_t k = 0; k < N; ++k) {
    int32_t end = parts[k].last + 1 < field.length ? parts[k].last + 1 : field.length;
    int32_t count = end - parts[k].first;
    int32_t value = count > 0 ? parseDecimalWithin(field.value + parts[k].first, count) : 0;
    buffer[k] = swap16(static_cast<uint16_t>(value));
  }
}

// parseDecimalCounted of a field's text, with the server's own integer texts
// (an optional '-', then digits) read in place; anything else, leading blanks
// or '+' for instance, goes to the general routine, which reads them the same.
int32_t parseInteger(const PGvalue& field) {
  const char* text = field.value;
  bool negative = text[0] == '-';
  int32_t i = negative ? 1 : 0;
  if (static_cast<uint32_t>(static_cast<unsigned char>(text[i])) - '0' > 9)
    return parseDecimalCounted(text, field.length);
  uint32_t value = 0;   // wraps modulo 2^32, as the general routine does
  for (; i < field.length; ++i) {
    uint32_t digit = static_cast<uint32_t>(static_cast<unsigned char>(text[i])) - '0';
    if (digit > 9) break;
    value = value * 10u + digit;
  }
  return static_cast<int32_t>(negative ? 0u - value : value);
}

}  // namespace

void ZOLT_CALL cursorColumnValue(DBCursor* cursor, int32_t column, void** value, uint8_t* type,
                                 int32_t* length) {
  if (value != nullptr) *value = nullptr;
  if (type != nullptr) *type = fieldTypeNone;
  if (length != nullptr) *length = 0;

  const PGresult* result = cursor->result;
  if (cursor->currentRow < 0 || cursor->currentRow >= result->rowCount) return;
  if (column < 0 || column >= result->fieldCount) return;
  const PGvalue& field = result->rows[cursor->currentRow][column];
  if (field.length < 0) return;   // NULL

  if (length != nullptr) *length = field.length;
  if (value != nullptr) *value = field.value;
  if (type == nullptr) return;   // the caller wants the text as received

  // Sets the delivered buffer, its code and its byte count.
  auto deliver = [&](void* buffer, uint8_t code, int32_t size) {
    if (value != nullptr) *value = buffer;
    *type = code;
    if (length != nullptr) *length = size;
  };
  const uint8_t code = result->fields[column].typeCode;
  switch (code) {
    case fieldTypeSmallint:
      smallintBuffer = static_cast<int16_t>(parseInteger(field));
      deliver(&smallintBuffer, code, sizeof smallintBuffer);
      break;
    case fieldTypeInteger:
      integerBuffer = parseInteger(field);
      deliver(&integerBuffer, code, sizeof integerBuffer);
      break;
    case fieldTypeBoolean:
      booleanBuffer = field.value[0] == 't' ? 1 : 0;
      deliver(&booleanBuffer, code, sizeof booleanBuffer);
      break;
    case fieldTypeDate:
      convertParts(field, dateParts, dateBuffer, isoDate);
      deliver(dateBuffer, code, sizeof dateBuffer);
      break;
    case fieldTypeTime:
      convertParts(field, timeParts, timeBuffer, isoTime);
      deliver(timeBuffer, code, sizeof timeBuffer);
      break;
    case fieldTypeTimestamp:
      convertParts(field, timestampParts, timestampBuffer, isoTimestamp);
      deliver(timestampBuffer, code, sizeof timestampBuffer);
      break;
    default:
      *type = fieldTypeText;   // every other code arrives as text in place
      break;
  }
}

}  // namespace plugin
