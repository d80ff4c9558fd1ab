// Fuzz target: the data-source opener on arbitrary description bytes, with the
// zero padding the host runtime appends to what it stored. The connection the
// opener asks for must carry the description's first field and digits.
#include <cstring>
#include <memory>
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
  // A block of exactly the stored bytes and the padding, so a read past it is seen.
  std::unique_ptr<char[]> block(new char[size + hostPadding]);
  if (size > 0) std::memcpy(block.get(), data, size);
  std::memset(block.get() + size, 0, hostPadding);
  const std::string description(block.get(), size + hostPadding);
  // The socket refuses: the opener's work ends at the connection attempt.
  host.nextSocket.connectOutcome = fakehost::FakeSocket::ConnectOutcome::refused;

  plugin::HostObject opened = plugin::openDataSource(block.get());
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
