// Shared pieces of the benchmark programs: repeated timing with median, min
// and max, child processes measured with wait4, the bench tables' row data,
// and aligned table printing.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bench {

// Median, minimum and maximum of a set of samples.
struct Spread {
  double median = 0, min = 0, max = 0;
};
Spread spreadOf(std::vector<double> samples);

double nowSeconds();   // a monotonic clock, in seconds
// User and system CPU seconds process `pid` of this machine has used so far
// (its CPU clock, to the nanosecond; /proc/PID/stat's clock ticks where that
// clock cannot be read); -1 when neither can be read.
double processCpuSeconds(pid_t pid);
// Context switches of the live threads of process `pid` so far: voluntary
// ones (the thread slept and was woken) and involuntary ones (preempted).
struct Switches {
  long long voluntary = 0, involuntary = 0;
};
Switches processSwitches(pid_t pid);
// The machine's load averages as /proc/loadavg gives them ("1.02 0.98 0.77").
std::string loadAverage();

// Runs `work` `runs` times and answers the spread of its wall times in seconds.
Spread timeRuns(const std::function<void()>& work, int runs);

// One finished child process, as wait4 saw it.
struct ChildRun {
  bool ok = false;          // exited with status 0
  double wallSeconds = 0;   // fork to exit
  double cpuSeconds = 0;    // user + system
  long maxRssKb = 0;        // peak resident set
  std::string output;       // what it wrote to standard output
  std::string failure;      // why ok is false
};
// Starts argv[0] with the arguments, collects its standard output and waits.
ChildRun runChild(const std::vector<std::string>& argv);

// The fetch tables: row i (from 1) of the 4-column table and of the wide one.
// The SQL that fills them and the texts the server sends for them agree.
namespace tables {
constexpr const char* narrow = "bench_fetch4";
constexpr const char* wide = "bench_fetch20";
constexpr int wideColumns = 20;
// CREATE TABLE ... AS SELECT ... generate_series(1, rows).
std::string createNarrow(int64_t rows);
std::string createWide(int64_t rows);
// The values of row i as the server's text output gives them (time zone UTC).
std::vector<std::string> narrowRow(int64_t i);
std::vector<std::string> wideRow(int64_t i);
}  // namespace tables

// A table printed with columns sized to their longest cell.
class Table {
 public:
  explicit Table(std::vector<std::string> header) : header_(std::move(header)) {}
  void add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
  void print(const std::string& title) const;

 private:
  std::vector<std::string> header_;
  std::vector<std::vector<std::string>> rows_;
};

// printf-style formatting into a string.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
// "median (min..max)" with the given printf conversion for each number.
std::string spreadText(const Spread& s, const char* conversion, double scale = 1.0);

// Options every benchmark takes: --quick for smaller sizes and fewer runs.
struct Options {
  bool quick = false;
  std::vector<std::string> rest;   // the other arguments, in order
};
Options parseOptions(int argc, char** argv);
// The program's own name (from argv[0], as parseOptions saw it), for messages.
const std::string& programName();

}  // namespace bench
