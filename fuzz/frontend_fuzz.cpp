// Fuzz target: pggate's protocol-1.0 front-end reader over client bytes, with
// the phases a session moves through. The same bytes fed at once and fed in
// chunks must give the same messages.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "gateway/frontend_reader.h"

namespace {

using pggate::FrontendMessage;
using pggate::FrontendReader;
using pggate::ReaderPhase;

// Every message the reader gives for the chunks, in order, as one text.
std::string readAll(const std::vector<std::string>& chunks, bool asksPassword, size_t maxQuery) {
  FrontendReader reader(maxQuery);
  std::string log;
  for (const std::string& chunk : chunks) {
    reader.feed(chunk.data(), chunk.size());
    for (;;) {
      FrontendMessage m = reader.next();
      if (m.kind == FrontendMessage::Kind::needMore) break;
      log += std::to_string(static_cast<int>(m.kind)) + "|" + m.database + "|" + m.user + "|" +
             m.text + "|" + m.error + "\n";
      if (m.kind == FrontendMessage::Kind::invalid) {
        FrontendMessage again = reader.next();
        fuzzsupport::require(again.kind == FrontendMessage::Kind::invalid && again.error == m.error,
                             "a failed reader stays failed");
        return log;
      }
      if (m.kind == FrontendMessage::Kind::terminate) return log;
      if (m.kind == FrontendMessage::Kind::startup)
        reader.setPhase(asksPassword ? ReaderPhase::password : ReaderPhase::query);
      if (m.kind == FrontendMessage::Kind::password) reader.setPhase(ReaderPhase::query);
      if (m.kind == FrontendMessage::Kind::query)
        fuzzsupport::require(m.text.size() <= maxQuery, "query texts within the bound");
    }
    fuzzsupport::require(reader.buffered() <= maxQuery + 1024 + chunk.size(),
                         "the reader holds no more than the bound and one chunk");
  }
  return log;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // Byte 0: whether the server asks for a password, and a small or the real
  // query bound; byte 1 and on: the chunking and the client's bytes.
  const bool asksPassword = (data[0] & 1) != 0;
  const size_t maxQuery = (data[0] & 2) != 0 ? 64 : pggate::defaultMaxQueryBytes;
  std::vector<std::string> chunks = fuzzsupport::chunksOf(data + 1, size - 1);
  std::string whole;
  for (const std::string& c : chunks) whole += c;
  std::string chunked = readAll(chunks, asksPassword, maxQuery);
  std::string atOnce = readAll({whole}, asksPassword, maxQuery);
  fuzzsupport::require(chunked == atOnce, "chunking does not change what is read");
  return 0;
}
