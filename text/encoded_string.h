// EncodedString: the plugin's reference-counted byte string with a text-encoding tag.
#pragma once
#include <array>
#include <cstdint>

namespace plugin {

// Encoding tags: 32-bit values; the low 16 bits are the base encoding.
typedef uint32_t TextEncoding;
constexpr TextEncoding EncUnknown = 0xFFFF;  // nothing identified; every new record starts so
constexpr TextEncoding EncAscii = 0x0600;    // 7-bit text; what an empty string reads as
constexpr TextEncoding EncUtf8 = 0x08000100;
constexpr TextEncoding EncUtf16 = 0x0100;  // host byte order; 0x0100-0x01FF is the UTF-16 range

// True for tags 0x0100 to 0x01FF.
inline bool isUtf16Range(TextEncoding tag) { return tag >= 0x0100 && tag <= 0x01FF; }

// The tag that text in a and text in b can both carry as they stand, or EncUnknown.
TextEncoding commonEncoding(TextEncoding a, TextEncoding b);

// The shared record behind EncodedString handles. The buffer holds a length
// prefix byte (capped at 255), the text from byte 1, and two zero bytes after
// the length the record was made for.
struct StringRecord {
  int32_t refCount;  // handles holding the record; 1 when made
  char* buffer;      // capacity bytes from the string pool (or malloc when large)
  int32_t capacity;  // made-for length + 2; the block is given back with this size
  int32_t length;    // text bytes, 1 .. capacity - 2
  TextEncoding encoding;
};

// A handle to a StringRecord, or none (the empty string). Copying shares the
// record; every operation that changes text builds a new record and swaps it in.
// Failure to get storage is never reported: the string simply ends up empty.
class EncodedString {
 public:
  EncodedString() = default;
  EncodedString(const EncodedString& other);
  EncodedString(EncodedString&& other) noexcept;
  // Takes over one reference of record (as handed out by retain); none gives empty.
  explicit EncodedString(StringRecord* adopted) : record_(adopted) {}
  EncodedString& operator=(const EncodedString& other);
  EncodedString& operator=(EncodedString&& other) noexcept;
  ~EncodedString() { release(); }

  // Replaces the record by a fresh one with room for n text bytes (not
  // written; bytes n and n+1 of the text area are zero); n <= 0 gives empty.
  void allocateText(int32_t n);
  // Replaces the record by one holding a copy of n bytes (bytes may be null:
  // room only). Tag EncUnknown: the caller sets it.
  void setBytes(const void* bytes, int32_t n);
  // Sets the tag of a non-empty string; an empty string stays empty. A record
  // other handles share is copied first, so only this handle's tag changes.
  void setEncoding(TextEncoding tag);
  TextEncoding encoding() const;  // EncAscii for the empty string
  int32_t length() const;         // 0 for the empty string
  // First text byte, always zero-terminated; a static "" (not to be written) when empty.
  const char* text() const;
  // Shares other's record; assigning a handle to itself does nothing.
  void assign(const EncodedString& other);
  // Drops this handle's reference; the string becomes empty.
  void release();
  // Adds a reference and hands the record out (null when empty); the receiver
  // owns that reference (wrap it in EncodedString(record) to give it back).
  StringRecord* retain() const;
  // Appends a zero-terminated text in place; appending to an empty string
  // gives that text tagged EncUnknown. Null appends nothing.
  EncodedString& appendCText(const char* s);
  // A new string: this text followed by byte x. Tag: commonEncoding(tag,
  // EncAscii) for x < 0x80, EncUnknown otherwise.
  EncodedString concatByte(unsigned char x) const;
  // Address of text byte i for writing; a shared record is first copied so
  // the write stays private. Empty: a static scratch byte.
  char* writableByte(int32_t i);

  // Appends other in place, converting to a shared encoding when the tags
  // differ (text_encoding.cpp).
  EncodedString& appendString(const EncodedString& other);

  // The record held, or null; for identity tests (the conversion cache, tests).
  const StringRecord* record() const { return record_; }
  // Lowers the text length of a record this handle holds alone to n
  // (0 < n <= length); the byte after the new end is set to 0.
  void truncate(int32_t n);

 private:
  StringRecord* record_ = nullptr;
};

// Case-insensitive comparisons through upperCaseTable; -1, 0 or 1.
// Folds a-z and the lower-case Mac OS Roman letters to their capitals.
extern const std::array<unsigned char, 256> upperCaseTable;
// Either text may be null: null sorts before everything but null.
int compareTextNoCase(const char* a, const char* b);
int compareBytesNoCase(const char* a, int32_t aCount, const char* b, int32_t bCount);

}  // namespace plugin
