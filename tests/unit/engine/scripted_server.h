// A scripted server behind the fake host's socket: answers each query message
// the plugin writes with the next scripted response, and every empty query
// with the empty-query answer, and records the SQL texts it received.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "backend/db_database.h"
#include "tests/support/fake_host.h"

namespace enginetest {

// Protocol 1.0 server messages.
std::string rowDescription(const std::vector<std::pair<std::string, int32_t>>& columns);
std::string textRow(const std::vector<std::optional<std::string>>& values);
std::string completion(const std::string& tag);
std::string errorMessage(const std::string& text);
std::string noticeMessage(const std::string& text);
std::string portal();

class ScriptedServer {
 public:
  // Opens a socket through the fake host and a database record connected by it.
  explicit ScriptedServer(fakehost::FakeHost& host);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  // The answer to the next query that is not an empty query.
  void respond(const std::string& bytes) { responses.push_back(bytes); }
  // A select's answer: portal, description, rows, completion.
  void respondRows(const std::vector<std::pair<std::string, int32_t>>& columns,
                   const std::vector<std::vector<std::optional<std::string>>>& rows);
  // A command's answer: portal and completion (the empty query is answered apart).
  void respondCommand(const std::string& tag);

  plugin::DBDatabase* db;            // host-owned record; closed by the destructor
  fakehost::FakeSocket* socket;
  std::vector<std::string> queries;  // SQL texts received, empty queries left out
  std::deque<std::string> responses;
  // Answers a query once the scripted responses are used up (none: an error).
  std::function<std::string(const std::string& sql)> answer;

 private:
  std::string pending_;              // written bytes not yet a whole message
};

}  // namespace enginetest
