// Bounded busy polling: a session that expects an answer soon polls without
// sleeping (yielding to whatever else wants its CPU) for a few microseconds
// before it blocks.
#pragma once

#include <poll.h>

namespace pggate {

// Polls fds with a zero timeout until one is ready or `micros` have passed.
// Answers what poll answered (0 when nothing became ready, or when `micros` is
// 0 or as many sessions as the gateway lets spin are spinning already: half
// the CPUs, at least one, so that spinning sessions never crowd out the server
// and the clients they wait for).
int busyPoll(pollfd* fds, nfds_t count, int micros);

}  // namespace pggate
