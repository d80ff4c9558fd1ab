// Protocol-1.0 back-end message writer: byte layout of each message.
#include "gateway/message_writer.h"

#include <cstring>

#include "protocol/wire_codes.h"

namespace pggate {

// Everything up to the first zero byte is kept. Copied whole, an inner zero would end the text
// early for the reader, who would take the bytes after it for the next field.
void MessageWriter::text(const std::string& s) {
  const void* zero = std::memchr(s.data(), 0, s.size());
  const std::size_t n = zero ? static_cast<const char*>(zero) - s.data() : s.size();
  out_.append(s.data(), n);
  out_.push_back('\0');
}

void MessageWriter::int32(std::uint32_t v) {
  // Shifting gives the same bytes on a host of either endianness: 23 goes out as 00 00 00 17.
  const char b[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 8), static_cast<char>(v)};
  out_.append(b, 4);
}

void MessageWriter::int16(std::uint16_t v) {
  const char b[2] = {static_cast<char>(v >> 8), static_cast<char>(v)};
  out_.append(b, 2);
}

void MessageWriter::portal(const std::string& name) {
  out_.push_back(pgwire::msgCursorResponse);
  text(name);
}

void MessageWriter::rowDescription(const std::vector<FieldDescription>& fields) {
  out_.push_back(pgwire::msgRowDescription);
  int16(static_cast<std::uint16_t>(fields.size()));
  for (const FieldDescription& f : fields) {
    text(f.name);
    int32(f.typeOid);
    // The cast keeps the bits, so a variable size of -1 goes out as FF FF.
    int16(static_cast<std::uint16_t>(f.typeSize));
  }
}

void MessageWriter::row(bool binary, const std::vector<FieldValue>& values) {
  // Rows are most of what a gateway writes: each is sized first and laid out
  // in place, with no append (and no growth check) per field.
  const std::size_t bitmapBytes = (values.size() + 7) / 8;
  // Type byte, bitmap, then 4 length bytes and the data of each present value. For "ab", null and
  // "" that is 1 + 1 + 6 + 4 = 12 bytes. This sum must match what the loop below writes, or the
  // copies run past the buffer's end.
  std::size_t size = 1 + bitmapBytes;
  for (const FieldValue& v : values) {
    if (!v.isNull) size += 4 + v.length;
  }
  const std::size_t start = out_.size();
  out_.resize(start + size);  // zero-filled: every bitmap bit starts clear
  // Taken only after the resize, which may move the buffer.
  char* p = &out_[start];
  *p++ = binary ? pgwire::msgBinaryRow : pgwire::msgAsciiRow;
  char* bitmap = p;
  p += bitmapBytes;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const FieldValue& v = values[i];
    // A null is just its clear bit: no length, no data. In the example above the bitmap is
    // 10100000.
    if (v.isNull) continue;
    bitmap[i / 8] =
        static_cast<char>(static_cast<unsigned char>(bitmap[i / 8]) | (0x80u >> (i % 8)));
    // For "ab" a text row says 6 and a binary row 2.
    const std::uint32_t length = static_cast<std::uint32_t>(binary ? v.length : v.length + 4);
    p[0] = static_cast<char>(length >> 24);
    p[1] = static_cast<char>(length >> 16);
    p[2] = static_cast<char>(length >> 8);
    p[3] = static_cast<char>(length);
    // An empty value may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (v.length > 0) std::memcpy(p + 4, v.data, v.length);
    // Advances by v.length, since length already counts the prefix in a text row.
    p += 4 + v.length;
  }
}

void MessageWriter::completion(const std::string& tag) {
  out_.push_back(pgwire::msgCommandComplete);
  text(tag);
}

void MessageWriter::emptyQuery() {
  out_.push_back(pgwire::msgEmptyQuery);
  out_.push_back('\0');
}

void MessageWriter::error(const std::string& s) {
  out_.push_back(pgwire::msgErrorResponse);
  text(s);
}

void MessageWriter::notice(const std::string& s) {
  out_.push_back(pgwire::msgNoticeResponse);
  text(s);
}

void MessageWriter::diagnosticFields(char kind, const std::string& body) {
  out_.push_back(pgwire::msgDiagnosticFields);
  out_.push_back(kind);
  // Appended whole, not through text(), which would cut the body at its first field's zero.
  out_.append(body);
}

void MessageWriter::authentication(std::int32_t code) {
  out_.push_back(pgwire::msgAuthentication);
  int32(static_cast<std::uint32_t>(code));
}

void MessageWriter::copyInResponse() { out_.push_back(pgwire::msgCopyInResponse); }

void MessageWriter::copyOutResponse() { out_.push_back(pgwire::msgCopyOutResponse); }

void MessageWriter::copyBytes(const char* bytes, std::size_t length) { out_.append(bytes, length); }

}  // namespace pggate
