// The two routes of the Linux code-page conversions: direct code for UTF-8 and
// 1252, and iconv for every page (kept callable so tests can hold one to the other).
#pragma once
#include <cstdint>

namespace platform {

// True for the pages the direct converters serve: 65001 and 1252.
bool hasFastConversion(unsigned int codePage);

// MultiByteToWideChar and WideCharToMultiByte for a page hasFastConversion
// accepts, with the same answers as the iconv route; the caller has checked
// the arguments (sources, lengths, flags) as the public routines do.
int fastMultiByteToWideChar(unsigned int codePage, const char* src, int srcLen, uint16_t* dst,
                            int dstLen);
int fastWideCharToMultiByte(unsigned int codePage, const uint16_t* src, int srcLen, char* dst,
                            int dstLen, const char* defaultChar, int* usedDefault);

// The iconv route for any page: the public routines' full contract (win32.h).
int iconvMultiByteToWideChar(unsigned int codePage, uint32_t flags, const char* src, int srcLen,
                             uint16_t* dst, int dstLen);
int iconvWideCharToMultiByte(unsigned int codePage, uint32_t flags, const uint16_t* src, int srcLen,
                             char* dst, int dstLen, const char* defaultChar, int* usedDefault);

}  // namespace platform
