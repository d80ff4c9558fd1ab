// A scripted fake of the host routines for unit tests of the plugin folders.
// It answers the resolver by name, keeps host strings it can count, plays
// socket byte scripts and records every byte the plugin writes.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "binding/host_string.h"
#include "plugin/registration.h"

namespace fakehost {

using plugin::HostObject;
using plugin::HostString;

// One scripted socket. Chunks are handed out one per pluginSocketReadAll call,
// each once it has waited `pollsBefore` socketPoll calls.
struct FakeSocket {
  struct Chunk {
    std::string bytes;
    int pollsBefore = 0;
  };
  enum class ConnectOutcome { connected, refused, never };

  ConnectOutcome connectOutcome = ConnectOutcome::connected;
  std::string host;
  int32_t port = 0;
  bool connectCalled = false;
  bool closed = false;
  int unlocks = 0;
  int polls = 0;
  int readAllCalls = 0;
  std::deque<Chunk> chunks;
  bool breakWhenDrained = true;   // report the connection broken once the script is used up
  std::vector<std::string> writes;  // one entry per SocketWrite
  // Called after every SocketWrite with the bytes written; may queue answers.
  std::function<void(FakeSocket&, const std::string&)> onWrite;

  void queue(const std::string& bytes, int pollsBefore = 0) { chunks.push_back({bytes, pollsBefore}); }
  std::string written() const;
};

struct DialogField {
  std::string label;
  std::optional<std::string> defaultValue;
  uint8_t masked;
};

struct AddedDataSource {
  std::string name, kind, description;
};

struct DatabaseObject {
  plugin::DBDatabase* db = nullptr;
  plugin::EngineDefinition* engine = nullptr;
  int unlocks = 0;
};

struct CursorObject {
  plugin::DBCursor* cursor = nullptr;
  plugin::CursorDefinition* kind = nullptr;
};

class FakeHost {
 public:
  FakeHost();    // becomes the current fake; empties the plugin's routine caches
  ~FakeHost();   // releases what it made

  static FakeHost& current();
  static void* resolve(const char* name);   // the resolver handed to the plugin

  // Resolver control: names it answers null for.
  std::set<std::string> hiddenNames;
  std::vector<std::string> resolverQueries;   // every name asked for
  std::vector<std::string> calls;             // every routine called, in order
  // The routine for the server's diagnostics is offered only when asked for,
  // so that other tests see the host of the original routines.
  bool offersDiagnostics = false;
  struct Diagnostic {
    int32_t kind;        // 'E', 'N' or 'C'
    std::string bytes;   // as handed over, the last zero included
  };
  std::vector<Diagnostic> diagnostics;
  // socketStatementParameters, offered only while set: the out-of-line form
  // of a text (1, with the record filled) or none (0).
  std::function<int32_t(const char* text, plugin::StatementParameters* out)> statementParameters;
  std::vector<std::string> statementTexts;  // the text of each call
  // socketCopyInData and socketCopyOutData, each offered only while set.
  std::function<int32_t(char* buffer, int32_t capacity)> copyInData;
  std::function<int32_t(const char* bytes, int32_t length)> copyOutData;

  // Host strings.
  HostString* makeString(const std::string& bytes);
  static std::string bytesOf(const HostString* s);
  int liveStrings() const { return liveStringCount; }

  // Sockets made by PluginNewInstance("socket"); the next one is prepared here.
  FakeSocket nextSocket;
  // Called by socketDirectConnect once the socket knows its host and port: a
  // test of several hosts scripts each socket by where it goes.
  std::function<void(FakeSocket&)> onDirectConnect;
  bool refuseNewInstance = false;
  std::vector<FakeSocket*> sockets;
  FakeSocket& lastSocket() { return *sockets.back(); }

  // Values the database object reports for Connect.
  std::string dbHost = "localhost", dbName = "db", dbUser = "user", dbPassword;
  // ZOLTGetDBSettings' answer ("key\0value\0..."); none: the routine answers null.
  std::optional<std::string> dbSettings;
  std::vector<HostObject> settingsAskedFor;   // the database of each ZOLTGetDBSettings call
  std::map<HostObject, plugin::DBDatabase*> constructed;   // instance -> its record
  std::vector<DatabaseObject*> databases;                  // from ZOLTdbDatabaseFromDBDatabase
  std::vector<CursorObject*> cursors;                      // from ZOLTdbCursorFromDBCursor

  // Registrations.
  std::vector<int32_t> versionsReported;
  plugin::EngineDefinition* engine = nullptr;
  std::vector<plugin::CursorDefinition*> cursorKinds;
  std::vector<plugin::MethodDefinition*> methods;
  std::vector<plugin::ClassDefinition*> classes;
  std::string dataSourceLabel, dataSourceKind;
  void (*dialogCallback)() = nullptr;
  HostObject (*opener)(const char*) = nullptr;

  // Dialog.
  double version = 5.5;
  std::vector<DialogField> dialogFields;
  std::optional<std::string> dialogTitle;
  std::optional<std::string> dialogAnswer;   // none: the dialog answers null
  int dialogsCreated = 0, dialogsDeleted = 0;
  std::vector<AddedDataSource> added;

  int liveStringCount = 0;

 private:
  std::vector<HostString*> allStrings;
};

// Builds a protocol message: the type byte followed by its body.
std::string msg(char type, const std::string& body = std::string());
// Big-endian integers and a zero-terminated text, for building byte scripts.
std::string be32(int32_t value);
std::string be16(int16_t value);
std::string cstr(const std::string& text);
// A whole row message ('D', or 'B' when binary) with its null-values bitmap;
// none stands for NULL. A text row's length words count themselves.
std::string rowMessage(const std::vector<std::optional<std::string>>& values, bool binary = false);

}  // namespace fakehost
