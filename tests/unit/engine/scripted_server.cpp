// The scripted server and the protocol messages it answers with.
#include "tests/unit/engine/scripted_server.h"

#include <cstdlib>

#include "backend/backend_conn.h"
#include "engine/engine_callbacks.h"
#include "binding/host_routines.h"

namespace enginetest {

using fakehost::be16;
using fakehost::be32;
using fakehost::cstr;
using fakehost::msg;

// Builds protocol messages as byte strings and plays a server that answers from a script. Each
// builder returns a whole message, so a reply is made by joining them. The constructor hangs a
// callback on the fake socket: bytes written to it gather in pending_, and each complete query is
// cut out, recorded and answered from responses, then from answer, then with an error. Replies
// must therefore be in place before the code under test sends its query.
std::string rowDescription(const std::vector<std::pair<std::string, int32_t>>& columns) {
  std::string body = be16(static_cast<int16_t>(columns.size()));
  for (const auto& [name, oid] : columns) body += cstr(name) + be32(oid) + be16(-1);
  return msg('T', body);
}

std::string textRow(const std::vector<std::optional<std::string>>& values) {
  return fakehost::rowMessage(values);
}

std::string completion(const std::string& tag) { return msg('C', cstr(tag)); }
std::string errorMessage(const std::string& text) { return msg('E', cstr(text)); }
std::string noticeMessage(const std::string& text) { return msg('N', cstr(text)); }
std::string portal() { return msg('P', cstr("blank")); }

ScriptedServer::ScriptedServer(fakehost::FakeHost& host) {
  host.nextSocket.connectCalled = true;   // connected already, as after Connect
  socket = static_cast<fakehost::FakeSocket*>(plugin::PluginNewInstance("socket"));
  socket->onWrite = [this](fakehost::FakeSocket& s, const std::string& bytes) {
    pending_ += bytes;
    size_t end;
    // One write may bring part of a query or several at once. After "Qselect 1\0Qsel" the loop
    // answers "select 1" and keeps "Qsel" until the rest arrives.
    while (!pending_.empty() && pending_[0] == 'Q' && (end = pending_.find('\0')) != std::string::npos) {
      std::string sql = pending_.substr(1, end - 1);
      pending_.erase(0, end + 1);
      if (sql == " ") {
        s.queue(msg('I', std::string(1, '\0')));
        continue;
      }
      queries.push_back(sql);
      if (!responses.empty()) {
        s.queue(responses.front());
        responses.pop_front();
      } else if (answer) {
        s.queue(answer(sql));
      } else {
        s.queue(errorMessage("ERROR:  no scripted answer\n"));
      }
    }
  };
  auto* conn = static_cast<plugin::BackendConn*>(std::calloc(1, sizeof(plugin::BackendConn)));
  conn->socket = socket;
  // calloc leaves the fields not set here at zero, and pairs with the std::free in the destructor.
  db = static_cast<plugin::DBDatabase*>(std::calloc(1, sizeof(plugin::DBDatabase)));
  db->conn = conn;
  db->hostOwned = 1;
}

ScriptedServer::~ScriptedServer() {
  // engineClose works on the record, so it has to run before the record is freed.
  plugin::engineClose(db);
  std::free(db);
}

void ScriptedServer::respondRows(const std::vector<std::pair<std::string, int32_t>>& columns,
                                 const std::vector<std::vector<std::optional<std::string>>>& rows) {
  // The whole answer is joined into one response, because each query takes exactly one entry from
  // the queue.
  std::string bytes = portal() + rowDescription(columns);
  for (const auto& row : rows) bytes += textRow(row);
  respond(bytes + completion("SELECT"));
}

void ScriptedServer::respondCommand(const std::string& tag) { respond(portal() + completion(tag)); }

}  // namespace enginetest
