// The BSD socket calls the test peers make, one spelling on Linux and on
// Windows (Winsock): sockets are ints, -1 for none.
#pragma once
#include <cstddef>
#include <string>

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace testsockets {

// A TCP socket of the family (AF_INET or AF_INET6), not inherited by children; -1 on failure.
int open(int family);
// The next connection on a listening socket, waiting at most timeoutMs; -1 for none.
int acceptWithin(int listenFd, int timeoutMs);
// Waits at most timeoutMs for input (or end of input): > 0 ready, 0 timed out, < 0 error.
int waitReadable(int fd, int timeoutMs);
// recv and send; < 0 on error, and send never raises SIGPIPE.
long receive(int fd, char* bytes, size_t size);
long sendSome(int fd, const char* bytes, size_t size);
// True when the last failed call was only interrupted by a signal (never on Windows).
bool interrupted();
int setOption(int fd, int level, int name, const void* value, int size);
void closeSocket(int fd);

}  // namespace testsockets
