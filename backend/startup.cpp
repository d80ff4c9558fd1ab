// Opening a connection: the connect wait, the startup packet, the authentication
// exchange, and the two ways in (the Connect method and connectDB).
#include "backend/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "backend/backend_hooks.h"
#include "backend/big_endian.h"
#include "backend/close_conn.h"
#include "backend/connection_settings.h"
#include "backend/db_database.h"
#include "backend/literal_meaning.h"
#include "backend/login_limits.h"
#include "backend/message_io.h"
#include "backend/message_text.h"
#include "backend/protocol3_startup.h"
#include "backend/tls_link.h"
#include "backend/tls_settings.h"
#include "platform/password_crypt.h"
#include "binding/host_routines.h"
#include "binding/host_string.h"
#include "protocol/wire_codes.h"

namespace plugin {

using namespace pgwire;

namespace {

constexpr double connectLimitSeconds = 10.0;
constexpr double tickWrapSeconds = 4294967.296;   // the millisecond tick counter wraps at 2^32

// Startup packet body: the packet after its length word, which sendPacket
// writes in front; a field's place in the body is its packet offset less that.
constexpr int32_t packetBodySize = startupPacketLength - lengthWordSize;
constexpr int32_t inBody(int32_t packetOffset) { return packetOffset - lengthWordSize; }
static_assert(packetBodySize == 292, "the 1.0 startup packet body");
constexpr size_t cryptResultLength = 13;   // 2 salt characters and 11 encoded ones

const char invalidHostText[] = "Invalid port or host";
const char timedOutText[] = "Socket timed out";
const char packetText[] = "Couldn't send complete packet";
const char unsupportedText[] = "fe_sendauth: unsupported password mechanism";
const char sendAuthText[] = "fe_sendauth: error sending password authentication";
const char databaseNameText[] =
    "Database name does not fit the startup packet (at most 63 bytes, no zero byte)";
const char userNameText[] =
    "User name does not fit the startup packet (at most 31 bytes, no zero byte)";
const char userNameText3[] =
    "User name does not fit the startup packet (at most 63 bytes, no zero byte)";
const char outOfMemoryText[] = "Out of memory for the connection record";
const char tlsRequiredText[] = "server does not support SSL, but SSL was required";
const char settingsMemoryText[] = "Out of memory for the connection settings";

// True when the name fits its packet field whole: a longer name, or one cut
// short by a zero byte, is refused, since a cut name could name another database.
bool fitsField(HostString* s, const char* text, int fieldSize) {
  size_t length = std::strlen(text);
  return length < static_cast<size_t>(fieldSize) &&
         (s == nullptr || static_cast<int32_t>(length) == stringLength(s));
}

double secondsSince(double start) {
  double elapsed = nowSeconds() - start;
  if (elapsed < 0) elapsed += tickWrapSeconds;   // the counter wrapped while we waited
  return elapsed;
}

// Waits for the connected event until 10 seconds after start; false with the
// failure text in message.
bool waitConnected(HostObject socket, char* message, double start) {
  while (secondsSince(start) < connectLimitSeconds) {
    int32_t events = socketGetEvents(socket, 0);
    if (events & socketConnected) return true;
    if (events & socketBroken) {
      setMessage(message, invalidHostText);
      return false;
    }
    socketPoll(socket);
  }
  setMessage(message, timedOutText);
  return false;
}

// Sends the startup packet and answers the server's requests until it accepts
// or refuses; false with the failure text (or the server's) in message.
bool authenticate(BackendConn* conn, const char* database, const char* user,
                  const char* password, pgsql::StringLiterals literals, char* message) {
  unsigned char body[packetBodySize] = {};
  putBigEndian32(body + inBody(startupVersionOffset), protocolVersion10);
  std::memcpy(body + inBody(startupDatabaseOffset), database, std::strlen(database));
  std::memcpy(body + inBody(startupUserOffset), user, std::strlen(user));
  // A backslash connection's packet stays as it always was; pggate reads the word.
  static_assert(sizeof stringLiteralsStandard <= startupSpareSize, "the word fits its field");
  if (literals == pgsql::StringLiterals::standard)
    std::memcpy(body + inBody(startupSpareOffset), stringLiteralsStandard,
                sizeof stringLiteralsStandard - 1);
  if (sendPacket(conn, body, packetBodySize) != 0) return failWith(message, packetText);

  int passwordsSent = 0;
  for (;;) {
    int type = readByte(conn);
    if (type == -1) return failWith(message, requestText);
    if (type == msgErrorResponse) {
      if (readString(message, messageSize, conn) != 0 && conn->textTooLong)
        setMessage(message, textTooLongText);
      return false;
    }
    if (type != msgAuthentication) return failWith(message, expectedRequestText);
    int32_t code = 0;
    if (readInteger(&code, 4, conn) != 0) return failWith(message, requestTypeText);
    if (code == authCryptPassword && readBytes(conn->salt, 2, conn) != 0)
      return failWith(message, saltText);
    if (code == authOk) return true;
    if (code != authCleartextPassword && code != authCryptPassword) return failWith(message, unsupportedText);
    if (passwordsSent++ == maxPasswordRequests) return failWith(message, passwordLoopText);
    if (fe_sendauth(conn, password, code) != 0) return failWith(message, sendAuthText);
  }
}

// A socket connected to host and port and its connection record; none with
// the failure text in message (left as it was when no socket could be made).
BackendConn* openConnection(HostString* host, int32_t port, double start, char* message) {
  HostObject socket = PluginNewInstance("socket");
  if (socket == nullptr) return nullptr;
  socketDirectConnect(socket, host, port);
  if (!waitConnected(socket, message, start)) {
    ZOLTUnlockObject(socket);   // never connected: given back without socketClose
    return nullptr;
  }

  BackendConn* conn = static_cast<BackendConn*>(backendAlloc(sizeof(BackendConn)));
  if (conn == nullptr) {
    socketClose(socket);
    ZOLTUnlockObject(socket);
    setMessage(message, outOfMemoryText);
    return nullptr;
  }
  resetBackendConn(conn);
  conn->socket = socket;
  return conn;
}

// The 3.0 connection as sslmode says, as libpq makes it: TLS first from prefer
// on, plaintext first for disable and allow; prefer goes on in plaintext when
// the server has no TLS, and prefer and allow make one more connection the
// other way when the first is refused before the login (a failed handshake
// too, for prefer). require and above never send a byte outside TLS.
BackendConn* connectDirect(const ConnectionSettings& settings, HostString* host, int32_t port,
                           double start, const TlsSettings& tls, const char* database,
                           const char* user, const char* password,
                           pgsql::StringLiterals literals, char* message) {
  const char* hostName = hostCString(host);
  bool useTls = tls.mode >= SslMode::prefer && platform::tlsAvailable();
  // When the second way fails too, both reasons are told, the first one first.
  std::string firstFailure;
  auto failed = [&]() -> BackendConn* {
    if (!firstFailure.empty()) {
      std::string both = firstFailure + "\n" + message;
      setMessage(message, both.c_str());
    }
    return nullptr;
  };
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0) firstFailure = message;
    BackendConn* conn = openConnection(host, port, start, message);
    if (conn == nullptr) return failed();
    conn->literals = pgsql::LiteralMeaning::startingIn(literals);
    bool secured = false;
    if (useTls) {
      TlsOutcome outcome = startTls(conn, tls, hostName, message);
      if (outcome == TlsOutcome::notOffered && requiresTls(tls.mode))
        setMessage(message, tlsRequiredText);
      secured = outcome == TlsOutcome::secured;
      if (!secured && outcome != TlsOutcome::notOffered) {
        closeBackendConn(conn);
        if (outcome == TlsOutcome::handshakeFailed && tls.mode == SslMode::prefer && attempt == 0) {
          useTls = false;
          continue;
        }
        return failed();
      }
      if (!secured && requiresTls(tls.mode)) {
        closeBackendConn(conn);
        return failed();
      }
    }
    bool refused = false;
    if (proto3::startProtocol3(conn, settings, database, user, password, message,
                               tls.channelBinding, &refused))
      return conn;
    closeBackendConn(conn);
    const bool otherWay = (tls.mode == SslMode::prefer && secured) ||
                          (tls.mode == SslMode::allow && !secured && platform::tlsAvailable());
    if (attempt > 0 || !refused || !otherWay) return failed();
    useTls = !secured;
  }
  return failed();
}

