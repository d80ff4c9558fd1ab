// cursorColumnValue: a field of the current row converted by its host field
// type code into the shared static value buffers, or handed out in place.
#include <cstdint>
#include <cstring>

#include "backend/pg_result.h"
#include "engine/engine_callbacks.h"
#include "engine/number_parsing.h"
#include "types/type_codes.h"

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

// Type OIDs whose binary form is an unsigned 32-bit number: oid, xid, cid.
bool isUnsignedOID(int32_t oid) { return oid == 26 || oid == 28 || oid == 29; }

// Room for the decimal text of any 64-bit number and its zero byte: a binary
// integer outside the signed 32-bit range goes out as text, as it would in a
// text row.
char numberText[24];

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

inline uint32_t mismatch(const char* text, int32_t at, char separator) {
  return text[at] != separator ? 1u : 0u;
}

// The parts of an ISO date ("YYYY-MM-DD") and time ("HH:MM:SS") at text;
// *bad becomes nonzero when a digit or a separator is not where the form has it.
inline void isoDate(const char* text, uint16_t* out, uint32_t* bad) {
  out[0] = static_cast<uint16_t>(digitsAt<4>(text, bad));
  out[1] = static_cast<uint16_t>(digitsAt<2>(text + 5, bad));
  out[2] = static_cast<uint16_t>(digitsAt<2>(text + 8, bad));
  *bad |= mismatch(text, 4, '-') | mismatch(text, 7, '-');
}
inline void isoTime(const char* text, uint16_t* out, uint32_t* bad) {
  out[0] = static_cast<uint16_t>(digitsAt<2>(text, bad));
  out[1] = static_cast<uint16_t>(digitsAt<2>(text + 3, bad));
  out[2] = static_cast<uint16_t>(digitsAt<2>(text + 6, bad));
  *bad |= mismatch(text, 2, ':') | mismatch(text, 5, ':');
}
inline void isoTimestamp(const char* text, uint16_t* out, uint32_t* bad) {
  isoDate(text, out, bad);
  *bad |= mismatch(text, 10, ' ');
  isoTime(text + 11, out + 3, bad);
}

