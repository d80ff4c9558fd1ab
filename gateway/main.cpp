// pggate: protocol-1.0 clients in front, a PostgreSQL server through libpq behind.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "gateway/gateway_log.h"
#include "gateway/gateway_options.h"
#include "gateway/listener.h"
#include "gateway/upstream_config.h"

namespace {

void onStopSignal(int) { pggate::Listener::stopFromSignal(); }

}  // namespace

int main(int argc, char** argv) {
  pggate::GatewayOptions options;
  std::string error;
  if (!pggate::parseGatewayOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "pggate: %s\n%s", error.c_str(), pggate::gatewayUsage());
    return 2;
  }
  if (options.help) {
    std::fputs(pggate::gatewayUsage(), stdout);
    return 0;
  }
  pggate::setVerboseLogging(options.verbose);
  // Clients log in with their own passwords only, never with one the gateway's
  // environment would hand libpq.
  unsetenv("PGPASSWORD");
  unsetenv("PGPASSFILE");

  pggate::UpstreamConfig upstream;
  if (!upstream.parse(options.upstream, error)) {
    std::fprintf(stderr, "pggate: invalid --upstream: %s\n", error.c_str());
    return 2;
  }
  if (upstream.droppedPassword()) {
    pggate::logAlways("the password in --upstream is ignored: clients give their own");
  }

  struct sigaction stop {};
  stop.sa_handler = onStopSignal;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);
  signal(SIGPIPE, SIG_IGN);

  pggate::Listener listener(options, upstream);
  if (!listener.open(error)) {
    std::fprintf(stderr, "pggate: %s\n", error.c_str());
    return 1;
  }
  std::printf("pggate listening on %s:%d\n", options.listenHost.c_str(), listener.port());
  std::fflush(stdout);
  const int status = listener.run();
  std::fflush(stderr);
  // Sessions still blocked in a connect after the wait are not waited for.
  if (status != 0) std::_Exit(0);
  return 0;
}
