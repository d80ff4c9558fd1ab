// Windows code pages that this platform serves, with the iconv name of each.
#pragma once
#include <cstdint>

namespace platform {

struct CodePageEntry {
  unsigned int codePage;
  const char* iconvName;
  uint16_t unicodeDefault;  // what an undecodable byte sequence becomes
  char defaultByte;         // what an unrepresentable character becomes: the page's '?'
};

// The entry for codePage, or null when the table has none.
const CodePageEntry* findCodePage(unsigned int codePage);

}  // namespace platform
