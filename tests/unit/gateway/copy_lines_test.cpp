// COPY's lines on protocol 1.0 as pggate takes them apart: a client's data,
// end line, abort line and early empty queries in any chunking; and the rows
// that hold a line the framing cannot carry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gateway/copy_lines.h"

namespace pggate {
namespace {

// What a client's bytes say: the data, and each framing event in order.
struct Taken {
  std::string data;
  std::string events;  // 'q' empty query, 'e' end, 'a' abort, 'x' invalid, '.' still waiting
  std::string reason;
  std::size_t left = 0;  // bytes after the end or abort, untaken
};

// Feeds bytes in pieces split at `cut` (none: at once), as a reader holds them.
Taken takeApart(const std::string& bytes, std::size_t cut = std::string::npos) {
  Taken t;
  CopyInFramer framer;
  std::string held;
  std::size_t fed = 0;
  auto feed = [&](std::size_t upTo) {
    held += bytes.substr(fed, upTo - fed);
    fed = upTo;
  };
  feed(cut == std::string::npos ? bytes.size() : cut);
  for (;;) {
    const CopyInStep step = framer.next(held);
    if (step.kind == CopyInStep::Kind::needMore) {
      if (fed < bytes.size()) {
        feed(bytes.size());
        continue;
      }
      t.events += '.';
      return t;
    }
    if (step.kind == CopyInStep::Kind::invalid) {
      t.events += 'x';
      return t;
    }
    const std::string piece = held.substr(0, step.consumed);
    held.erase(0, step.consumed);
    switch (step.kind) {
      case CopyInStep::Kind::data:
        t.data += piece;
        if (held.empty() && fed < bytes.size()) feed(bytes.size());
        continue;
      case CopyInStep::Kind::emptyQuery:
        t.events += 'q';
        continue;
      case CopyInStep::Kind::end:
        t.events += 'e';
        break;
      default:
        t.events += 'a';
        t.reason = step.reason;
        break;
    }
    feed(bytes.size());
    t.left = held.size();
    return t;
  }
}

TEST(CopyInFramer, TakesTheDataApartFromTheFramingInAnyChunking) {
  const std::string emptyQuery("Q \0", 3);
  struct Case {
    const char* name;
    std::string bytes;
    std::string data;
    std::string events;
    std::string reason;
    std::size_t left;
  } cases[] = {
      {"lines", "1\tx\n2\ty\n\\.\n", "1\tx\n2\ty\n", "e", "", 0},
      {"nothing but the end", "\\.\n", "", "e", "", 0},
      {"the next query waits behind the end", "1\n\\.\nQselect 1", "1\n", "e", "", 9},
      {"look-alikes are data", "\\N\n\\\\.\n\\.x\n\\.\r\nQ\nQ x\n\\.\n",
       "\\N\n\\\\.\n\\.x\n\\.\r\nQ\nQ x\n", "e", "", 0},
      {"inside a line nothing frames", "a\\.\nb Q \\.\n\\.\n", "a\\.\nb Q \\.\n", "e", "", 0},
      {"empty queries ahead of the data", emptyQuery + emptyQuery + "1\n\\.\n", "1\n", "qqe", "",
       0},
      {"an abort", "1\tpart\n" + std::string(1, '\0') + "disk gone\nQ", "1\tpart\n", "a",
       "disk gone", 1},
      {"an abort without a reason", std::string("\0\n", 2), "", "a", "the client gave the COPY up",
       0},
      {"data not ended yet", "1\n2", "1\n2", ".", "", 0},
      {"a partial end line", "1\n\\.", "1\n", ".", "", 0},
      {"an endless abort line", std::string(1, '\0') + std::string(maxCopyAbortLine + 1, 'r'), "",
       "x", "", 0},
  };
  for (const Case& c : cases) {
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      SCOPED_TRACE(::testing::Message() << c.name << ", cut at " << cut);
      const Taken t = takeApart(c.bytes, cut);
      EXPECT_EQ(t.data, c.data);
      EXPECT_EQ(t.events, c.events);
      EXPECT_EQ(t.reason, c.reason);
      EXPECT_EQ(t.left, c.left);
      if (c.bytes.size() > 1000) break;  // the long line once is enough
    }
  }
}

TEST(CopyInFramer, ManyLinesMakeOneStep) {
  std::string lines;
  for (int i = 0; i < 1000; ++i) lines += "\\N\t" + std::to_string(i) + "\n";
  CopyInFramer framer;
  const CopyInStep step = framer.next(lines + "\\.\n");
  EXPECT_EQ(step.kind, CopyInStep::Kind::data);
  EXPECT_EQ(step.consumed, lines.size());
}

TEST(CopyOutLines, FindsALineReadingTheEndLineAcrossRows) {
  struct Case {
    const char* name;
    std::vector<std::string> rows;
    int firstHolding;  // index of the row that holds it, -1 for none
  } cases[] = {
      {"text rows", {"1\tx\n", "\\\\.\n", "\\.x\n"}, -1},
      {"a CSV value of lines", {"1,\"a\n", "2,\"b\n\\.\nc\"\n"}, 1},
      {"the row is the line", {"\\.\n"}, 0},
      {"split over two rows", {"a\n\\", ".\n"}, 1},
      {"mid-line it is data", {"a\\.\n", "x\\.\n"}, -1},
      {"carriage return", {"\\.\r\n"}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CopyOutLines lines;
    int holding = -1;
    for (std::size_t i = 0; i < c.rows.size() && holding < 0; ++i)
      if (lines.holdsEndLine(c.rows[i])) holding = static_cast<int>(i);
    EXPECT_EQ(holding, c.firstHolding);
  }
}

}  // namespace
}  // namespace pggate
