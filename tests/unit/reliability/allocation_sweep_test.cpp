// Allocation failures at every point, one at a time and from a point on:
// result reading and the string pool never crash; a result is the whole one
// or its first rows with an error, a string comes out whole or empty.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/backend_conn.h"
#include "engine/engine_callbacks.h"
#include "engine/encoded_literal.h"
#include "binding/host_routines.h"
#include "tests/unit/reliability/reliability_support.h"
#include "text/japanese.h"
#include "text/text_encoding.h"

namespace {

using namespace reliability;
using fakehost::FakeHost;

// ---- result reading ---------------------------------------------------------

// 150 rows, so the row array grows once; NULLs, an escaped zero byte and a
// value long enough to leave the small blocks.
Rows serverRows() {
  Rows rows;
  for (int i = 0; i < 150; ++i) {
    Value note = i % 3 == 0 ? Value() : Value("n\\000" + std::string(i == 7 ? 400 : 2, 'x'));
    rows.push_back({std::to_string(i), "name " + std::to_string(i), note});
  }
  return rows;
}

// The same rows as the host should read them: \000 back to a zero byte.
Rows deliveredRows() {
  Rows rows = serverRows();
  for (auto& row : rows)
    if (row[2]) row[2] = std::string("n\0", 2) + row[2]->substr(5);
  return rows;
}

TEST(AllocationSweep, ResultReadingGivesTheWholeResultOrItsFirstRowsWithAnError) {
  const Rows expected = deliveredRows();
  AllocationFaults faults;
  int total = 0;
  {
    FakeHost host;
    ScriptedDatabase server(host);
    server.respond(rowsResponse(resultColumns, serverRows()));
    faults.failNone();
    Outcome clean = selectAll(host, server.db, "select * from t");
    total = faults.calls();
    ASSERT_TRUE(clean.cursor);
    ASSERT_EQ(clean.rows, expected);
    ASSERT_EQ(clean.errorCode, 0);
  }
  ASSERT_GT(total, 0);
  for (Mode mode : modes) {
    for (int n = 1; n <= total + 1; ++n) {
      SCOPED_TRACE(std::string(modeName(mode)) + " " + std::to_string(n));
      FakeHost host;
      ScriptedDatabase server(host);
      server.respond(rowsResponse(resultColumns, serverRows()));
      server.respond(commandResponse("UPDATE 1"));
      arm(faults, mode, n);
      Outcome got = selectAll(host, server.db, "select * from t");
      bool failed = faults.failed();
      faults.failNone();

      if (!got.cursor) {
        EXPECT_NE(got.errorCode, 0) << "no cursor and no error";
        EXPECT_NE(got.errorText, "");
      } else {
        ASSERT_LE(got.rows.size(), expected.size());
        for (size_t r = 0; r < got.rows.size(); ++r) {
          ASSERT_EQ(got.rows[r], expected[r]) << "row " << r;
        }
        if (got.rows.size() < expected.size()) {
          EXPECT_NE(got.errorCode, 0) << "rows lost without an error (" << got.rows.size() << ")";
          EXPECT_NE(got.errorText, "");
        }
      }
      if (!failed) {
        EXPECT_EQ(got.rows, expected);
      }

      // The connection is in step for the next request, or known to be broken.
      plugin::HostString* update = host.makeString("update t set a = 1");
      plugin::engineExecute(server.db, update);
      plugin::ZOLTUnlockString(update);
      if (server.db->conn->closed) {
        EXPECT_EQ(plugin::engineErrorCode(server.db), 1000);
      } else {
        EXPECT_EQ(plugin::engineErrorCode(server.db), 0) << errorText(server.db);
        EXPECT_EQ(server.queries.back(), "update t set a = 1");
      }
    }
  }
}

// Values that need every escape, one long enough for a large block.
const std::string awkward = std::string("it's \\ \"q\" ") + std::string(1, '\0') + " z";
const std::string longValue = std::string(300, 'L') + "'";

// ---- the string pool -------------------------------------------------------------

std::string bytesOf(const plugin::EncodedString& s) { return std::string(s.text(), s.length()); }

// Inputs made before any allocation fails, so only the operation under test meets failures.
struct TextInputs {
  plugin::EncodedString eucJp, shiftJis, tail;
  TextInputs() {
    const std::string euc = "\xC6\xFC\xCB\xDC\xB8\xEC abc \x8E\xB6";   // 日本語 abc ｶ
    eucJp.setBytes(euc.data(), static_cast<int32_t>(euc.size()));
    shiftJis = plugin::eucJpToShiftJis(eucJp);
    tail.setBytes("tail", 4);
    tail.setEncoding(plugin::EncAscii);
  }
};

struct TextCase {
  const char* name;
  plugin::EncodedString (*run)(const TextInputs&);
};

const TextCase textCases[] = {
    {"escapeSQLText", [](const TextInputs&) {
       return plugin::escapeSQLText(awkward.data(), static_cast<int32_t>(awkward.size()));
     }},
    {"escapeSQLText of a long value", [](const TextInputs&) {
       return plugin::escapeSQLText(longValue.data(), static_cast<int32_t>(longValue.size()));
     }},
    {"eucJpToShiftJis", [](const TextInputs& in) { return plugin::eucJpToShiftJis(in.eucJp); }},
    {"shiftJisToIso2022Jp", [](const TextInputs& in) { return plugin::shiftJisToIso2022Jp(in.shiftJis); }},
    {"convertText EUC-JP to UTF-8",
     [](const TextInputs& in) { return plugin::convertText(in.eucJp, 0x0920, plugin::EncUtf8); }},
    {"concat", [](const TextInputs& in) { return plugin::concat(in.eucJp, in.tail); }},
    // One append at a time: a failed append leaves the string empty and the
    // next one starts afresh, so chains of appends are checked where they are
    // made (the statement sweeps above).
    {"appendString", [](const TextInputs& in) {
       plugin::EncodedString s(in.tail);
       s.appendString(in.shiftJis);
       return s;
     }},
    {"appendCText", [](const TextInputs& in) {
       plugin::EncodedString s(in.shiftJis);
       s.appendCText(" and more");
       return s;
     }},
};

TEST(AllocationSweep, StringsComeOutWholeOrEmpty) {
  AllocationFaults faults;
  TextInputs inputs;
  for (const TextCase& c : textCases) {
    SCOPED_TRACE(c.name);
    faults.starvePool();
    const std::string expected = bytesOf(c.run(inputs));
    int total = faults.calls();
    ASSERT_FALSE(expected.empty());
    for (Mode mode : modes) {
      for (int n = 1; n <= total + 1; ++n) {
        SCOPED_TRACE(std::string(modeName(mode)) + " " + std::to_string(n));
        faults.starvePool();
        arm(faults, mode, n);
        std::string got = bytesOf(c.run(inputs));
        faults.failNone();
        EXPECT_TRUE(got == expected || got.empty()) << "a damaged string of " << got.size() << " bytes";
      }
    }
  }
}

}  // namespace
