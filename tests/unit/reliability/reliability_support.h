// Shared pieces of the reliability unit tests: a database on a scripted server
// behind the fake host, protocol builders, a reader of whole cursors, and
// allocation faults over both allocators the plugin uses.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "backend/db_database.h"
#include "engine/db_cursor.h"
#include "tests/support/fake_host.h"

namespace reliability {

using fakehost::be16;
using fakehost::be32;
using fakehost::cstr;
using fakehost::msg;

using Value = std::optional<std::string>;   // none for NULL
using Rows = std::vector<std::vector<Value>>;

struct Column {
  std::string name;
  int32_t oid;
  int16_t size = -1;
};

// Server messages of protocol 1.0.
std::string description(const std::vector<Column>& columns);   // 'T' and its body
std::string textRow(const std::vector<Value>& values);          // 'D' and its body
std::string rowsResponse(const std::vector<Column>& columns, const Rows& rows,
                         const std::string& tag = "SELECT");    // portal, description, rows, completion
std::string commandResponse(const std::string& tag);             // portal, completion
extern const std::string emptyAnswer;                           // 'I' and its empty text

// A connected database whose server answers every query the plugin writes with
// the next scripted response (an error when none is left) and every empty
// query with the empty-query answer. Records the SQL texts it received.
class ScriptedDatabase {
 public:
  explicit ScriptedDatabase(fakehost::FakeHost& host);
  ~ScriptedDatabase();
  ScriptedDatabase(const ScriptedDatabase&) = delete;
  ScriptedDatabase& operator=(const ScriptedDatabase&) = delete;

  void respond(const std::string& bytes) { responses.push_back(bytes); }

  plugin::DBDatabase* db;
  fakehost::FakeSocket* socket;
  std::vector<std::string> queries;   // without the empty queries
  std::deque<std::string> responses;
  // Bytes the server sends at once, whatever it was asked.
  void queueRaw(const std::string& bytes) { socket->queue(bytes); }
  // False: the server stops answering (a stream that was cut stays cut).
  bool answering = true;
  // Above 0: answers are handed over in pieces of at most this many bytes.
  size_t chunkSize = 0;

 private:
  std::string pending_;
};

// What the host learns from one cursor-making request.
struct Outcome {
  bool cursor = false;              // a cursor came back
  std::vector<std::string> names;   // its column names
  Rows rows;                        // every row, values as delivered in place
  int32_t errorCode = 0;
  std::string errorText;
};

// Runs engineSelect with sql, reads the whole cursor through its callbacks
// (asking for every column of every row) and closes it.
Outcome selectAll(fakehost::FakeHost& host, plugin::DBDatabase* db, const std::string& sql);

// The text engineErrorText gives, "" for none.
std::string errorText(plugin::DBDatabase* db);

// Swaps in allocators that count every call and fail on demand, for the
// backend client (backendAlloc/backendRealloc) and the text subsystem
// (standardAllocator) together, so one count covers every allocation point.
class AllocationFaults {
 public:
  AllocationFaults();
  ~AllocationFaults();
  AllocationFaults(const AllocationFaults&) = delete;
  AllocationFaults& operator=(const AllocationFaults&) = delete;

  void failNone();             // counting from 0, nothing fails
  void failOnly(int n);        // only the nth call from now fails
  void failFrom(int n);        // the nth call from now and every later one fail
  // Requests for more than `bytes` fail, as in a process that cannot get that
  // much; 0 lifts the ceiling. Independent of the counting.
  void failAbove(size_t bytes);
  int calls() const;           // calls since the last arming
  bool failed() const;         // whether a call failed since the last arming

  // Takes every free block of the string pool (allocating nothing), so that
  // the next request of each size class needs the standard allocator; the
  // blocks go back when this object ends. Leaves nothing failing.
  void starvePool();

 private:
  std::vector<std::pair<void*, int32_t>> held_;
};

// How a sweep fails allocation number n: that call alone, or it and every later one.
enum class Mode { onlyOne, fromThereOn };
inline constexpr Mode modes[] = {Mode::onlyOne, Mode::fromThereOn};
void arm(AllocationFaults& faults, Mode mode, int n);
const char* modeName(Mode mode);

// The columns of the results the sweeps read: an int4, a text and a varchar.
extern const std::vector<Column> resultColumns;

}  // namespace reliability
