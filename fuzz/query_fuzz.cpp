// Fuzz target: the engine callbacks that run PQexec (select, execute, table
// list, index list, field schema) fed server bytes through the fake host's
// socket; every cursor made is walked and asked for every value, and a row
// edit sends its statements into the same hostile stream. The host takes part
// in COPY, so the server's 'G' and 'H' reach the COPY lines either way.
#include <cstring>

#include "backend/close_conn.h"
#include "backend/db_database.h"
#include "backend/message_io.h"
#include "engine/db_cursor.h"
#include "engine/engine_callbacks.h"
#include "fuzz/fuzz_support.h"
#include "binding/host_routines.h"
#include "tests/support/fake_host.h"

namespace {

using fuzzsupport::require;

// Reads what a value callback delivered, as a host would: `length` bytes of
// text, or the fixed layout of a converted kind.
void touchValue(const void* value, uint8_t type, int32_t length) {
  if (value == nullptr) {
    require(length == 0, "no value has no length");
    return;
  }
  require(length >= 0, "delivered length not negative");
  fuzzsupport::touch(value, static_cast<size_t>(length));
  (void)type;
}

void walkCursor(fakehost::FakeHost& host, const fakehost::CursorObject& object, bool edit) {
  plugin::DBCursor* cursor = object.cursor;
  const plugin::CursorDefinition* kind = object.kind;
  fuzzsupport::checkResult(cursor->result);
  int32_t columns = kind->cursorColumnCount(cursor);
  if (kind->cursorRowCount != nullptr) kind->cursorRowCount(cursor);
  for (int32_t c = -1; c <= columns; ++c) {
    plugin::HostString* name = kind->cursorColumnName(cursor, c);
    if (name != nullptr) plugin::ZOLTUnlockString(name);
    if (kind->cursorColumnType != nullptr) kind->cursorColumnType(cursor, c);
  }
  int rows = 0;
  do {
    for (int32_t c = -1; c <= columns + 1; ++c) {
      void* value = nullptr;
      uint8_t type = 0;
      int32_t length = 0;
      kind->cursorColumnValue(cursor, c, &value, &type, &length);
      touchValue(value, type, length);
    }
  } while (kind->cursorNextRow(cursor) && ++rows < 64);
  if (edit && kind->cursorUpdateRow != nullptr && columns > 0) {
    plugin::HostString* text = host.makeString("it's \\ new");
    plugin::ChangeNode second{nullptr, columns - 1, nullptr};
    plugin::ChangeNode first{&second, 0, text};
    kind->cursorUpdateRow(cursor, &first);
    plugin::ZOLTUnlockString(text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  fakehost::FakeHost host;
  fuzzsupport::AllocationCeiling ceiling(1 << 24);
  // Byte 0 picks the requests, byte 1 the chunking; the rest is what the server says.
  const uint8_t plan = data[0];
  host.nextSocket.connectCalled = true;
  for (const std::string& chunk : fuzzsupport::chunksOf(data + 1, size - 1))
    host.nextSocket.queue(chunk);
  plugin::HostObject socket = plugin::PluginNewInstance("socket");
  auto* conn = static_cast<plugin::BackendConn*>(std::calloc(1, sizeof(plugin::BackendConn)));
  plugin::resetBackendConn(conn);
  conn->socket = socket;
  plugin::DBDatabase db{};
  db.conn = conn;
  db.hostOwned = 1;
  // A host that takes part in COPY: the server's lines are read as a host
  // reads them, and a COPY FROM STDIN gets a few lines to send.
  host.copyOutData = [](const char* bytes, int32_t length) {
    require(length > 0 && length <= 64 * 1024, "COPY lines come in steps of at most 64 kB");
    fuzzsupport::touch(bytes, static_cast<size_t>(length));
    return 0;
  };
  int copyCalls = 0;
  host.copyInData = [&copyCalls](char* buffer, int32_t capacity) -> int32_t {
    static const char lines[] = "1\tx\n\\";
    if (++copyCalls % 2 == 0 || capacity < static_cast<int32_t>(sizeof lines)) return 0;
    std::memcpy(buffer, lines, sizeof lines - 1);
    return static_cast<int32_t>(sizeof lines - 1);
  };

  plugin::HostString* sql = host.makeString("select * from t where a = 1");
  plugin::HostString* table = host.makeString("t");
  // Up to four requests on one stream: what one leaves unread is the next one's start.
  for (int request = 0; request < 4 && !conn->closed; ++request) {
    size_t cursorsBefore = host.cursors.size();
    switch ((plan >> (2 * request)) & 3) {
      case 0: plugin::engineSelect(&db, sql); break;
      case 1: plugin::engineExecute(&db, sql); break;
      case 2: plugin::engineFieldSchema(&db, table); break;
      case 3: request % 2 ? plugin::engineIndexList(&db, table) : plugin::engineTableList(&db); break;
    }
    plugin::HostString* error = plugin::engineErrorText(&db);
    require((error != nullptr) == (db.errorCode != 0), "an error text exactly when a code is set");
    if (error != nullptr) plugin::ZOLTUnlockString(error);
    for (size_t i = cursorsBefore; i < host.cursors.size(); ++i) {
      walkCursor(host, *host.cursors[i], (plan & 0x80) != 0);
      host.cursors[i]->kind->cursorClose(host.cursors[i]->cursor);
    }
  }
  plugin::ZOLTUnlockString(sql);
  plugin::ZOLTUnlockString(table);
  plugin::closeBackendConn(conn);
  require(host.liveStrings() == 0, "every host string given back");
  return 0;
}
