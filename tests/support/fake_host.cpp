// The scripted fake host: routine table, strings, sockets, objects, dialog.
#include "tests/support/fake_host.h"

#include <cstring>
#include <stdexcept>
#include <unordered_set>

#include "binding/host_routines.h"

namespace fakehost {

namespace {

// Stands in for the program that loads the plugin. The constructor installs a resolver, the plugin
// asks it for routines by name, and the functions below answer from the current FakeHost. They log
// their name in its calls list, record their arguments and return what the test scripted. Socket
// input is played from a queue of chunks, released by polling. Strings are counted and tracked
// from creation to release, while sockets, databases and cursors stay until the host's destructor,
// so a test can inspect them afterwards. The byte helpers at the end build server messages for
// those chunks.
FakeHost* currentHost = nullptr;
// Holds every string from newString until freeString. It lives outside FakeHost, so the destructor
// has to empty it or strings would leak into the next test.
std::unordered_set<HostString*> liveStringSet;

// Throws through current() when no FakeHost exists, so a routine called outside a test's host
// fails loudly.
FakeHost& host() { return FakeHost::current(); }
void note(const char* name) { host().calls.push_back(name); }

// Stores the text from index 1, between two zero bytes: "abc" takes 5 bytes, with length 3. The
// count in hostWord0 starts at 1, which belongs to the caller. A negative length is taken as 0.
HostString* newString(const char* bytes, int32_t length) {
  if (length < 0) length = 0;
  auto* s = new HostString{};
  s->hostWord0 = 1;
  s->storage = new char[length + 2];
  s->storage[0] = 0;
  if (length > 0 && bytes != nullptr) std::memcpy(s->storage + 1, bytes, length);
  s->storage[length + 1] = 0;
  s->length = length;
  liveStringSet.insert(s);
  ++host().liveStringCount;
  return s;
}

// Needs currentHost still set, because it lowers the host's live count.
void freeString(HostString* s) {
  liveStringSet.erase(s);
  delete[] s->storage;
  delete s;
  --host().liveStringCount;
}

FakeSocket* socketOf(HostObject object) { return static_cast<FakeSocket*>(object); }

// ---- the host routines -------------------------------------------------------

void registerPluginVersion(int32_t version) { note("RegisterPluginVersion"); host().versionsReported.push_back(version); }
void pluginMarkSocketUsage() { note("PluginMarkSocketUsage"); }
// Keeps the pointer, not a copy, so the definition must outlive whatever the test reads through
// it. The cursor, method and class registrations below do the same.
void pluginRegisterDBEngine(plugin::EngineDefinition* e) { note("PluginRegisterDBEngine"); host().engine = e; }
void pluginRegisterDBCursor(plugin::CursorDefinition* c) { note("PluginRegisterDBCursor"); host().cursorKinds.push_back(c); }
void pluginRegisterMethod(plugin::MethodDefinition* m) { note("PluginRegisterMethod"); host().methods.push_back(m); }
void pluginRegisterClass(plugin::ClassDefinition* c) { note("PluginRegisterClass"); host().classes.push_back(c); }
void registerDataSourceInterface(const char* label, void (*callback)()) {
  note("RegisterDataSourceInterface");
  host().dataSourceLabel = label;
  host().dialogCallback = callback;
}
void registerDataSource(const char* kind, HostObject (*opener)(const char*)) {
  note("RegisterDataSource");
  host().dataSourceKind = kind;
  host().opener = opener;
}
// The bytes are copied by length, so zero bytes inside them survive; a length of 0 or less records
// an empty string.
void designAddDataSource(const char* name, const char* kind, const char* bytes, int32_t length) {
  note("DesignAddDataSource");
  host().added.push_back({name, kind, std::string(bytes, length > 0 ? length : 0)});
}
double getVersion() { note("ZOLTGetJWVersion"); return host().version; }
// The handle is just the address of the host's field list. The other dialog routines ignore it and
// work on the host directly, so fields of successive dialogs pile up in one list.
HostObject dialogCreate() { note("ZOLTDBConnectionDialogCreate"); ++host().dialogsCreated; return &host().dialogFields; }
// A null default is recorded as no value, which keeps it distinct from an empty one.
void dialogAddField(HostObject, HostString* label, HostString* def, uint8_t masked) {
  note("ZOLTDBConnectionDialogAddField");
  std::optional<std::string> d;
  if (def != nullptr) d = FakeHost::bytesOf(def);
  host().dialogFields.push_back({FakeHost::bytesOf(label), d, masked});
}
// Null stands for a dialog that gave no answer; otherwise the caller gets a new string with a
// count of 1 to release.
HostString* dialogShow(HostObject, HostString* title) {
  note("ZOLTDBConnectionDialogShow");
  host().dialogTitle = FakeHost::bytesOf(title);
  if (!host().dialogAnswer) return nullptr;
  return newString(host().dialogAnswer->data(), static_cast<int32_t>(host().dialogAnswer->size()));
}
void dialogDelete(HostObject) { note("ZOLTDBConnectionDialogDelete"); ++host().dialogsDeleted; }

HostString* buildString(const char* bytes, int32_t length) { note("ZOLTBuildString"); return newString(bytes, length); }
// Skips the leading zero byte. The pointer goes into the string's own storage, so it is valid only
// until the last unlock.
const char* stringGetCString(HostString* s) { note("StringGetCString"); return s == nullptr ? "" : s->storage + 1; }
void unlockString(HostString* s) {
  note("ZOLTUnlockString");
  if (s == nullptr) return;
  // Looks the pointer up before touching the string, since the count of a freed one must not be
  // read. A release too many therefore throws instead of corrupting memory.
  if (liveStringSet.count(s) == 0) throw std::logic_error("ZOLTUnlockString of a string that is not alive");
  if (--s->hostWord0 == 0) freeString(s);
}
// Only counts the release and deletes nothing, so a test can compare the number of unlocks while
// the object still exists.
void unlockObject(HostObject object) {
  note("ZOLTUnlockObject");
  for (FakeSocket* s : host().sockets)
    if (s == object) ++s->unlocks;
  for (DatabaseObject* d : host().databases)
    if (d == object) ++d->unlocks;
}
// Hands out the socket scripted in nextSocket, then resets the script: a second instance starts
// blank unless the test fills nextSocket again. Any class but "socket" gives null.
HostObject newInstance(const char* className) {
  note("PluginNewInstance");
  if (host().refuseNewInstance || std::strcmp(className, "socket") != 0) return nullptr;
  auto* s = new FakeSocket(host().nextSocket);
  host().nextSocket = FakeSocket{};
  host().sockets.push_back(s);
  return s;
}
void directConnect(HostObject sock, HostString* name, int32_t port) {
  note("socketDirectConnect");
  FakeSocket* s = socketOf(sock);
  s->connectCalled = true;
  s->host = FakeHost::bytesOf(name);
  s->port = port;
  // Runs last, so the callback sees the host and port already recorded. The caller learns the
  // outcome later, through getEvents.
  if (host().onDirectConnect) host().onDirectConnect(*s);
}
// Reports the scripted state without changing it. Before a connect, or with the outcome never,
// there are no events; a refused connect shows only the broken bit.
int32_t getEvents(HostObject sock, int32_t) {
  note("socketGetEvents");
  FakeSocket* s = socketOf(sock);
  if (!s->connectCalled || s->connectOutcome == FakeSocket::ConnectOutcome::never) return 0;
  if (s->connectOutcome == FakeSocket::ConnectOutcome::refused) return plugin::socketBroken;
  int32_t bits = plugin::socketConnected;
  // Only the front chunk counts. With pollsBefore at 2, the data bit appears after two calls of
  // poll.
  if (!s->chunks.empty() && s->chunks.front().pollsBefore <= 0) bits |= plugin::socketDataWaiting;
  // The break shows only once the queue is empty, so the plugin can read everything sent before
  // the connection ended.
  if (s->chunks.empty() && s->breakWhenDrained) bits |= plugin::socketBroken;
  return bits;
}
void poll(HostObject sock) {
  note("socketPoll");
  FakeSocket* s = socketOf(sock);
  ++s->polls;
  // Only the front chunk counts down; the next one starts its own count after readAll has taken
  // this one.
  if (!s->chunks.empty() && s->chunks.front().pollsBefore > 0) --s->chunks.front().pollsBefore;
}
// Gives one chunk per call, even when more are due, so a test decides where the stream is split.
// Null means nothing is due yet.
HostString* readAll(HostObject sock) {
  note("pluginSocketReadAll");
  FakeSocket* s = socketOf(sock);
  ++s->readAllCalls;
  if (s->chunks.empty() || s->chunks.front().pollsBefore > 0) return nullptr;
  // Copied first, because pop_front destroys the chunk.
  std::string bytes = s->chunks.front().bytes;
  s->chunks.pop_front();
  return newString(bytes.data(), static_cast<int32_t>(bytes.size()));
}
void socketWrite(HostObject sock, HostString* data) {
  note("SocketWrite");
  FakeSocket* s = socketOf(sock);
  std::string bytes = FakeHost::bytesOf(data);
  // Recorded before the callback runs, so a callback that looks at the socket's writes finds this
  // one included.
  s->writes.push_back(bytes);
  if (s->onWrite) s->onWrite(*s, bytes);
}
void closeSocket(HostObject sock) { note("socketClose"); socketOf(sock)->closed = true; }
// Remembers the pair for dbFromDatabase; a second call for the same instance replaces the first.
void constructDBDatabase(HostObject instance, plugin::DBDatabase* db, plugin::EngineDefinition*) {
  note("ZOLTConstructDBDatabase");
  host().constructed[instance] = db;
}
// The new object is not entered in the constructed map, so this call alone does not let
// dbFromDatabase find it.
HostObject databaseFromDB(plugin::DBDatabase* db, plugin::EngineDefinition* engine) {
  note("ZOLTdbDatabaseFromDBDatabase");
  auto* d = new DatabaseObject{db, engine, 0};
  host().databases.push_back(d);
  return d;
}
plugin::DBDatabase* dbFromDatabase(HostObject object) {
  note("ZOLTGetDBFromZOLTdbDatabase");
  auto it = host().constructed.find(object);
  return it == host().constructed.end() ? nullptr : it->second;
}
HostString* textString(const std::string& text) { return newString(text.data(), static_cast<int32_t>(text.size())); }
HostString* getHost(HostObject) { note("ZOLTGetDBHost"); return textString(host().dbHost); }
HostString* getName(HostObject) { note("ZOLTGetDBDatabaseName"); return textString(host().dbName); }
HostString* getUser(HostObject) { note("ZOLTGetDBUserName"); return textString(host().dbUser); }
HostString* getPassword(HostObject) { note("ZOLTGetDBPassword"); return textString(host().dbPassword); }
// Null means the test set no settings, unlike an empty settings string. The object asked about is
// recorded either way.
HostString* getSettings(HostObject database) {
  note("ZOLTGetDBSettings");
  host().settingsAskedFor.push_back(database);
  return host().dbSettings ? textString(*host().dbSettings) : nullptr;
}
void reportDiagnostic(HostObject, int32_t kind, const char* bytes, int32_t length) {
  note("socketReportDiagnostic");
  host().diagnostics.push_back({kind, std::string(bytes, static_cast<size_t>(length))});
}
// A null text is recorded as an empty one. Without a callback the answer is 0, which matters only
// if the callback was removed after the plugin looked the routine up, since resolve hides the name
// otherwise.
int32_t statementParameters(HostObject, const char* text, plugin::StatementParameters* out) {
  note("socketStatementParameters");
  host().statementTexts.emplace_back(text != nullptr ? text : "");
  return host().statementParameters ? host().statementParameters(text, out) : 0;
}
// Answers -1 without a callback, as copyOutData does.
int32_t copyInData(HostObject, char* buffer, int32_t capacity) {
  note("socketCopyInData");
  return host().copyInData ? host().copyInData(buffer, capacity) : -1;
}
int32_t copyOutData(HostObject, const char* bytes, int32_t length) {
  note("socketCopyOutData");
  return host().copyOutData ? host().copyOutData(bytes, length) : -1;
}
HostObject cursorFromDBCursor(plugin::DBCursor* cursor, plugin::CursorDefinition* kind) {
  note("ZOLTdbCursorFromDBCursor");
  auto* c = new CursorObject{cursor, kind};
  host().cursors.push_back(c);
  return c;
}

// Built on first use and shared by all hosts. The cast to void* drops the signature, so the
// compiler cannot notice when a function here differs from the type the plugin calls it through:
// change both together.
const std::map<std::string, void*>& routineTable() {
  static const std::map<std::string, void*> table = {
      {"RegisterPluginVersion", reinterpret_cast<void*>(&registerPluginVersion)},
      {"PluginMarkSocketUsage", reinterpret_cast<void*>(&pluginMarkSocketUsage)},
      {"PluginRegisterDBEngine", reinterpret_cast<void*>(&pluginRegisterDBEngine)},
      {"PluginRegisterDBCursor", reinterpret_cast<void*>(&pluginRegisterDBCursor)},
      {"PluginRegisterMethod", reinterpret_cast<void*>(&pluginRegisterMethod)},
      {"PluginRegisterClass", reinterpret_cast<void*>(&pluginRegisterClass)},
      {"RegisterDataSourceInterface", reinterpret_cast<void*>(&registerDataSourceInterface)},
      {"RegisterDataSource", reinterpret_cast<void*>(&registerDataSource)},
      {"DesignAddDataSource", reinterpret_cast<void*>(&designAddDataSource)},
      {"ZOLTGetJWVersion", reinterpret_cast<void*>(&getVersion)},
      {"ZOLTDBConnectionDialogCreate", reinterpret_cast<void*>(&dialogCreate)},
      {"ZOLTDBConnectionDialogAddField", reinterpret_cast<void*>(&dialogAddField)},
      {"ZOLTDBConnectionDialogShow", reinterpret_cast<void*>(&dialogShow)},
      {"ZOLTDBConnectionDialogDelete", reinterpret_cast<void*>(&dialogDelete)},
      {"ZOLTBuildString", reinterpret_cast<void*>(&buildString)},
      {"StringGetCString", reinterpret_cast<void*>(&stringGetCString)},
      {"ZOLTUnlockString", reinterpret_cast<void*>(&unlockString)},
      {"ZOLTUnlockObject", reinterpret_cast<void*>(&unlockObject)},
      {"PluginNewInstance", reinterpret_cast<void*>(&newInstance)},
      {"socketDirectConnect", reinterpret_cast<void*>(&directConnect)},
      {"socketGetEvents", reinterpret_cast<void*>(&getEvents)},
      {"socketPoll", reinterpret_cast<void*>(&poll)},
      {"pluginSocketReadAll", reinterpret_cast<void*>(&readAll)},
      {"SocketWrite", reinterpret_cast<void*>(&socketWrite)},
      {"socketClose", reinterpret_cast<void*>(&closeSocket)},
      {"ZOLTConstructDBDatabase", reinterpret_cast<void*>(&constructDBDatabase)},
      {"ZOLTdbDatabaseFromDBDatabase", reinterpret_cast<void*>(&databaseFromDB)},
      {"ZOLTGetDBFromZOLTdbDatabase", reinterpret_cast<void*>(&dbFromDatabase)},
      {"ZOLTGetDBHost", reinterpret_cast<void*>(&getHost)},
      {"ZOLTGetDBDatabaseName", reinterpret_cast<void*>(&getName)},
      {"ZOLTGetDBUserName", reinterpret_cast<void*>(&getUser)},
      {"ZOLTGetDBPassword", reinterpret_cast<void*>(&getPassword)},
      {"ZOLTGetDBSettings", reinterpret_cast<void*>(&getSettings)},
      {"ZOLTdbCursorFromDBCursor", reinterpret_cast<void*>(&cursorFromDBCursor)},
      {"socketReportDiagnostic", reinterpret_cast<void*>(&reportDiagnostic)},
      {"socketStatementParameters", reinterpret_cast<void*>(&statementParameters)},
      {"socketCopyInData", reinterpret_cast<void*>(&copyInData)},
      {"socketCopyOutData", reinterpret_cast<void*>(&copyOutData)},
  };
  return table;
}

}  // namespace

// Joins the writes in order, for tests that don't care how the bytes were divided between calls.
std::string FakeSocket::written() const {
  std::string all;
  for (const std::string& w : writes) all += w;
  return all;
}

// Drops cached routine pointers before installing the resolver, so each test looks names up again
// and sees its own hidden or optional routines. Keep one host alive at a time, as currentHost is a
// single pointer.
FakeHost::FakeHost() {
  currentHost = this;
  plugin::resetRoutineCaches();
  plugin::resolverSlot = &FakeHost::resolve;
}

FakeHost::~FakeHost() {
  // Walks a copy, because freeString erases from the set and would invalidate the iterator.
  for (HostString* s : std::vector<HostString*>(liveStringSet.begin(), liveStringSet.end())) freeString(s);
  for (FakeSocket* s : sockets) delete s;
  for (DatabaseObject* d : databases) delete d;
  for (CursorObject* c : cursors) delete c;
  plugin::resetRoutineCaches();
  plugin::resolverSlot = nullptr;
  // Cleared last: freeString above still reaches the host through it.
  currentHost = nullptr;
}

FakeHost& FakeHost::current() {
  if (currentHost == nullptr) throw std::logic_error("no FakeHost in scope");
  return *currentHost;
}

// Logs each query, refused ones included. Null tells the plugin that the host lacks the routine,
// which is how a test plays a host with fewer of them.
void* FakeHost::resolve(const char* name) {
  FakeHost& h = current();
  h.resolverQueries.push_back(name);
  if (h.hiddenNames.count(name) != 0) return nullptr;
  // These four routines are optional: they resolve only when the test turned diagnostics on or
  // supplied the matching callback.
  if (!h.offersDiagnostics && std::strcmp(name, "socketReportDiagnostic") == 0) return nullptr;
  if (!h.statementParameters && std::strcmp(name, "socketStatementParameters") == 0)
    return nullptr;
  if (!h.copyInData && std::strcmp(name, "socketCopyInData") == 0) return nullptr;
  if (!h.copyOutData && std::strcmp(name, "socketCopyOutData") == 0) return nullptr;
  auto it = routineTable().find(name);
  return it == routineTable().end() ? nullptr : it->second;
}

// The string starts with a count of 1; if nobody unlocks it, the host's destructor frees it.
HostString* FakeHost::makeString(const std::string& bytes) {
  return newString(bytes.data(), static_cast<int32_t>(bytes.size()));
}

// Reads by length, so binary data with zero bytes comes back whole. The count is left alone.
std::string FakeHost::bytesOf(const HostString* s) {
  if (s == nullptr) return std::string();
  return std::string(s->storage + 1, s->length);
}

// Adds no length word: the type byte is followed directly by the body.
std::string msg(char type, const std::string& body) { return std::string(1, type) + body; }

// Most significant byte first: 258 becomes 00 00 01 02. The unsigned copy keeps the shifts free of
// sign bits for negative values.
std::string be32(int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string be16(int16_t value) {
  uint16_t v = static_cast<uint16_t>(value);
  return std::string{static_cast<char>(v >> 8), static_cast<char>(v)};
}

// The one-character string is built by count, since appending the literal "\0" would add nothing.
std::string cstr(const std::string& text) { return text + std::string(1, '\0'); }

// Builds type byte, null bitmap, then length and bytes of each value present. As text, {"ab",
// null, "c"} gives 'D', A0, 00 00 00 06 "ab", 00 00 00 05 "c".
std::string rowMessage(const std::vector<std::optional<std::string>>& values, bool binary) {
  // One bit per column, rounded up to whole bytes: 8 columns take 1 byte, 9 take 2.
  std::string bitmap((values.size() + 7) / 8, '\0');
  std::string body;
  for (size_t i = 0; i < values.size(); ++i) {
    if (!values[i]) continue;
    // The first column is the highest bit, and a set bit means a value is present. Columns 0 and 2
    // give 80 | 20 = A0.
    bitmap[i / 8] = static_cast<char>(bitmap[i / 8] | (0x80 >> (i % 8)));
    // In text rows the length counts its own 4 bytes, in binary rows only the value: "ab" is 6 or
    // 2.
    int32_t length = static_cast<int32_t>(values[i]->size()) + (binary ? 0 : 4);
    body += be32(length) + *values[i];
  }
  return std::string(1, binary ? 'B' : 'D') + bitmap + body;
}

}  // namespace fakehost
