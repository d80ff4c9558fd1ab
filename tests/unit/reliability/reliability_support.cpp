// The scripted database, the cursor reader and the allocation faults.
#include "tests/unit/reliability/reliability_support.h"

#include <cstdlib>
#include <cstring>

#include "backend/backend_conn.h"
#include "backend/backend_hooks.h"
#include "engine/engine_callbacks.h"
#include "binding/host_routines.h"
#include "text/string_pool.h"

namespace reliability {

// The explicit length of 2 keeps the zero byte: without it the string would end after 'I', and a
// reader would wait for the terminator of the empty text.
const std::string emptyAnswer("I\0", 2);

// The body is a 16-bit column count, then per column the name with its terminator, a 32-bit oid
// and a 16-bit size. A column "id" thus takes 3 + 4 + 2 = 9 bytes.
std::string description(const std::vector<Column>& columns) {
  std::string body = be16(static_cast<int16_t>(columns.size()));
  for (const Column& c : columns) body += cstr(c.name) + be32(c.oid) + be16(c.size);
  return msg('T', body);
}

std::string textRow(const std::vector<Value>& values) { return fakehost::rowMessage(values); }

std::string rowsResponse(const std::vector<Column>& columns, const Rows& rows, const std::string& tag) {
  std::string bytes = msg('P', cstr("blank")) + description(columns);
  for (const auto& row : rows) bytes += textRow(row);
  return bytes + msg('C', cstr(tag));
}

std::string commandResponse(const std::string& tag) {
  return msg('P', cstr("blank")) + msg('C', cstr(tag));
}

ScriptedDatabase::ScriptedDatabase(fakehost::FakeHost& host) {
  host.nextSocket.connectCalled = true;   // connected, as after Connect
  socket = static_cast<fakehost::FakeSocket*>(plugin::PluginNewInstance("socket"));
  socket->onWrite = [this](fakehost::FakeSocket& s, const std::string& bytes) {
    // While not answering, written bytes are dropped: they reach neither pending_ nor queries, so
    // turning answering back on does not replay them.
    if (!answering) return;
    pending_ += bytes;
    size_t end;
    // One write may hold part of a query or several, so bytes gather in pending_ and only texts
    // with their zero byte are taken. For "Qselect 1" and its terminator, end is 9 and the SQL is
    // the 8 bytes from index 1.
    while (!pending_.empty() && pending_[0] == 'Q' &&
           (end = pending_.find('\0')) != std::string::npos) {
      std::string sql = pending_.substr(1, end - 1);
      pending_.erase(0, end + 1);
      // A lone space counts as the empty query. It takes nothing from responses, so the script
      // stays in step with the real queries.
      if (sql == " ") {
        s.queue(emptyAnswer);
        continue;
      }
      queries.push_back(sql);
      std::string answer = msg('E', cstr("ERROR:  no scripted answer\n"));
      if (!responses.empty()) {
        answer = responses.front();
        responses.pop_front();
      }
      // Without a chunk size the step exceeds the answer, so one piece carries it all and the step
      // cannot be 0. A 10-byte answer with chunkSize 4 goes out as 4, 4 and 2 bytes.
      size_t step = chunkSize > 0 ? chunkSize : answer.size() + 1;
      for (size_t at = 0; at < answer.size(); at += step) s.queue(answer.substr(at, step));
    }
  };
  // The structs are built by hand, with no login exchange; calloc leaves each field not set below
  // at zero.
  auto* conn = static_cast<plugin::BackendConn*>(std::calloc(1, sizeof(plugin::BackendConn)));
  conn->socket = socket;
  db = static_cast<plugin::DBDatabase*>(std::calloc(1, sizeof(plugin::DBDatabase)));
  db->conn = conn;
  db->hostOwned = 1;
}

ScriptedDatabase::~ScriptedDatabase() {
  // Closing comes first because engineClose still needs the struct that the next line frees.
  plugin::engineClose(db);
  std::free(db);
}

std::string errorText(plugin::DBDatabase* db) {
  plugin::HostString* text = plugin::engineErrorText(db);
  std::string out = fakehost::FakeHost::bytesOf(text);
  if (text != nullptr) plugin::ZOLTUnlockString(text);
  return out;
}

Outcome selectAll(fakehost::FakeHost& host, plugin::DBDatabase* db, const std::string& sql) {
  Outcome out;
  plugin::HostString* text = host.makeString(sql);
  size_t before = host.cursors.size();
  plugin::HostObject object = plugin::engineSelect(db, text);
  plugin::ZOLTUnlockString(text);
  // The error is read before the cursor is touched, so Outcome holds the state right after the
  // select, not one left by reading rows.
  out.errorCode = plugin::engineErrorCode(db);
  out.errorText = errorText(db);
  // A request without a new cursor ends here with cursor false and no names or rows, but with the
  // error filled in.
  if (object == nullptr || host.cursors.size() == before) return out;
  out.cursor = true;
  const fakehost::CursorObject& made = *host.cursors.back();
  plugin::DBCursor* cursor = made.cursor;
  const plugin::CursorDefinition* kind = made.kind;
  int32_t columns = kind->cursorColumnCount(cursor);
  for (int32_t c = 0; c < columns; ++c) {
    plugin::HostString* name = kind->cursorColumnName(cursor, c);
    out.names.push_back(fakehost::FakeHost::bytesOf(name));
    if (name != nullptr) plugin::ZOLTUnlockString(name);
  }
  while (kind->cursorNextRow(cursor)) {
    std::vector<Value> row;
    for (int32_t c = 0; c < columns; ++c) {
      void* value = nullptr;
      int32_t length = 0;
      // No type slot: the text exactly as it came, without conversion.
      kind->cursorColumnValue(cursor, c, &value, nullptr, &length);
      // A null pointer stands for NULL, while a non-null one with length 0 gives an empty string.
      // Copying by length also keeps zero bytes inside a value.
      if (value == nullptr) row.emplace_back(std::nullopt);
      else row.emplace_back(std::string(static_cast<const char*>(value), static_cast<size_t>(length)));
    }
    out.rows.push_back(row);
  }
  kind->cursorClose(cursor);
  return out;
}

namespace {

// The allocator hooks are plain function pointers with no context argument, so the fault state has
// to live at namespace scope. Objects alive together would share it, so use one AllocationFaults
// at a time.
int callCount = 0;
int firstFailure = 0;   // 0: none
bool onlyOne = true;
bool anyFailed = false;
size_t sizeCeiling = 0;   // 0: none
void* (*savedAlloc)(size_t) = nullptr;
void* (*savedRealloc)(void*, size_t) = nullptr;
plugin::StandardAllocator savedStandard;

bool failsNow() {
  ++callCount;
  // With firstFailure 3, calls 1 and 2 succeed and call 3 fails; call 4 succeeds again if onlyOne
  // is set and fails otherwise.
  bool fail = firstFailure > 0 && (onlyOne ? callCount == firstFailure : callCount >= firstFailure);
  anyFailed = anyFailed || fail;
  return fail;
}

bool tooLarge(size_t size) { return sizeCeiling > 0 && size > sizeCeiling; }
void* countedAlloc(size_t size) {
  // failsNow runs first, so a request over the ceiling is still counted.
  return failsNow() || tooLarge(size) ? nullptr : std::malloc(size);
}
void* countedRealloc(void* block, size_t size) {
  // A refused call leaves the old block untouched and still owned by the caller, just as a failing
  // realloc does.
  return failsNow() || tooLarge(size) ? nullptr : std::realloc(block, size);
}

void arm(int n, bool one) {
  callCount = 0;
  firstFailure = n;
  onlyOne = one;
  anyFailed = false;
}

}  // namespace

AllocationFaults::AllocationFaults() {
  savedAlloc = plugin::backendAlloc;
  savedRealloc = plugin::backendRealloc;
  savedStandard = plugin::standardAllocator();
  plugin::backendAlloc = countedAlloc;
  plugin::backendRealloc = countedRealloc;
  plugin::standardAllocator() = {countedAlloc, countedRealloc, std::free};
  arm(0, true);
}

AllocationFaults::~AllocationFaults() {
  // The counters and the ceiling outlive this object, so both are reset here, before the held
  // blocks go back and the saved allocators return.
  failNone();
  sizeCeiling = 0;
  for (const auto& [block, size] : held_) plugin::poolFree(block, size);
  plugin::backendAlloc = savedAlloc;
  plugin::backendRealloc = savedRealloc;
  plugin::standardAllocator() = savedStandard;
}

void AllocationFaults::failNone() { arm(0, true); }
void AllocationFaults::failOnly(int n) { arm(n, true); }
void AllocationFaults::failFrom(int n) { arm(n, false); }
void AllocationFaults::failAbove(size_t bytes) { sizeCeiling = bytes; }
int AllocationFaults::calls() const { return callCount; }
bool AllocationFaults::failed() const { return anyFailed; }

void arm(AllocationFaults& faults, Mode mode, int n) {
  if (mode == Mode::onlyOne) faults.failOnly(n);
  else faults.failFrom(n);
}

const char* modeName(Mode mode) { return mode == Mode::onlyOne ? "only call" : "from call"; }

// The note is a bytea: the one type whose text has zero bytes escaped.
const std::vector<Column> resultColumns = {{"id", 23, 4}, {"name", 25, -1}, {"note", 17, -1}};

void AllocationFaults::starvePool() {
  // With every refill refused, poolAlloc returns null once a size class has no free block left,
  // which is what ends the inner loop.
  failFrom(1);
  for (int32_t c = 1; c < plugin::poolClasses; ++c) {
    while (void* block = plugin::poolAlloc(4 * c)) held_.emplace_back(block, 4 * c);
  }
  // This also clears the count, so a caller must starve the pool first and arm its fault
  // afterwards.
  failNone();
}

}  // namespace reliability