// What may follow the seconds of a time or timestamp and is left out of the
// record: a fraction and a zone offset. A letter (" BC") or a blank is not.
bool onlyFractionAndZone(const char* text, int32_t from, int32_t length) {
  for (int32_t i = from; i < length; ++i) {
    char c = text[i];
    if (!((c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == ':')) return false;
  }
  return true;
}

// Fills buffer (most significant byte first) from the plain ISO form with a
// four-digit year; false for any other text (infinity, -infinity, a BC date, a
// year of five or more digits, a cut or stray text), which the record could
// only show wrong and the host therefore gets as text. `size` is the form's
// length; a date allows nothing after it.
template <size_t N>
bool convertIso(const PGvalue& field, int32_t size, bool tail, uint16_t (&buffer)[N],
                void (*iso)(const char*, uint16_t*, uint32_t*)) {
  if (field.length < size) return false;
  if (field.length > size && (!tail || !onlyFractionAndZone(field.value, size, field.length)))
    return false;
  uint16_t parsed[N];
  uint32_t bad = 0;
  iso(field.value, parsed, &bad);
  if (bad != 0) return false;
  for (size_t k = 0; k < N; ++k) buffer[k] = swap16(parsed[k]);
  return true;
}

constexpr int32_t isoDateSize = 10;
constexpr int32_t isoTimeSize = 8;
constexpr int32_t isoTimestampSize = 19;

// Writes the decimal text of v and a zero byte into out (room for 21 bytes);
// answers the text's length. No printf: the Windows C runtime's lacks %lld.
int32_t decimalText(int64_t v, char* out) {
  uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  char reversed[20];
  int32_t n = 0;
  do {
    reversed[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  int32_t length = 0;
  if (v < 0) out[length++] = '-';
  while (n > 0) out[length++] = reversed[--n];
  out[length] = 0;
  return length;
}

// A binary value's bytes, network byte order, as an unsigned number.
uint64_t bigEndian(const char* bytes, int32_t n) {
  uint64_t v = 0;
  for (int32_t i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[i]);
  return v;
}

// Year, month and day of a day count from 2000-01-01 (the binary date's
// epoch), in the proleptic Gregorian calendar; false outside years 1 to 9999.
bool civilDate(int32_t days, uint16_t out[3]) {
  int64_t z = static_cast<int64_t>(days) + 10957 + 719468;  // from 0000-03-01
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t dayOfEra = z - era * 146097;
  int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  int64_t mp = (5 * dayOfYear + 2) / 153;
  int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
  int64_t month = mp < 10 ? mp + 3 : mp - 9;
  int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  if (year < 1 || year > 9999) return false;
  out[0] = static_cast<uint16_t>(year);
  out[1] = static_cast<uint16_t>(month);
  out[2] = static_cast<uint16_t>(day);
  return true;
}

// A value of a binary cursor's row: its bytes are the type's binary form, so
// integers, booleans and dates are read from them (network byte order); any
// other value, or one whose length does not fit its form, goes out as its bytes
// with code 5, never as a number parsed from them.
template <class Deliver, class AsText>
void convertBinary(const PGvalue& field, const PGfieldDesc& desc, Deliver& deliver,
                   AsText& asText) {
  const uint8_t code = desc.typeCode;
  const int32_t n = field.length;
  const uint64_t bits = n <= 8 ? bigEndian(field.value, n) : 0;
  if ((code == fieldTypeSmallint || code == fieldTypeInteger) && (n == 2 || n == 4 || n == 8)) {
    int64_t number =
        n == 2   ? static_cast<int16_t>(bits)
        : n == 4 ? (isUnsignedOID(desc.oid) ? static_cast<int64_t>(static_cast<uint32_t>(bits))
                                            : static_cast<int32_t>(bits))
                 : static_cast<int64_t>(bits);
    if (code == fieldTypeSmallint && n == 2) {
      smallintBuffer = static_cast<int16_t>(number);
      deliver(&smallintBuffer, code, sizeof smallintBuffer);
    } else if (number >= INT32_MIN && number <= INT32_MAX) {
      integerBuffer = static_cast<int32_t>(number);
      deliver(&integerBuffer, fieldTypeInteger, sizeof integerBuffer);
    } else {
      deliver(numberText, fieldTypeText, decimalText(number, numberText));
    }
    return;
  }
  if (code == fieldTypeBoolean && n == 1) {
    booleanBuffer = field.value[0] != 0 ? 1 : 0;
    deliver(&booleanBuffer, code, sizeof booleanBuffer);
    return;
  }
  if (code == fieldTypeDate && n == 4) {
    uint16_t parts[3];
    if (civilDate(static_cast<int32_t>(static_cast<uint32_t>(bits)), parts)) {
      for (int k = 0; k < 3; ++k) dateBuffer[k] = swap16(parts[k]);
      deliver(dateBuffer, code, sizeof dateBuffer);
      return;
    }
  }
  asText();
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
  if (field.length < 0) return;  // NULL

  if (length != nullptr) *length = field.length;
  if (value != nullptr) *value = field.value;
  if (type == nullptr) return;  // the caller wants the text as received

  // Sets the delivered buffer, its code and its byte count.
  auto deliver = [&](void* buffer, uint8_t code, int32_t size) {
    if (value != nullptr) *value = buffer;
    *type = code;
    if (length != nullptr) *length = size;
  };
  const PGfieldDesc& desc = result->fields[column];
  const uint8_t code = desc.typeCode;
  // Every value the record cannot hold goes out in place as text (code 5).
  auto asText = [&]() { *type = fieldTypeText; };
  if (result->binaryRows != 0) {
    convertBinary(field, desc, deliver, asText);
    return;
  }
  // Delivers the buffer when the text converted into it, else the text.
  auto deliverIf = [&](bool converted, void* buffer, int32_t size) {
    if (converted) deliver(buffer, code, size);
    else asText();
  };
  switch (code) {
    case fieldTypeSmallint:
      smallintBuffer = static_cast<int16_t>(parseDecimalCounted(field.value, field.length));
      deliver(&smallintBuffer, code, sizeof smallintBuffer);
      break;
    case fieldTypeInteger:
      deliverIf(parseDecimalCountedInRange(field.value, field.length, &integerBuffer),
                &integerBuffer, sizeof integerBuffer);
      break;
    case fieldTypeBoolean:
      booleanBuffer = field.value[0] == 't' ? 1 : 0;
      deliver(&booleanBuffer, code, sizeof booleanBuffer);
      break;
    case fieldTypeDate:
      deliverIf(convertIso(field, isoDateSize, false, dateBuffer, isoDate), dateBuffer,
                sizeof dateBuffer);
      break;
    case fieldTypeTime:
      deliverIf(convertIso(field, isoTimeSize, true, timeBuffer, isoTime), timeBuffer,
                sizeof timeBuffer);
      break;
    case fieldTypeTimestamp:
      deliverIf(convertIso(field, isoTimestampSize, true, timestampBuffer, isoTimestamp),
                timestampBuffer, sizeof timestampBuffer);
      break;
    default:
      asText();  // every other code arrives as text in place
      break;
  }
}

}  // namespace plugin
