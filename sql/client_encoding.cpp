#include "sql/client_encoding.h"

#include <cstring>
#include <string>

namespace pgsql {
namespace {

const char* const kClientOnlyEncodings[] = {
    "SJIS",   "BIG5",   "GBK",    "UHC",    "GB18030", "JOHAB", "SHIFTJIS", "MSKANJI",
    "WIN932", "WIN936", "WIN949", "WIN950", "CP932",   "CP936", "CP949",    "CP950"};

// A name as the server reads it: case and the characters - and _ do not count.
std::string encodingKey(const char* name) {
  std::string key;
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p == '-' || *p == '_') continue;
    key += static_cast<char>(*p >= 'a' && *p <= 'z' ? *p - 'a' + 'A' : *p);
  }
  return key;
}

}  // namespace

bool isClientOnlyEncoding(const char* name) {
  if (name == nullptr) return false;
  const std::string key = encodingKey(name);
  for (const char* known : kClientOnlyEncodings) {
    if (key == known) return true;
  }
  return false;
}

}  // namespace pgsql
