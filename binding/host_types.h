// Opaque handles the plugin receives from the host and the calling convention
// of every function that crosses the host boundary.
#pragma once
#include <cstdint>

#if defined(_WIN32)
#define ZOLT_CALL __cdecl
#define ZOLT_EXPORT __declspec(dllexport)
#else
#define ZOLT_CALL
#define ZOLT_EXPORT __attribute__((visibility("default")))
#endif

namespace plugin {

struct HostString;         // host-owned string; fields read in host_string.h
typedef void* HostObject;  // socket, database, cursor or dialog object of the host

// Address of a host routine, as the resolver answers it.
typedef void*(ZOLT_CALL* Resolver)(const char* name);

}  // namespace plugin
