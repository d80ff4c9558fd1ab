// TextEncodingUtil: code pages of encoding tags, conversion between tags, and
// the joins and comparison that may need a conversion first.
#pragma once
#include <cstdint>
#include "text/encoded_string.h"

namespace plugin {

// Pseudo code pages: never handed to the platform, they route convertText
// through the Japanese converters.
constexpr uint32_t EucJpCodePage = 900000;
constexpr uint32_t Iso2022JpCodePage = 900001;

// Windows code page for a tag. Answers whether it is valid; codePage gets the
// page (0 when the tag has none).
[[nodiscard]] bool codePageForEncoding(TextEncoding tag, uint32_t* codePage);
// The user's default encoding, from the user language id; fixed on first call.
TextEncoding systemEncoding();
// The encoding systemEncoding picks for a Windows language identifier.
TextEncoding encodingForLanguage(uint16_t langId);

// a followed by b; when the tags differ both are first brought to one encoding.
EncodedString concat(const EncodedString& a, const EncodedString& b);
// Case-insensitive comparison after unifying encodings; positive when a sorts after b.
int compare(const EncodedString& a, const EncodedString& b);
// Brings s1 and s2 (both required) to one encoding, replacing either by its
// conversion; answers the shared tag, or EncUnknown when there is none.
TextEncoding unifyEncodings(EncodedString* s1, EncodedString* s2);
// s in encoding target; empty when it cannot be converted. One-entry cache.
EncodedString convertEncoding(const EncodedString& s, TextEncoding target);
// s's bytes read as from, converted to to; empty on failure.
EncodedString convertText(const EncodedString& s, TextEncoding from, TextEncoding to);
// True when s can be relabelled without conversion (empty, or only bytes
// below 0x80 and not tagged in the UTF-16 range).
bool isSevenBit(const EncodedString& s);

}  // namespace plugin