// The whole startup exchange. Answers the open connection, or none with the
// failure text in message (left as it was when no socket could be made).
BackendConn* startBackend(const ConnectionSettings& settings, HostString* host, int32_t port,
                          HostString* database, HostString* user, HostString* password,
                          char* message) {
  const char* databaseText = hostCString(database);
  const char* userText = hostCString(user);
  if (!fitsField(database, databaseText, startupDatabaseSize)) {
    setMessage(message, databaseNameText);
    return nullptr;
  }
  TlsSettings tls;
  std::string tlsError;
  if (!resolveTlsSettings([&](const char* key) { return settings.find(key); }, &tls, &tlsError)) {
    setMessage(message, tlsError.c_str());
    return nullptr;
  }
  if (requiresTls(tls.mode) && !platform::tlsAvailable()) {
    std::snprintf(message, messageSize,
                  "sslmode value \"%s\" invalid when SSL support is not compiled in",
                  tls.mode == SslMode::require    ? "require"
                  : tls.mode == SslMode::verifyCa ? "verify-ca"
                                                  : "verify-full");
    return nullptr;
  }
  // Protocol 3.0 carries names of the server's own length; 1.0 has 31 bytes for a
  // user. A mode that needs TLS never sends the plaintext 1.0 startup at all.
  const bool direct = proto3::protocol3Requested() || requiresTls(tls.mode);
  if (!fitsField(user, userText, direct ? proto3::maxNameBytes + 1 : startupUserSize)) {
    setMessage(message, direct ? userNameText3 : userNameText);
    return nullptr;
  }

  const char* passwordText = hostCString(password);
  const pgsql::StringLiterals literals = requestedStringLiterals(settings);
  double start = nowSeconds();
  BackendConn* conn = nullptr;
  if (!direct) {
    conn = openConnection(host, port, start, message);
    if (conn == nullptr) return nullptr;
    conn->literals = pgsql::LiteralMeaning::startingIn(literals);
    if (authenticate(conn, databaseText, userText, passwordText, literals, message)) return conn;
    closeBackendConn(conn);
    // A server that speaks only 3.0 gets it at once, within the same 10 seconds.
    if (!proto3::refusesProtocol1(message)) return nullptr;
  }
  return connectDirect(settings, host, port, start, tls, databaseText, userText, passwordText,
                       literals, message);
}

