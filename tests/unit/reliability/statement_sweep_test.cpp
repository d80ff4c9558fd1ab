// Allocation failures at every point of assembling an UPDATE or an INSERT:
// each statement goes out exactly as it should or not at all, and a request
// that sent less than all of its statements reports an error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/backend_conn.h"
#include "engine/engine_callbacks.h"
#include "binding/host_routines.h"
#include "tests/unit/reliability/reliability_support.h"

namespace {

using namespace reliability;
using fakehost::FakeHost;

// Values that need every escape, one long enough for a large block.
const std::string awkward = std::string("it's \\ \"q\" ") + std::string(1, '\0') + " z";
const std::string longValue = std::string(300, 'L') + "'";

// ---- statement assembly -------------------------------------------------------

struct Statements {
  std::vector<std::string> sent;
  int32_t errorCode = 0;
  std::string errorText;
};

// One engineAddRecord into t with three fields.
Statements insertOnce(FakeHost& host, ScriptedDatabase& server) {
  plugin::HostString* strings[] = {host.makeString("id"),   host.makeString("12"),
                                   host.makeString("name"), host.makeString(awkward),
                                   host.makeString("note"), host.makeString(longValue),
                                   host.makeString("t")};
  plugin::FieldNode note{nullptr, strings[4], strings[5], 5};
  plugin::FieldNode name{&note, strings[2], strings[3], 5};
  plugin::FieldNode id{&name, strings[0], strings[1], 3};
  server.queries.clear();
  plugin::engineAddRecord(server.db, strings[6], &id);
  for (plugin::HostString* s : strings) plugin::ZOLTUnlockString(s);
  return {server.queries, plugin::engineErrorCode(server.db), errorText(server.db)};
}

// One cursorUpdateRow of row 0 of a cursor over t.
Statements updateOnce(FakeHost& host, ScriptedDatabase& server, plugin::DBCursor* cursor) {
  plugin::HostString* first = host.makeString(longValue);
  plugin::ChangeNode second{nullptr, 2, nullptr};
  plugin::ChangeNode change{&second, 1, first};
  server.queries.clear();
  plugin::cursorUpdateRow(cursor, &change);
  plugin::ZOLTUnlockString(first);
  return {server.queries, plugin::engineErrorCode(server.db), errorText(server.db)};
}

// Every statement sent is the one due at its place; fewer than all, or a
// failure, comes with an error; no error means everything went out. An UPDATE
// whose result could not be kept is undone to its savepoint: then the undo
// takes the place of the release, and an error is reported. A failed update
// ends with the ROLLBACK of the transaction its begin opened.
void expectExactOrNothing(Statements got, const std::vector<std::string>& expected) {
  if (got.errorCode != 0 && expected.size() == 4 && got.sent.size() > 1 && got.sent.back() == "rollback") {
    got.sent.pop_back();
  }
  std::vector<std::string> undone = expected;
  if (undone.size() == 4) {
    undone[3] = "rollback to savepoint pgplugin_edit_row";
    undone.push_back("release savepoint pgplugin_edit_row");
  }
  const bool undo = got.sent.size() > 3 && got.sent[3] == undone[3] && expected.size() == 4;
  const std::vector<std::string>& due = undo ? undone : expected;
  ASSERT_LE(got.sent.size(), due.size());
  for (size_t i = 0; i < got.sent.size(); ++i) {
    ASSERT_EQ(got.sent[i], due[i]) << "statement " << i << " went out damaged";
  }
  if (got.errorCode == 0) {
    EXPECT_EQ(got.sent, expected) << "a statement was lost without an error";
  } else {
    EXPECT_NE(got.errorText, "");
  }
}

// A fresh server for each try, answering every statement with a completion;
// the update's cursor comes from a select read before anything fails.
struct Setup {
  Setup() {
    server.respond(rowsResponse(resultColumns, {{"7", awkward.substr(0, 5) + "\\000", "note"}}));
    // An update's begin, savepoint, UPDATE of one row and release (an insert takes the first).
    for (const char* tag : {"BEGIN", "SAVEPOINT", "UPDATE 1", "RELEASE"}) server.respond(commandResponse(tag));
  }
  ~Setup() {
    if (cursor != nullptr) plugin::cursorClose(cursor);
  }
  plugin::DBCursor* cursorOnFirstRow() {
    plugin::HostString* select = host.makeString("select * from t");
    size_t before = host.cursors.size();
    plugin::engineSelect(server.db, select);
    plugin::ZOLTUnlockString(select);
    if (host.cursors.size() != before + 1) return nullptr;
    cursor = host.cursors.back()->cursor;
    return plugin::cursorNextRow(cursor) ? cursor : nullptr;
  }
  FakeHost host;
  ScriptedDatabase server{host};
  plugin::DBCursor* cursor = nullptr;
};

enum class Request { insert, update };

// Prepares a setup for the request (the update's cursor, read before anything
// fails) and answers the function that makes the request once.
Statements makeRequest(Request request, Setup& s, AllocationFaults& faults, Mode mode, int n) {
  plugin::DBCursor* cursor = nullptr;
  if (request == Request::update) {
    cursor = s.cursorOnFirstRow();
    if (cursor == nullptr) ADD_FAILURE() << "no cursor to edit";
  } else {
    s.server.responses.pop_front();   // no select for an insert
  }
  faults.starvePool();
  arm(faults, mode, n);
  Statements got;
  if (request == Request::update && cursor != nullptr) got = updateOnce(s.host, s.server, cursor);
  if (request == Request::insert) got = insertOnce(s.host, s.server);
  return got;
}

// Runs the request once without failures, counting allocations, then once
// with each allocation point failing, alone and from there on.
void sweep(Request request, size_t statements) {
  AllocationFaults faults;
  std::vector<std::string> expected;
  int total = 0;
  {
    Setup clean;
    Statements got = makeRequest(request, clean, faults, Mode::onlyOne, 0);
    total = faults.calls();
    expected = got.sent;
    ASSERT_EQ(expected.size(), statements);
    ASSERT_EQ(got.errorCode, 0);
  }
  ASSERT_GT(total, 3);
  for (Mode mode : modes) {
    for (int n = 1; n <= total + 1; ++n) {
      SCOPED_TRACE(std::string(modeName(mode)) + " " + std::to_string(n));
      Setup s;
      Statements got = makeRequest(request, s, faults, mode, n);
      faults.failNone();
      expectExactOrNothing(got, expected);
    }
  }
}

TEST(StatementSweep, InsertGoesOutExactlyOrNotAtAll) { sweep(Request::insert, 1); }

TEST(StatementSweep, UpdateGoesOutExactlyOrNotAtAll) { sweep(Request::update, 4); }

}  // namespace
