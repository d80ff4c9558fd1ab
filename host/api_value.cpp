// Decoding of the value layouts a cursor delivers into typed values.
#include <cstdio>
#include <cstring>

#include "host/pghost.h"

namespace pghost {

namespace {
// Layout lengths of the converted kinds.
constexpr int32_t smallintLength = 2, integerLength = 4, booleanLength = 1;
// A date or a time is three 16-bit parts, 3 * 2 = 6 bytes, and a timestamp is one after the other,
// 6 + 6 = 12.
constexpr int32_t dateLength = 6, timeLength = 6, timestampLength = 12;

// A 16-bit integer stored most significant byte first.
int16_t bigEndian16(const unsigned char* p) {
  // Bytes 0x07 0xE8 give 0x07E8, or 2024. The last cast makes the top bit a sign, so 0xFF 0xFF
  // gives -1.
  return static_cast<int16_t>(static_cast<uint16_t>((p[0] << 8) | p[1]));
}

// A number of the plugin's own byte order (the host's: both run in one process).
template <class N>
N hostOrder(const unsigned char* p) {
  // Copied rather than read through a cast pointer, since p need not be aligned for N.
  N n;
  std::memcpy(&n, p, sizeof n);
  return n;
}

// A date or a time: three 16-bit parts, most significant byte first.
template <class Parts>
Parts threeParts(const unsigned char* p) {
  // Needs six readable bytes at p; decode checks the length before it gets here.
  return Parts{bigEndian16(p), bigEndian16(p + 2), bigEndian16(p + 4)};
}

// Two digits are a minimum: 7 gives "07", while 123 stays "123".
std::string twoDigits(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

std::string dateText(const Date& d) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
  return text;
}

std::string timeText(const Time& t) {
  return twoDigits(t.hour) + ":" + twoDigits(t.minute) + ":" + twoDigits(t.second);
}
}  // namespace

bool operator==(const Date& a, const Date& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day;
}
bool operator==(const Time& a, const Time& b) {
  return a.hour == b.hour && a.minute == b.minute && a.second == b.second;
}
bool operator==(const Timestamp& a, const Timestamp& b) {
  return a.date == b.date && a.time == b.time;
}

Value Value::decode(const void* data, uint8_t typeCode, int32_t length) {
  Value v;
  v.typeCode_ = typeCode;
  if (typeCode == fieldTypeNone) return v;  // no value, whatever else came with it
  const unsigned char* p = static_cast<const unsigned char*>(data);
  if (length < 0 || (p == nullptr && length > 0)) {
    v.kind_ = Kind::Invalid;
    return v;
  }
  auto expect = [&](int32_t wanted) {
    if (length == wanted) return true;
    v.kind_ = Kind::Invalid;
    v.bytes_.assign(reinterpret_cast<const char*>(p), static_cast<size_t>(length));
    return false;
  };
  // Stores the value read() gives as `kind` when the layout has its length.
  auto take = [&](int32_t wanted, Kind kind, auto read) {
    if (!expect(wanted)) return;
    v.kind_ = kind;
    v.number_ = read();
  };
  switch (typeCode) {
    case fieldTypeSmallint:
      take(smallintLength, Kind::Smallint, [p] { return hostOrder<int16_t>(p); });
      break;
    case fieldTypeInteger:
      take(integerLength, Kind::Integer, [p] { return hostOrder<int32_t>(p); });
      break;
    case fieldTypeBoolean:
      take(booleanLength, Kind::Boolean, [p] { return p[0] != 0; });
      break;
    case fieldTypeDate:
      take(dateLength, Kind::Date, [p] { return threeParts<pghost::Date>(p); });
      break;
    case fieldTypeTime:
      take(timeLength, Kind::Time, [p] { return threeParts<pghost::Time>(p); });
      break;
    case fieldTypeTimestamp:
      take(timestampLength, Kind::Timestamp, [p] {
        return pghost::Timestamp{threeParts<pghost::Date>(p), threeParts<pghost::Time>(p + 6)};
      });
      break;
    default:
      v.kind_ = typeCode == fieldTypeText ? Kind::Text : Kind::Unknown;
      if (length > 0)
        v.bytes_.assign(reinterpret_cast<const char*>(p), static_cast<size_t>(length));
      break;
  }
  return v;
}

// Text must be an optional sign and then digits up to its end, so "12 " and "1.5" give no number.
std::optional<int64_t> Value::integer64() const {
  if (kind_ == Kind::Smallint) return *smallint();
  if (kind_ == Kind::Integer) return *integer();
  if (kind_ != Kind::Text) return std::nullopt;
  size_t i = 0;
  bool negative = false;
  if (i < bytes_.size() && (bytes_[i] == '-' || bytes_[i] == '+')) negative = bytes_[i++] == '-';
  // Refuses empty text and a sign with nothing after it.
  if (i == bytes_.size()) return std::nullopt;
  // The magnitude in unsigned arithmetic, refused once it passes the range.
  const uint64_t largest = negative ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
  uint64_t magnitude = 0;
  for (; i < bytes_.size(); ++i) {
    // A character below '0' wraps round to a huge unsigned number, so the single test against 9
    // refuses both sides.
    unsigned digit = static_cast<unsigned char>(bytes_[i]) - static_cast<unsigned>('0');
    if (digit > 9) return std::nullopt;
    // Tested before multiplying, so the product cannot overflow. For a positive number at
    // magnitude 922337203685477580, digit 7 gives a limit of 922337203685477580 and passes; digit
    // 8 gives 922337203685477579 and is refused.
    if (magnitude > (largest - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  // Negated while unsigned, because a magnitude of 2^63 has no positive int64_t to negate; it
  // becomes the smallest int64_t.
  return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

std::string Value::toString() const {
  switch (kind_) {
    case Kind::Null:
      return std::string();
    case Kind::Smallint:
      return std::to_string(*smallint());
    case Kind::Integer:
      return std::to_string(*integer());
    case Kind::Boolean:
      return *boolean() ? "true" : "false";
    case Kind::Date:
      return dateText(*date());
    case Kind::Time:
      return timeText(*time());
    case Kind::Timestamp: {
      Timestamp t = *timestamp();
      return dateText(t.date) + " " + timeText(t.time);
    }
    case Kind::Text:
    case Kind::Unknown:
    case Kind::Invalid:
      return bytes_;
  }
  return std::string();
}

}  // namespace pghost