void unlockIfAny(HostString* s) {
  if (s != nullptr) ZOLTUnlockString(s);
}

}  // namespace

int fe_sendauth(BackendConn* conn, const char* password, int32_t requestCode) {
  const char* text = password;
  if (requestCode == authCryptPassword) {
    const char salt[3] = {conn->salt[0], conn->salt[1], 0};
    text = platform::cryptPassword(password, salt);
    // crypt(3) answers none, or a failure token such as "*0", for a salt it
    // refuses: only the 13-character DES form that starts with the salt counts.
    if (text == nullptr || std::strlen(text) != cryptResultLength || text[0] != salt[0] ||
        text[1] != salt[1])
      return 1;
  } else if (requestCode != authCleartextPassword) {
    return 1;
  }
  return sendPacket(conn, text, static_cast<int32_t>(std::strlen(text)) + 1);
}

bool ZOLT_CALL Connect(HostObject instance) {
  DBDatabase* db = ZOLTGetDBFromZOLTdbDatabase(instance);
  if (db == nullptr) return false;
  HostString* host = ZOLTGetDBHost(instance);
  HostString* database = ZOLTGetDBDatabaseName(instance);
  HostString* user = ZOLTGetDBUserName(instance);
  HostString* password = ZOLTGetDBPassword(instance);
  db->errorCode = 1;

  // An open connection is closed before connecting anew: a failed Connect then
  // leaves no connection (and its failure text readable), never the old one
  // beside error 1, and a successful one leaks nothing.
  if (db->conn != nullptr) {
    closeBackendConn(db->conn);
    db->conn = nullptr;
  }

  ConnectionSettings settings;
  BackendConn* conn = nullptr;
  if (readConnectionSettings(instance, &settings))
    conn = startBackend(settings, host, db->port, database, user, password, db->message);
  else
    setMessage(db->message, settingsMemoryText);
  if (conn != nullptr) {
    tellStringLiterals(conn);
    db->conn = conn;
    db->errorCode = 0;
    db->hostOwned = 1;
    db->closed = 0;
  }
  unlockIfAny(host);
  unlockIfAny(database);
  unlockIfAny(user);
  unlockIfAny(password);
  return conn != nullptr;
}

HostObject connectDB(HostString* host, int32_t port, HostString* database, HostString* user,
                     HostString* password, EngineDefinition* engine) {
  char message[messageSize];   // connectDB reports no text: only whether an object came back
  ConnectionSettings settings;
  if (!readConnectionSettings(nullptr, &settings)) return nullptr;
  BackendConn* conn = startBackend(settings, host, port, database, user, password, message);
  if (conn == nullptr) return nullptr;
  tellStringLiterals(conn);   // before the object exists: the host keeps it for the one it makes
  DBDatabase* db = allocZeroed<DBDatabase>(1);   // errorCode 0, hostOwned 0, closed 0
  if (db == nullptr) {
    closeBackendConn(conn);
    return nullptr;
  }
  db->conn = conn;
  HostObject object = ZOLTdbDatabaseFromDBDatabase(db, engine);
  if (object == nullptr) {   // nobody would ever close it
    closeBackendConn(conn);
    std::free(db);
  }
  return object;
}

}  // namespace plugin
