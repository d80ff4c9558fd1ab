// GetTickCount: milliseconds of the monotonic clock, wrapping like the Win32 call.
#include "platform/win32.h"

#include <ctime>

namespace platform {

uint32_t GetTickCount() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t ms =
      static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);  // the Win32 count wraps every 49.7 days
}

}  // namespace platform
