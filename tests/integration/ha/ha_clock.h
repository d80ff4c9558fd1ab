// The failover test's clock: milliseconds of the wall clock, the one the
// servers' log lines are stamped with, so writers, readers and logs line up.
#pragma once
#include <chrono>

namespace hatest {

inline long long wallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace hatest
