// Running a child with its peak memory measured.
#include "tests/host/hostile/measured_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace hostile {

namespace {
// Runs a program as a child process with temporary files as its standard streams, and measures it.
// runMeasured writes the input to one file and forks; the child points descriptors 0, 1 and 2 at
// the files and then calls execv. The parent polls wait4 until the child is reaped, joins the
// optional helper thread, decodes the wait status and reads the output files back. Since output
// goes to files and not pipes, a child that prints a lot can't block on a full pipe while the
// parent merely polls.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string temporaryFile(const std::string& contents) {
  char pattern[] = "/tmp/pg-hostile-XXXXXX";
  int fd = ::mkstemp(pattern);
  if (fd >= 0) {
    if (!contents.empty() && ::write(fd, contents.data(), contents.size()) < 0) std::perror("write");
    ::close(fd);
  }
  return pattern;
}
}  // namespace

MeasuredRun runMeasured(const std::string& program, const std::vector<std::string>& arguments,
                        const std::string& input, int watchdogSeconds,
                        const std::function<void(pid_t)>& during) {
  MeasuredRun run;
  std::string inPath = temporaryFile(input), outPath = temporaryFile(""), errPath = temporaryFile("");
  auto start = std::chrono::steady_clock::now();
  pid_t child = ::fork();
  if (child < 0) {
    run.err = "fork failed";  // no child: never wait for or signal pid -1, which means every process
    for (const std::string& path : {inPath, outPath, errPath}) ::unlink(path.c_str());
    return run;
  }
  if (child == 0) {
    int in = ::open(inPath.c_str(), O_RDONLY), out = ::open(outPath.c_str(), O_WRONLY | O_TRUNC),
        err = ::open(errPath.c_str(), O_WRONLY | O_TRUNC);
    // _exit, unlike exit, doesn't flush stdio buffers copied from the parent or run its exit
    // handlers. Status 126 means the redirection failed, 127 that execv did.
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
      ::_exit(126);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  std::thread beside;
  if (during) beside = std::thread([&during, child] { during(child); });
  int status = 0;
  rusage usage{};
  auto deadline = start + std::chrono::seconds(watchdogSeconds);
  for (;;) {
    // WNOHANG makes wait4 return 0 while the child runs, so the deadline below is checked on each
    // pass.
    pid_t done = ::wait4(child, &status, WNOHANG, &usage);
    if (done == child) break;
    if (done < 0) break;
    // The loop goes on after the kill, because the child must still be reaped to get its status
    // and usage; the killed flag keeps the signal from being sent again.
    if (std::chrono::steady_clock::now() >= deadline && !run.killed) {
      run.killed = true;
      ::kill(child, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Destroying a std::thread that is still joinable ends the process, so the helper is joined
  // before it goes out of scope.
  if (beside.joinable()) beside.join();
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  run.peakRssKb = usage.ru_maxrss;   // kilobytes on Linux
  run.out = readFile(outPath);
  run.err = readFile(errPath);
  ::unlink(inPath.c_str());
  ::unlink(outPath.c_str());
  ::unlink(errPath.c_str());
  return run;
}

}  // namespace hostile
