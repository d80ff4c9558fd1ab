// Timing, child processes under wait4, the fetch tables and table printing.
#include "bench/bench_support.h"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

namespace bench {

// Measures work and child processes for the benchmark programs, supplies their table data and
// prints the figures. timeRuns takes differences of nowSeconds and reduces them here to a Spread,
// which spreadText turns into a table cell. The fetch tables exist twice, as SQL and as expected
// text, and the two must change together. parseOptions has to run before programName answers the
// real program name.
Spread spreadOf(std::vector<double> samples) {
  Spread s;
  if (samples.empty()) return s;
  std::sort(samples.begin(), samples.end());
  size_t n = samples.size();
  // An even count takes the mean of the two middle samples: 1, 2, 3, 4 gives (2 + 3) / 2 = 2.5.
  s.median = n % 2 == 1 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
  s.min = samples.front();
  s.max = samples.back();
  return s;
}

// A steady clock does not jump when the system time is set. Its starting point is arbitrary, so
// only differences between two calls mean something.
double nowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double processCpuSeconds(pid_t pid) {
  clockid_t clock;
  timespec used;
  // The CPU clock covers all threads of the process. If either call fails, the coarser /proc
  // figures below are used.
  if (clock_getcpuclockid(pid, &clock) == 0 && clock_gettime(clock, &used) == 0)
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) * 1e-9;
  FILE* f = std::fopen(format("/proc/%d/stat", static_cast<int>(pid)).c_str(), "r");
  if (f == nullptr) return -1;
  char line[1024];
  const bool read = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  if (!read) return -1;
  // Fields 14 and 15 (utime, stime) follow the parenthesised name, which may hold blanks.
  const char* p = std::strrchr(line, ')');
  if (p == nullptr) return -1;
  unsigned long long utime = 0, stime = 0;
  // p + 2 steps over ") " to field 3, the state. The eleven starred items skip fields 3 to 13, and
  // sscanf counts only the two stored values.
  if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime,
                  &stime) != 2)
    return -1;
  // Ticks become seconds: at 100 ticks a second, 250 ticks are 2.5 s.
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The counters are kept per thread, so the threads under task are summed. A thread that exits
// takes its counts with it, so a later total can be smaller than an earlier one. An unreadable
// process gives zeros.
Switches processSwitches(pid_t pid) {
  Switches total;
  const std::string tasks = format("/proc/%d/task", static_cast<int>(pid));
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return total;
  while (const dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    // A thread may end between the listing and this open; the stream then yields no lines and the
    // thread adds nothing.
    std::ifstream status(tasks + "/" + e->d_name + "/status");
    std::string line;
    while (std::getline(status, line)) {
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      const std::string key = line.substr(0, colon);
      if (key == "voluntary_ctxt_switches") total.voluntary += std::atoll(line.c_str() + colon + 1);
      if (key == "nonvoluntary_ctxt_switches")
        total.involuntary += std::atoll(line.c_str() + colon + 1);
    }
  }
  closedir(dir);
  return total;
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// The first run counts like the others, with no warm-up left out. With no runs the spread is all
// zeros.
Spread timeRuns(const std::function<void()>& work, int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    double start = nowSeconds();
    work();
    times.push_back(nowSeconds() - start);
  }
  return spreadOf(times);
}

