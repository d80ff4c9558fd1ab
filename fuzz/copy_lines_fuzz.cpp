// Fuzz target: pggate's reading of a client's COPY data (data, end line,
// abort line, empty queries ahead of the data) and its check of the server's
// rows. The same bytes taken at once and in chunks must give the same data
// and events, and nothing is taken past the end or the abort.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "gateway/copy_lines.h"

namespace {

using pggate::CopyInFramer;
using pggate::CopyInStep;

// The data and events the chunks give, as one text, and how much was taken.
std::string takeAll(const std::vector<std::string>& chunks, std::size_t& taken) {
  CopyInFramer framer;
  std::string held;
  std::string log;
  taken = 0;
  for (const std::string& chunk : chunks) {
    held += chunk;
    for (;;) {
      const CopyInStep step = framer.next(held);
      if (step.kind == CopyInStep::Kind::needMore) break;
      if (step.kind == CopyInStep::Kind::invalid) return log + "|invalid";
      fuzzsupport::require(step.consumed > 0 && step.consumed <= held.size(),
                           "a step takes some of what is held, no more");
      if (step.kind == CopyInStep::Kind::data) log += held.substr(0, step.consumed);
      else log += "|" + std::to_string(static_cast<int>(step.kind)) + step.reason + "|";
      held.erase(0, step.consumed);
      taken += step.consumed;
      if (step.kind == CopyInStep::Kind::end || step.kind == CopyInStep::Kind::abort) return log;
    }
    fuzzsupport::require(held.size() <= pggate::maxCopyAbortLine + chunk.size() + 3,
                         "what waits is bounded by the abort line and one chunk");
  }
  return log + "|open";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::vector<std::string> chunks = fuzzsupport::chunksOf(data, size);
  std::string whole;
  for (const std::string& c : chunks) whole += c;
  std::size_t takenChunked = 0, takenAtOnce = 0;
  const std::string chunked = takeAll(chunks, takenChunked);
  const std::string atOnce = takeAll({whole}, takenAtOnce);
  if (chunked.size() < 8 || chunked.compare(chunked.size() - 5, 5, "|open") != 0) {
    fuzzsupport::require(chunked == atOnce, "chunking does not change what is taken");
    fuzzsupport::require(takenChunked == takenAtOnce, "nor how much");
  }
  // The rows of a COPY TO: whatever the split, a row holding the end line is found.
  pggate::CopyOutLines rowByRow;
  bool found = false;
  for (const std::string& c : chunks) found = rowByRow.holdsEndLine(c) || found;
  pggate::CopyOutLines oneRow;
  fuzzsupport::require(found == oneRow.holdsEndLine(whole), "the end line is found across rows");
  return 0;
}
