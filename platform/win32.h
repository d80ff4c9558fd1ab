// The Win32 calls the plugin makes, under their Win32 names in namespace platform:
// the real KERNEL32 routines on Windows, Linux versions with the same semantics elsewhere.
#pragma once
#include <cstdint>

#if defined(_WIN32)
#include <windows.h>

namespace platform {

using ::CRITICAL_SECTION;
using ::DeleteCriticalSection;
using ::EnterCriticalSection;
using ::GetTickCount;
using ::GetUserDefaultLangID;
using ::InitializeCriticalSection;
using ::IsValidCodePage;
using ::LeaveCriticalSection;

// Same call shape as the Linux versions: UTF-16 units as uint16_t (wchar_t is 16-bit here).
inline int MultiByteToWideChar(unsigned int codePage, uint32_t flags, const char* src, int srcLen,
                               uint16_t* dst, int dstLen) {
  return ::MultiByteToWideChar(codePage, flags, src, srcLen, reinterpret_cast<LPWSTR>(dst), dstLen);
}
inline int WideCharToMultiByte(unsigned int codePage, uint32_t flags, const uint16_t* src,
                               int srcLen, char* dst, int dstLen, const char* defaultChar,
                               int* usedDefault) {
  return ::WideCharToMultiByte(codePage, flags, reinterpret_cast<LPCWCH>(src), srcLen, dst, dstLen,
                               defaultChar, reinterpret_cast<LPBOOL>(usedDefault));
}

}  // namespace platform

#else
#include <pthread.h>

namespace platform {

// Milliseconds since an arbitrary start (CLOCK_MONOTONIC), wrapping at 2^32.
uint32_t GetTickCount();

// Nonzero when codePage can be converted: it has an iconv name and iconv serves it here.
int IsValidCodePage(unsigned int codePage);

// Converts srcLen bytes of codePage text (-1: up to and including the NUL) to
// UTF-16 units in host order. dstLen 0: answers the units needed. Answers the
// units written, or 0 on failure (bad arguments, flags other than 0, a code
// page that is not valid, a destination too small). Malformed input is not a
// failure: UTF-8 gives U+FFFD per maximal ill-formed subsequence, other pages
// their default character.
int MultiByteToWideChar(unsigned int codePage, uint32_t flags, const char* src, int srcLen,
                        uint16_t* dst, int dstLen);

// Converts srcLen UTF-16 units (-1: up to and including the NUL) to codePage
// bytes. dstLen 0: answers the bytes needed. A unit the target cannot represent
// becomes defaultChar's first byte (the code page's own '?' when null) and sets
// *usedDefault; for UTF-8 a lone surrogate becomes U+FFFD, and defaultChar and
// usedDefault must be null. 0 on failure, as MultiByteToWideChar.
int WideCharToMultiByte(unsigned int codePage, uint32_t flags, const uint16_t* src, int srcLen,
                        char* dst, int dstLen, const char* defaultChar, int* usedDefault);

// The user's language as a Windows language identifier (1033 when unknown),
// from the process locale or, when that is "C", from LC_ALL, LC_MESSAGES, LANG.
uint16_t GetUserDefaultLangID();

// A recursive lock, as Win32 critical sections are.
struct CRITICAL_SECTION {
  pthread_mutex_t mutex;
};
void InitializeCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);

}  // namespace platform
#endif
