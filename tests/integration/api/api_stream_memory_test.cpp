// A walk over a result many times larger than a memory limit set here stays
// under it: a child process connects, walks ~210 MB of rows and reports how
// far its peak resident size (VmHWM) rose during the walk.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "host/pghost.h"
#include "tests/integration/api/api_fixture.h"
#include "tests/integration/fixture/devdb_env.h"

#if defined(__SANITIZE_ADDRESS__)
// Freed blocks would wait in the sanitizer's quarantine (256 MB by default)
// and count as resident: keep it small so the peak measures the walk.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=4"; }
#endif

namespace {

constexpr int64_t walkRows = 1000000;
constexpr int64_t valueBytes = 200;
constexpr long limitKb = 32 * 1024;  // the walk's allowance over what the process held before

long peakKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

struct Measured {
  int64_t rows = -1;
  int64_t bytes = -1;
  long grownKb = -1;
  char error[256] = {};
};

// Runs in the child: connect, walk, measure.
Measured walkAndMeasure(const pghost::StreamOptions& way) {
  Measured m;
  pgtest::DevDbEnv env;
  std::string error;
  pghost::Database db;
  if (!pgtest::loadDevDbEnv(env, error) || !(error = apitest::connectApiDatabase(env, db)).empty()) {
    std::snprintf(m.error, sizeof m.error, "%s", error.c_str());
    return m;
  }
  {
    auto warm = db.stream("select n, 'warm' from generate_series(1, 5000) n", way);
    while (warm && warm->next()) {
    }
  }
  const long before = peakKb();
  auto walk = db.stream("select n, repeat('v', " + std::to_string(valueBytes) +
                            ") from generate_series(1, " + std::to_string(walkRows) + ") n",
                        way);
  if (!walk) {
    std::snprintf(m.error, sizeof m.error, "%s", db.errorMessage().c_str());
    return m;
  }
  m.rows = m.bytes = 0;
  while (walk->next()) {
    ++m.rows;
    auto raw = walk->rawValue(1);
    if (raw) m.bytes += static_cast<int64_t>(raw->size());
  }
  if (walk->failed()) std::snprintf(m.error, sizeof m.error, "%s", db.errorMessage().c_str());
  m.grownKb = peakKb() - before;
  return m;
}

TEST(ApiStreamMemory, AWalkOfAResultFarLargerThanTheLimitStaysUnderIt) {
  for (const pghost::StreamOptions& way : {pghost::StreamOptions{}, pghost::StreamOptions{0, true}}) {
    SCOPED_TRACE(way.throughCursor ? "by a cursor" : "as the path walks");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      const Measured m = walkAndMeasure(way);
      const ssize_t wrote = ::write(fds[1], &m, sizeof m);
      ::_exit(wrote == static_cast<ssize_t>(sizeof m) ? 0 : 1);
    }
    ::close(fds[1]);
    Measured m;
    const ssize_t got = ::read(fds[0], &m, sizeof m);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof m)) << "the child reported nothing";
    EXPECT_STREQ(m.error, "");
    EXPECT_EQ(m.rows, walkRows);
    EXPECT_EQ(m.bytes, walkRows * valueBytes);
    std::printf("the walk's peak rose by %ld kB over %lld rows\n", m.grownKb,
                static_cast<long long>(m.rows));
    EXPECT_GE(m.grownKb, 0);
    EXPECT_LT(m.grownKb, limitKb) << "the peak rose by " << m.grownKb << " kB for a result of "
                                  << walkRows * valueBytes / 1024 << " kB";
  }
}

}  // namespace
