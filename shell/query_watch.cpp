// \watch [SECONDS]: the query buffer again and again, every SECONDS (2 when
// none is given), each result under a line with the time and the interval
// (after \pset title's text when one is set), until Ctrl-C or an error.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "shell/interrupt.h"
#include "shell/runner.h"

namespace pgshell {

namespace {
// The title over each result: "TITLE\tTIME (every Ns)" and a line end, which
// leaves an empty line between it and the table, as psql shows it.
std::string watchTitle(const std::optional<std::string>& title, double seconds) {
  char time[128] = "";
  const std::time_t now = std::time(nullptr);
  std::strftime(time, sizeof time, "%c", std::localtime(&now));
  char every[64];
  std::snprintf(every, sizeof every, " (every %gs)\n", seconds);
  return (title ? *title + "\t" : std::string()) + time + every;
}
}  // namespace

void Runner::watchQuery(const std::string& query, const std::string& args,
                        const std::string& location) {
  if (query.empty()) return complain("\\watch cannot be used with an empty query", location);
  double seconds = 2;
  if (!args.empty()) {
    seconds = std::strtod(args.c_str(), nullptr);
    if (!(seconds > 0)) seconds = 1;  // as psql 15 reads a word that is no interval
  }
  previousQuery_ = query;
  DisplaySettings& display = session_.display();
  const std::optional<std::string> title = display.title;
  // execute() clears the flag of a Ctrl-C that came while its rows printed;
  // the count still shows it.
  const unsigned interruptsBefore = interruptCount();
  auto stopped = [&] { return interruptPending() || interruptCount() != interruptsBefore; };
  for (;;) {
    display.title = watchTitle(title, seconds);
    const bool ok = execute(query, location);
    display.title = title;
    if (!ok) {
      std::fputs("\n", stdout);  // psql ends a watch its error stopped with an empty line
      std::fflush(stdout);
      break;
    }
    if (stopped() || quitRequested()) break;
    // The wait ends early at a Ctrl-C.
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!stopped() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (stopped()) break;
  }
  // At the terminal the session goes on after a Ctrl-C; a script stops there.
  if (interactive_) clearInterrupt();
}

}  // namespace pgshell
