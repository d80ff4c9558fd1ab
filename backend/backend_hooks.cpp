// Default allocator and tick source of the backend client.
#include "backend/backend_hooks.h"

#include <cstdlib>

#include "platform/win32.h"

namespace plugin {

namespace {
void* systemAlloc(size_t size) { return std::malloc(size); }
void* systemRealloc(void* block, size_t size) { return std::realloc(block, size); }
uint32_t systemTicks() { return platform::GetTickCount(); }
}  // namespace

void* (*backendAlloc)(size_t size) = systemAlloc;
void* (*backendRealloc)(void* block, size_t size) = systemRealloc;
uint32_t (*backendTicks)() = systemTicks;

}  // namespace plugin
