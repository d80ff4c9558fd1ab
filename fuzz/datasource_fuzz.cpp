// Fuzz target: the data-source opener on arbitrary description bytes, with the
// zero padding the host runtime appends to what it stored. The connection the
// opener asks for must carry the description's first field and digits.
#include <string>

#include "datasource/data_source.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/fake_host.h"

namespace {

// The host runtime appends this many zero bytes to a stored description
// before handing it to an opener (host/datasource_store.h, openerPadding).
constexpr size_t hostPadding = 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fakehost::FakeHost host;
  std::string description(reinterpret_cast<const char*>(data), size);
  description.append(hostPadding, '\0');
  // The socket refuses: the opener's work ends at the connection attempt.
  host.nextSocket.connectOutcome = fakehost::FakeSocket::ConnectOutcome::refused;

  plugin::HostObject opened = plugin::openDataSource(description.data());
  fuzzsupport::require(opened == nullptr, "no database from a refused connection");
  if (!host.sockets.empty()) {
    std::string hostName = description.c_str();
    size_t portAt = hostName.size() + 1;
    uint32_t port = 0;
    for (size_t i = portAt; i < description.size() && description[i] != 0; ++i)
      if (description[i] >= '0' && description[i] <= '9')
        port = port * 10u + static_cast<uint32_t>(description[i] - '0');
    const fakehost::FakeSocket& socket = host.lastSocket();
    fuzzsupport::require(socket.host == hostName, "host is the first field");
    fuzzsupport::require(socket.port == static_cast<int32_t>(port), "port from the second field's digits");
  }
  fuzzsupport::require(host.liveStrings() == 0, "every host string given back");
  return 0;
}
