// The 1.0 query cycle against a peer that answers every empty query it gets,
// as a server does: each response shape keeps its outcome and leaves the
// connection in step, the empty queries sent are exactly the ones answered,
// and a link cut at any byte of the answer is never taken for a clean result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/pghost.h"
#include "plugin_fixture.h"
#include "scripted_peer.h"

namespace pghost {
namespace {

using testing::completion;
using testing::errorMessage;
using testing::noticeMessage;
using testing::portal;
using testing::rowDescription;
using testing::ScriptedPeer;
using testing::Step;
using testing::textRow;

struct Shape {
  const char* name;
  std::string reply;     // the text's own output; the peer adds the empty-query answers
  int32_t errorCode;
  std::string message;   // checked when errorCode is not 0
  int emptyQueries;      // sent for the text, the first in the text's own write
};

const std::string selectOne = portal() + rowDescription({{"n", 23, 4}}) + textRow({"1"}) +
                              completion("SELECT");

std::vector<Shape> shapes() {
  return {
      {"text the server finds empty", std::string("I\0", 2), 0, "", 1},
      {"command", portal() + completion("UPDATE 3"), 0, "", 1},
      {"two commands", completion("INSERT 0 1") + completion("DELETE 2"), 0, "", 2},
      {"error alone", errorMessage("ERROR:  syntax error"), 1004, "ERROR:  syntax error", 1},
      {"command then error", completion("UPDATE 1") + errorMessage("ERROR:  no"), 1004,
       "ERROR:  no", 1},
      {"notice then command", noticeMessage("NOTICE:  hm") + completion("UPDATE 0"), 1005,
       "NOTICE:  hm", 1},
      {"notice on an empty text", noticeMessage("NOTICE:  x") + std::string("I\0", 2), 1005,
       "NOTICE:  x", 1},
      {"select", portal() + rowDescription({{"n", 23, 4}}) + textRow({"5"}) + textRow({"6"}) +
                     completion("SELECT"),
       0, "", 1},
      {"select without rows", portal() + rowDescription({{"n", 23, 4}}) + completion("SELECT"), 0,
       "", 1},
      {"notice before the rows", noticeMessage("NOTICE:  first") + selectOne, 1005,
       "NOTICE:  first", 1},
      {"select then select", selectOne + selectOne, 0, "", 1},
      {"command then select", completion("UPDATE 1") + selectOne, 0, "", 1},
      {"two commands then select", completion("UPDATE 1") + completion("UPDATE 2") + selectOne, 0,
       "", 2},
      {"select then commands", selectOne + completion("UPDATE 1") + completion("DELETE 1"), 0, "",
       1},
      {"select then error", selectOne + errorMessage("ERROR:  later"), 1004, "ERROR:  later", 1},
      {"select then failing select",
       selectOne + portal() + rowDescription({{"n", 23, 4}}) + textRow({"9"}) +
           errorMessage("ERROR:  in rows"),
       1004, "ERROR:  in rows", 1},
      {"select then notice", selectOne + noticeMessage("NOTICE:  after"), 1005, "NOTICE:  after",
       1},
      {"error inside the rows",
       portal() + rowDescription({{"n", 23, 4}}) + textRow({"1"}) + errorMessage("ERROR:  boom"),
       1004, "ERROR:  boom", 1},
  };
}

class QueryCycle : public testing::PluginAgainstPeer {};

TEST_F(QueryCycle, EveryResponseShapeKeepsItsOutcomeAndTheConnectionInStep) {
  for (const Shape& s : shapes()) {
    SCOPED_TRACE(s.name);
    ScriptedPeer peer({{"some sql", s.reply, Step::After::keepGoing},
                       {"update t", completion("UPDATE 7"), Step::After::keepGoing}});
    Database db = connected(peer);
    (void)db.execute("some sql");
    EXPECT_EQ(db.errorCode(), s.errorCode);
    if (s.errorCode != 0) {
      EXPECT_EQ(db.errorMessage(), s.message);
    }
    // The next statement reads its own answer, not one left over.
    EXPECT_TRUE(db.execute("update t")) << db.errorMessage();
    EXPECT_EQ(db.errorCode(), 0);
    db.close();
    peer.join();
    EXPECT_EQ(peer.mismatches, std::vector<std::string>{});
    EXPECT_EQ(peer.emptyQueries, s.emptyQueries + 1);
  }
}

// A select's rows are good once their completion came, whatever breaks after;
// a command once its last answer came; anything else cut short fails, and the
// link is then gone for the next call.
TEST_F(QueryCycle, EveryResponseShapeCutAtEveryByte) {
  for (const Shape& s : shapes()) {
    const std::string answered = s.reply + [&] {
      std::string answers;
      for (int i = 0; i < s.emptyQueries; ++i) answers += std::string("I\0", 2);
      return answers;
    }();
    const size_t rowsEnd = s.reply.find(completion("SELECT"));   // the first completion
    for (size_t cut = 0; cut < answered.size(); ++cut) {
      SCOPED_TRACE(::testing::Message() << s.name << ", cut at " << cut);
      testing::PeerOptions options;
      options.cutAfterBytes = cut;
      ScriptedPeer peer({{"some sql", s.reply, Step::After::keepGoing}}, options);
      Database db = connected(peer);
      (void)db.execute("some sql");
      // Only the last answer's empty text missing: everything the text said came.
      const bool lastAnswerCame = cut + 1 == answered.size();
      if (db.errorCode() == 0 && !lastAnswerCame) {
        ASSERT_NE(rowsEnd, std::string::npos) << "a cut command was taken for done";
        EXPECT_GT(cut, rowsEnd) << "rows are good once their completion's type byte came";
      }
      EXPECT_FALSE(db.execute("select 2"));
      EXPECT_EQ(db.errorCode(), 1000);
      db.close();
      peer.join();
    }
  }
}

}  // namespace
}  // namespace pghost
