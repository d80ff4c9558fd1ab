// pggate: protocol-1.0 clients in front, a PostgreSQL server through libpq behind.
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gateway/config_file.h"
#include "gateway/gateway_log.h"
#include "gateway/gateway_stats.h"
#include "gateway/gateway_options.h"
#include "gateway/listener.h"
#include "gateway/upstream_config.h"

namespace {

constexpr int mallocArenas = 4;

void onStopSignal(int) { pggate::Listener::stopFromSignal(); }
void onReloadSignal(int) { pggate::Listener::reloadFromSignal(); }

// Options and upstream from the command line and the config file it names.
std::shared_ptr<const pggate::GatewaySettings> loadSettings(int argc, const char* const* argv,
                                                            std::string& error) {
  auto settings = std::make_shared<pggate::GatewaySettings>();
  if (!pggate::loadGatewayOptions(argc, argv, settings->options, error)) return nullptr;
  if (settings->options.help) return settings;
  if (!settings->upstream.parse(settings->options.upstream,
                                settings->options.lendGatewayCredentials, error)) {
    error = "invalid upstream: " + error;
    return nullptr;
  }
  return settings;
}

void noteDroppedCredentials(const pggate::GatewaySettings& settings) {
  const std::string& dropped = settings.upstream.droppedCredentials();
  if (dropped.empty()) return;
  pggate::logAlways(
      "--upstream's %s ignored: clients log in with their own credentials "
      "(--lend-gateway-credentials lends pggate's)",
      dropped.c_str());
}

// Each client holds three descriptors (its socket, the server's and its wait set); the soft
// limit is raised to the hard one, which the administrator sets.
void raiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  std::shared_ptr<const pggate::GatewaySettings> settings = loadSettings(argc, argv, error);
  if (!settings) {
    std::fprintf(stderr, "pggate: %s\n%s", error.c_str(), pggate::gatewayUsage());
    return 2;
  }
  if (settings->options.help) {
    std::fputs(pggate::gatewayUsage(), stdout);
    return 0;
  }
  pggate::setVerboseLogging(settings->options.verbose);
  // Clients log in with their own credentials only, never with ones the
  // gateway's environment would hand libpq, unless the operator lends them.
  if (!settings->options.lendGatewayCredentials) {
    for (const char* name : {"PGPASSWORD", "PGPASSFILE", "PGSERVICE", "PGSERVICEFILE",
                             "PGSYSCONFDIR", "PGSSLCERT", "PGSSLKEY"})
      unsetenv(name);
  }
  raiseDescriptorLimit();
  // A thread per client would otherwise spread over up to 8 arenas per CPU,
  // each holding pages of its own, more with every CPU of the machine (15 CPUs,
  // 2,000 idle clients: 54 -> 53 kB each; 2 arenas gave 50 but slowed a load).
  mallopt(M_ARENA_MAX, mallocArenas);
  noteDroppedCredentials(*settings);
  if (!pggate::isLoopbackAddress(settings->options.listenHost)) {
    const std::string warning =
        "listening on " + settings->options.listenHost +
        " beyond loopback (--allow-cleartext-network): clients' passwords and every row cross "
        "the network in cleartext";
    pggate::logAlways("WARNING: %s", warning.c_str());
    pggate::setStatsWarning(warning);
  }

  struct sigaction stop {};
  stop.sa_handler = onStopSignal;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);
  struct sigaction reload {};
  reload.sa_handler = onReloadSignal;
  sigemptyset(&reload.sa_mask);
  reload.sa_flags = SA_RESTART;
  sigaction(SIGHUP, &reload, nullptr);
  signal(SIGPIPE, SIG_IGN);

  pggate::Listener listener(settings);
  // A reload reads the same command line (and so the same config file) again.
  const std::vector<const char*> args(argv, argv + argc);
  listener.setLoader([args](std::string& why) {
    auto next = loadSettings(static_cast<int>(args.size()), args.data(), why);
    if (next) noteDroppedCredentials(*next);
    return next;
  });
  if (!listener.open(error)) {
    std::fprintf(stderr, "pggate: %s\n", error.c_str());
    return 1;
  }
  std::printf("pggate listening on %s:%d\n", settings->options.listenHost.c_str(), listener.port());
  if (!listener.socketPath().empty())
    std::printf("pggate listening on socket %s\n", listener.socketPath().c_str());
  if (listener.metricsPort() >= 0) {
    std::printf("pggate metrics on http://%s:%d/metrics\n", settings->options.metrics.host.c_str(),
                listener.metricsPort());
  }
  std::fflush(stdout);
  const int status = listener.run();
  std::fflush(stderr);
  // Sessions still blocked in a connect after the wait are not waited for.
  if (status != 0) std::_Exit(0);
  return 0;
}
