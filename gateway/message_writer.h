// Protocol-1.0 back-end message writer: appends P, T, D, B, C, I, E, N, R, G and H messages
// (and the diagnostic fields of an error or notice) to a buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pggate {

struct FieldDescription {
  std::string name;
  std::uint32_t typeOid = 0;
  std::int16_t typeSize = 0;  // negative for types of variable size
};

// One value of a row; data is not owned and need not be zero-terminated.
struct FieldValue {
  const char* data = nullptr;
  std::size_t length = 0;
  bool isNull = true;
};

// Appends encoded messages to a caller-owned byte string. Integers go out in
// network byte order; texts end with a zero byte (a text is cut at an inner zero
// byte, which the protocol cannot carry).
class MessageWriter {
 public:
  explicit MessageWriter(std::string& out) : out_(out) {}

  void portal(const std::string& name);                              // 'P'
  void rowDescription(const std::vector<FieldDescription>& fields);  // 'T'
  // 'D' for a text row, 'B' for a binary row: the null-values bitmap (most
  // significant bit first, set = value present), then each present value with
  // its length; a text row's length counts its own 4 bytes, a binary row's not.
  void row(bool binary, const std::vector<FieldValue>& values);
  void completion(const std::string& tag);  // 'C'
  void emptyQuery();                        // 'I' and one zero byte
  void error(const std::string& text);      // 'E'
  void notice(const std::string& text);     // 'N'
  // msgDiagnosticFields: kind ('E' or 'N') and a field body (code, value and
  // zero per field, then a zero), for a client that asked for them.
  void diagnosticFields(char kind, const std::string& body);
  void authentication(std::int32_t code);  // 'R'
  // COPY: 'G' (the client sends its lines next) and 'H' (lines follow), each
  // the type byte alone; the lines themselves go out as they are.
  void copyInResponse();
  void copyOutResponse();
  void copyBytes(const char* bytes, std::size_t length);

 private:
  void text(const std::string& s);
  void int32(std::uint32_t v);
  void int16(std::uint16_t v);

  std::string& out_;
};

}  // namespace pggate