// argv[0] must be a path, since execv does not search PATH. Standard error is not captured and
// goes where the parent's goes.
ChildRun runChild(const std::vector<std::string>& argv) {
  ChildRun run;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) {
    run.failure = std::string("pipe: ") + std::strerror(errno);
    return run;
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  // execv finds the end of the arguments by this null. The other pointers refer to argv's own
  // strings, which outlive the call.
  args.push_back(nullptr);
  double start = nowSeconds();
  pid_t pid = fork();
  if (pid < 0) {
    run.failure = std::string("fork: ") + std::strerror(errno);
    close(pipeFds[0]);
    close(pipeFds[1]);
    return run;
  }
  if (pid == 0) {
    dup2(pipeFds[1], 1);
    close(pipeFds[0]);
    close(pipeFds[1]);
    execv(args[0], args.data());
    std::fprintf(stderr, "exec %s: %s\n", args[0], std::strerror(errno));
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise be flushed twice. The parent reports this as "exit status 127".
    _exit(127);
  }
  // While the parent holds a write end open, the read loop would never see end of file.
  close(pipeFds[1]);
  char buffer[4096];
  // The pipe is drained before waiting: a child that fills it would block in its write, and the
  // parent would wait forever.
  for (;;) {
    ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
    if (n > 0) {
      run.output.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  close(pipeFds[0]);
  int status = 0;
  rusage usage;
  std::memset(&usage, 0, sizeof usage);
  // Waiting is repeated when a signal interrupts it. wait4 also fills in the usage of this one
  // child, not of all children so far.
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  run.wallSeconds = nowSeconds() - start;
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  run.maxRssKb = usage.ru_maxrss;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!run.ok) {
    run.failure = WIFEXITED(status) ? format("exit status %d", WEXITSTATUS(status))
                                    : format("killed by signal %d", WTERMSIG(status));
  }
  return run;
}

namespace tables {

namespace {
// int8 values far from int4's range, so their texts are long.
constexpr int64_t bigFactor = 3000000019;
constexpr const char* padding = "abcdefghij";
// 2024-01-01 00:00:00 UTC.
constexpr time_t baseTime = 1704067200;

// Mirrors SQL's lpad to 10 characters, which also cuts longer text to its first 10: 42 becomes
// "abcdefgh42".
std::string paddedText(int64_t n) {
  std::string digits = std::to_string(n);
  if (digits.size() >= 10) return digits.substr(0, 10);
  return std::string(padding, 10 - digits.size()) + digits;
}

// The fixed "+00" is right because gmtime_r breaks the time down in UTC. 3661 gives "2024-01-01
// 01:01:01+00".
std::string timestampText(int64_t secondsAfterBase) {
  time_t t = baseTime + static_cast<time_t>(secondsAfterBase);
  tm parts;
  gmtime_r(&t, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S+00", &parts);
  return text;
}

// One column of kind k % 4 for row i: int4, int8, 10-byte text, timestamptz.
std::string columnSql(int k, int offset) {
  switch (k % 4) {
    case 0: return format("(i + %d)::int4", offset);
    // The cast to int8 comes before the multiplication, since even row 1 gives 3000000019, beyond
    // int4's 2147483647.
    case 1: return format("i::int8 * %lld + %d", static_cast<long long>(bigFactor), offset);
    case 2: return format("lpad((i + %d)::text, 10, '%s')", offset, padding);
    default:
      return format("timestamptz '2024-01-01 00:00:00+00' + (i + %d) * interval '1 second'", offset);
  }
}

// Must stay in step with columnSql, kind by kind. Column 5 of the wide table is kind 1 with offset
// 1, so row 3 gives 3 * 3000000019 + 1 = 9000000058.
std::string columnText(int k, int offset, int64_t i) {
  switch (k % 4) {
    case 0: return std::to_string(i + offset);
    case 1: return std::to_string(i * bigFactor + offset);
    case 2: return paddedText(i + offset);
    default: return timestampText(i + offset);
  }
}

std::string create(const char* name, int columns, int64_t rows) {
  std::string sql = format("create table %s as select ", name);
  for (int k = 0; k < columns; ++k) {
    if (k > 0) sql += ", ";
    // The offset k / 4 makes columns of the same kind differ: c0 holds i and c4 holds i + 1.
    // wideRow uses the same offset; for the four narrow columns it is 0, as in narrowRow.
    sql += columnSql(k, k / 4) + format(" as c%d", k);
  }
  sql += format(" from generate_series(1, %lld) as i", static_cast<long long>(rows));
  return sql;
}
}  // namespace

std::string createNarrow(int64_t rows) { return create(narrow, 4, rows); }
std::string createWide(int64_t rows) { return create(wide, wideColumns, rows); }

std::vector<std::string> narrowRow(int64_t i) {
  std::vector<std::string> row;
  for (int k = 0; k < 4; ++k) row.push_back(columnText(k, 0, i));
  return row;
}

std::vector<std::string> wideRow(int64_t i) {
  std::vector<std::string> row;
  for (int k = 0; k < wideColumns; ++k) row.push_back(columnText(k, k / 4, i));
  return row;
}

}  // namespace tables

void Table::print(const std::string& title) const {
  // The header sets the number of columns: extra cells in a row are dropped, and missing ones
  // print as blanks.
  std::vector<size_t> widths(header_.size(), 0);
  auto measure = [&](const std::vector<std::string>& row) {
    for (size_t c = 0; c < row.size() && c < widths.size(); ++c)
      widths[c] = std::max(widths[c], row[c].size());
  };
  measure(header_);
  for (const auto& row : rows_) measure(row);
  auto line = [&](const std::vector<std::string>& row) {
    std::string out = "|";
    for (size_t c = 0; c < widths.size(); ++c) {
      std::string cell = c < row.size() ? row[c] : "";
      // The first column reads left to right; figures line up on the right.
      out += " " + (c == 0 ? cell + std::string(widths[c] - cell.size(), ' ')
                           : std::string(widths[c] - cell.size(), ' ') + cell) + " |";
    }
    std::printf("%s\n", out.c_str());
  };
  std::printf("\n### %s\n\n", title.c_str());
  line(header_);
  std::string rule = "|";
  // A rule cell is as wide as a padded cell, the width plus two blanks. The trailing colon marks
  // right alignment in Markdown, so width 5 gives "------:".
  for (size_t c = 0; c < widths.size(); ++c)
    rule += (c == 0 ? std::string(widths[c] + 2, '-') : std::string(widths[c] + 1, '-') + ":") + "|";
  std::printf("%s\n", rule.c_str());
  for (const auto& row : rows_) line(row);
  std::fflush(stdout);
}

// The result holds at most 1023 characters; longer text is cut there.
std::string format(const char* pattern, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, pattern);
  std::vsnprintf(buffer, sizeof buffer, pattern, args);
  va_end(args);
  return buffer;
}

// The conversion must take a double, as "%.1f" does. With scale 1000, seconds print as
// milliseconds: 0.0125, 0.012 and 0.0131 give "12.5 (12.0..13.1)".
std::string spreadText(const Spread& s, const char* conversion, double scale) {
  std::string pattern = std::string(conversion) + " (" + conversion + ".." + conversion + ")";
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, pattern.c_str(), s.median * scale, s.min * scale,
                s.max * scale);
  return buffer;
}

namespace {
// The name is built on first use, so it can be asked for at any time; until parseOptions sets it,
// it is "bench".
std::string& programNameSlot() {
  static std::string name = "bench";
  return name;
}
}  // namespace

const std::string& programName() { return programNameSlot(); }

Options parseOptions(int argc, char** argv) {
  if (argc > 0 && argv[0] != nullptr) {
    std::string path = argv[0];
    // Without a slash rfind answers npos, and npos + 1 wraps to 0, which keeps the whole name.
    // "./build/fetch" becomes "fetch".
    programNameSlot() = path.substr(path.rfind('/') + 1);
  }
  Options o;
  for (int i = 1; i < argc; ++i) {
    // --quick is recognised at any position and is not passed on in rest.
    if (std::strcmp(argv[i], "--quick") == 0) o.quick = true;
    else o.rest.push_back(argv[i]);
  }
  return o;
}

}  // namespace bench
