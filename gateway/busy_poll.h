// Bounded busy polling: a session that expects an answer soon polls without
// sleeping (yielding to whatever else wants its CPU) for a few microseconds
// before it blocks.
#pragma once

#include <functional>

namespace pggate {

// Runs `look` (a wait with a zero timeout, answering as poll does) until it
// answers other than 0 or `micros` have passed, and answers its last answer:
// 0 when nothing became ready, or when `micros` is 0 or as many sessions as
// the gateway lets spin are spinning already (half the CPUs, at least one, so
// that spinning sessions never crowd out the server and the clients they wait for).
int busyPoll(const std::function<int()>& look, int micros);

}  // namespace pggate
