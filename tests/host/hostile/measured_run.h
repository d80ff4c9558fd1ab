// Runs a program to its end and measures it: exit status, the signal that
// ended it, its output, and its peak resident memory (from wait4's rusage).
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace hostile {

struct MeasuredRun {
  int status = -1;        // exit status; -1 when a signal ended it
  int signal = 0;         // the signal that ended it, 0 for none
  bool killed = false;    // still running after the watchdog's time, so killed
  std::string out, err;
  long peakRssKb = 0;
  double seconds = 0;
};

// Runs `program` with `arguments`, `input` on its standard input; kills it
// after `watchdogSeconds` (then `killed` is set). `during`, when given, runs
// on a thread of its own with the child's id while the child runs (to signal
// it); it must end by itself.
MeasuredRun runMeasured(const std::string& program, const std::vector<std::string>& arguments,
                        const std::string& input, int watchdogSeconds,
                        const std::function<void(pid_t)>& during = nullptr);

}  // namespace hostile
