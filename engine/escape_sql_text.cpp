// escapeSQLText on the linear text builder.
#include "engine/escape_sql_text.h"

#include "engine/sql_escape.h"
#include "text/text_builder.h"

namespace plugin {

EncodedString escapeSQLText(const char* bytes, int32_t n) {
  TextBuilder builder;
  for (int32_t i = 0; i < n; ++i) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (const char* replacement = literalEscapeFor(b))
      builder.appendCText(replacement);
    else
      builder.appendByte(b);
  }
  EncodedString escaped = builder.finish();
  // The chain this replaces opens a backslash or quote replacement with an
  // append to the empty string, which tags the result EncUnknown from then
  // on; the zero byte's replacement is appended as an EncAscii string and
  // keeps EncAscii. The builder already follows every later step.
  if (n > 0 && (bytes[0] == '\\' || bytes[0] == '\'' || bytes[0] == '"'))
    escaped.setEncoding(EncUnknown);
  return escaped;
}

}  // namespace plugin
