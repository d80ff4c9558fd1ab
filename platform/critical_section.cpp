// Win32 critical sections as recursive pthread mutexes.
#include "platform/win32.h"

namespace platform {

void InitializeCriticalSection(CRITICAL_SECTION* section) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);  // a thread may re-enter
  pthread_mutex_init(&section->mutex, &attributes);
  // Destroying the attributes does not affect a mutex already initialized with them.
  pthread_mutexattr_destroy(&attributes);
}

void EnterCriticalSection(CRITICAL_SECTION* section) { pthread_mutex_lock(&section->mutex); }

// Undoes one entry: a thread that entered twice must leave twice before another gets in.
void LeaveCriticalSection(CRITICAL_SECTION* section) { pthread_mutex_unlock(&section->mutex); }

// The section must be free, since destroying a locked mutex is undefined.
void DeleteCriticalSection(CRITICAL_SECTION* section) { pthread_mutex_destroy(&section->mutex); }

}  // namespace platform
