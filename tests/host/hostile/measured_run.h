// Runs a program to its end and measures it: exit status, the signal that
// ended it, its output, and its peak resident memory (from wait4's rusage).
#pragma once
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
// after `watchdogSeconds` (then `killed` is set).
MeasuredRun runMeasured(const std::string& program, const std::vector<std::string>& arguments,
                        const std::string& input, int watchdogSeconds);

}  // namespace hostile
