// Opening a connection: the connect wait, the startup packet, the authentication
// exchange, and the two ways in (the Connect method and connectDB).
#include "backend/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "backend/backend_hooks.h"
#include "backend/big_endian.h"
#include "backend/close_conn.h"
#include "backend/connection_settings.h"
#include "backend/db_database.h"
#include "backend/diagnostics.h"
#include "backend/host_list.h"
#include "backend/literal_meaning.h"
#include "backend/login_limits.h"
#include "backend/message_io.h"
#include "backend/message_text.h"
#include "backend/password_file.h"
#include "backend/protocol3_params.h"
#include "backend/protocol3_startup.h"
#include "backend/session_check.h"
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

// Startup packet body: the packet after its length word, which sendPacket
// writes in front; a field's place in the body is its packet offset less that.
constexpr int32_t packetBodySize = startupPacketLength - lengthWordSize;
constexpr int32_t inBody(int32_t packetOffset) { return packetOffset - lengthWordSize; }
static_assert(packetBodySize == 292, "the 1.0 startup packet body");
constexpr size_t cryptResultLength = 13;  // 2 salt characters and 11 encoded ones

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
const char settingsMemoryText[] = "Out of memory for the connection settings";
const char tlsRequiredText[] = "server does not support SSL, but SSL was required";

// True when the name fits its packet field whole: a longer name, or one cut
// short by a zero byte, is refused, since a cut name could name another database.
bool fitsField(HostString* s, const char* text, int fieldSize) {
  size_t length = std::strlen(text);
  return length < static_cast<size_t>(fieldSize) &&
         (s == nullptr || static_cast<int32_t>(length) == stringLength(s));
}

const char loginTimedOutText[] = "timeout expired";

// Waits for the connected event until `limit` seconds after start (0: as long
// as it takes); false with the failure text in message.
bool waitConnected(HostObject socket, char* message, double start, double limit) {
  while (limit <= 0 || secondsSince(start) < limit) {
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
// or refuses; false with the failure text (or the server's) in message, and
// *early set when the refusal, or the end of the connection, came before any
// authentication request: what a server that does not speak 1.0 answers (a
// refusal cut off at the text ceiling is not one).
bool authenticate(BackendConn* conn, const char* database, const char* user, const char* password,
                  pgsql::StringLiterals literals, char* message, bool* early) {
  *early = false;
  unsigned char body[packetBodySize] = {};
  putBigEndian32(body + inBody(startupVersionOffset), protocolVersion10);
  std::memcpy(body + inBody(startupDatabaseOffset), database, std::strlen(database));
  std::memcpy(body + inBody(startupUserOffset), user, std::strlen(user));
  // The spare field's words for pggate: a backslash connection of a host that
  // takes no fields sends the packet as it always was.
  static_assert(sizeof stringLiteralsStandard + sizeof startupDiagnosticsWord <= startupSpareSize,
                "both words and a blank fit the field");
  std::string words;
  if (literals == pgsql::StringLiterals::standard) words = stringLiteralsStandard;
  if (diagnosticsWanted())
    words += (words.empty() ? "" : " ") + std::string(startupDiagnosticsWord);
  std::memcpy(body + inBody(startupSpareOffset), words.data(), words.size());
  if (sendPacket(conn, body, packetBodySize) != 0) return failWith(message, packetText);

  int passwordsSent = 0;
  bool requested = false;
  for (;;) {
    int type = readByte(conn);
    *early = !requested;
    if (type == -1) return failWith(message, requestText);
    if (type == msgErrorResponse) {
      if (readString(message, messageSize, conn) != 0 && conn->textTooLong) {
        // A text past the ceiling is a broken stream, not a server's refusal
        // of 1.0: no 3.0 attempt follows, or a peer that serves no second
        // connection would hold the login to its limit.
        *early = false;
        setMessage(message, textTooLongText);
      }
      return false;
    }
    *early = false;
    requested = true;
    if (type != msgAuthentication) return failWith(message, expectedRequestText);
    int32_t code = 0;
    if (readInteger(&code, 4, conn) != 0) return failWith(message, requestTypeText);
    if (code == authCryptPassword && readBytes(conn->salt, 2, conn) != 0)
      return failWith(message, saltText);
    if (code == authOk) return true;
    if (code != authCleartextPassword && code != authCryptPassword)
      return failWith(message, unsupportedText);
    if (passwordsSent++ == maxPasswordRequests) return failWith(message, passwordLoopText);
    if (fe_sendauth(conn, password, code) != 0) return failWith(message, sendAuthText);
  }
}

// A socket connected to host and port and its connection record; none with
// the failure text in message (left as it was when no socket could be made).
BackendConn* openConnection(HostString* host, int32_t port, double start, double limit,
                            char* message) {
  HostObject socket = PluginNewInstance("socket");
  if (socket == nullptr) return nullptr;
  socketDirectConnect(socket, host, port);
  if (!waitConnected(socket, message, start, limit)) {
    ZOLTUnlockObject(socket);  // never connected: given back without socketClose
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

// What one connect asks for, the same for every host it tries.
struct LoginRequest {
  const ConnectionSettings& settings;
  const char* database;
  const char* user;
  const char* password;
  bool direct;                     // 3.0 from the start
  double limit;                    // seconds for one host's connect wait
  bool limitWholeLogin;            // connect_timeout given: the login too must end within limit
  pgsql::StringLiterals literals;  // the meaning the connection starts in
  const TlsSettings& tls;
};

// The 3.0 login on one host as sslmode says, as libpq makes it: TLS first from
// prefer on, plaintext first for disable and allow; prefer goes on in
// plaintext when the server has no TLS, and prefer and allow make one more
// connection the other way when the first is refused before the login (a
// failed handshake too, for prefer). require and above never send a byte
// outside TLS. A socket folder carries no TLS, as with libpq. `bound` readies
// each new connection; *answered as startProtocol3's of the last attempt.
template <typename Bound>
BackendConn* loginDirect(const LoginRequest& r, HostString* host, const char* hostName,
                         int32_t port, double start, const char* password, Bound bound,
                         bool* answered, char* message) {
  const TlsSettings& tls = r.tls;
  const bool socketFolder = hostName[0] == '/' || hostName[0] == '@';
  bool useTls = tls.mode >= SslMode::prefer && platform::tlsAvailable() && !socketFolder;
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
    BackendConn* conn = openConnection(host, port, start, r.limit, message);
    if (conn == nullptr) return failed();
    bound(conn);
    bool secured = false;
    if (useTls) {
      TlsOutcome outcome = startTls(conn, tls, hostName, message);
      if (outcome == TlsOutcome::notOffered && requiresTls(tls.mode))
        setMessage(message, tlsRequiredText);
      secured = outcome == TlsOutcome::secured;
      // 'S', 'N' or an error: a server of 3.0 (or later) answered SSLRequest.
      if (outcome != TlsOutcome::failed) *answered = true;
      if ((!secured && outcome != TlsOutcome::notOffered) || (!secured && requiresTls(tls.mode))) {
        if (conn->timedOut) setMessage(message, loginTimedOutText);
        closeBackendConn(conn);
        if (outcome == TlsOutcome::handshakeFailed && tls.mode == SslMode::prefer && attempt == 0) {
          useTls = false;
          continue;
        }
        return failed();
      }
    }
    bool refused = false, spoke = false;
    if (proto3::startProtocol3(conn, r.settings, r.database, r.user, password, message, &spoke, tls,
                               &refused))
      return conn;
    *answered = *answered || spoke;
    if (conn->timedOut) setMessage(message, loginTimedOutText);
    closeBackendConn(conn);
    const bool otherWay =
        (tls.mode == SslMode::prefer && secured) ||
        (tls.mode == SslMode::allow && !secured && platform::tlsAvailable() && !socketFolder);
    if (attempt > 0 || !refused || !otherWay) return failed();
    useTls = !secured;
  }
  return failed();
}

// Logs in on one host: 1.0 first (unless 3.0 was asked for), then 3.0 on a new
// socket within the same limit when 1.0 was refused before authentication
// began, in whatever words, or met silence. The open connection, or none with
// the failure text in message.
BackendConn* loginToHost(const LoginRequest& r, HostString* host, const char* hostName,
                         int32_t port, const char* password, char* message) {
  const double start = nowSeconds();
  auto bound = [&](BackendConn* conn) {
    conn->literals = pgsql::LiteralMeaning::startingIn(r.literals);
    conn->loginStart = start;
    conn->loginLimit = r.limitWholeLogin ? r.limit : 0;
  };
  char refusal1[messageSize] = "";
  BackendConn* conn = nullptr;
  if (!r.direct) {
    conn = openConnection(host, port, start, r.limit, message);
    if (conn == nullptr) return nullptr;
    bound(conn);
    bool early = false;
    if (authenticate(conn, r.database, r.user, password, r.literals, message, &early)) {
      conn->loginLimit = 0;
      return conn;
    }
    if (conn->timedOut) setMessage(message, loginTimedOutText);
    closeBackendConn(conn);
    if (!early) return nullptr;
    setMessage(refusal1, message);
  }
  bool answered = false;
  conn = loginDirect(r, host, hostName, port, start, password, bound, &answered, message);
  if (conn != nullptr) {
    conn->loginLimit = 0;
    return conn;
  }
  const bool timedOut = std::strcmp(message, loginTimedOutText) == 0;
  // A peer that gave no 3.0 answer at all speaks 1.0 only (pggate), or
  // nothing: its own refusal of the 1.0 login is the one that tells why.
  if (!r.direct && !answered && !timedOut) setMessage(message, refusal1);
  return nullptr;
}

// The session facts a connection must show: asked for by target_session_attrs
// on any path, and on the direct path always, with the session settings.
bool sessionServes(BackendConn* conn, SessionAttrs attrs, const char* user, char* message) {
  const bool settle = conn->protocol3 != 0;
  if (!settle && attrs == SessionAttrs::any) return true;
  SessionFacts facts;
  if (!checkSession(conn, settle, user, &facts, message)) return false;
  return sessionMatches(attrs, facts, message);
}

// The password for a host: the one given, else the password file's line for
// it (only ever sent when the server asks for one).
std::string passwordFor(const LoginRequest& r, const HostTarget& target, std::string* warning) {
  if (r.password[0] != 0) return r.password;
  std::string found;
  const std::string* file = r.settings.find("passfile");
  if (file == nullptr) return found;
  PasswordLookup want{target.host, std::to_string(target.port), r.database, r.user};
  if (!passwordFromFile(*file, want, &found, warning)) found.clear();
  return found;
}

// Every host of the list in turn (twice for prefer-standby: standbys first,
// then any), until one logs in and serves. With more than one host the
// failure text names each host tried and why, as libpq does.
BackendConn* connectToList(const LoginRequest& r, const char* hostList, int32_t port,
                           char* message) {
  std::vector<HostTarget> targets;
  SessionAttrs attrs = SessionAttrs::any;
  if (!hostTargets(r.settings, hostList, port, &targets, message) ||
      !parseSessionAttrs(r.settings, &attrs, message))
    return nullptr;
  std::string failures;
  const int passes = attrs == SessionAttrs::preferStandby ? 2 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const SessionAttrs wanted = pass == 0 ? attrs : SessionAttrs::any;
    for (const HostTarget& target : targets) {
      std::string warning;
      std::string password = passwordFor(r, target, &warning);
      HostString* host = hostText(target.address.c_str());
      BackendConn* conn = nullptr;
      if (host != nullptr) {
        conn = loginToHost(r, host, target.host.c_str(), target.port, password.c_str(), message);
        ZOLTUnlockString(host);
      } else {
        setMessage(message, outOfMemoryText);
      }
      for (char& c : password) c = 0;
      if (conn != nullptr && sessionServes(conn, wanted, r.user, message)) return conn;
      if (conn != nullptr) closeBackendConn(conn);
      std::string why = message;
      while (!why.empty() && why.back() == '\n') why.pop_back();
      if (!warning.empty()) why += "\n" + warning;
      if (targets.size() == 1 && passes == 1) {
        setMessage(message, why.c_str());
        return nullptr;
      }
      failures += "connection to " + describeTarget(target) + " failed: " + why + "\n";
    }
  }
  setMessage(message, failures.c_str());
  return nullptr;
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
  double limit = connectLimitSeconds;
  bool limitGiven = false;
  if (!connectTimeout(settings, &limit, &limitGiven, message)) return nullptr;
  LoginRequest request{settings, databaseText, userText,   hostCString(password),
                       direct,   limit,        limitGiven, requestedStringLiterals(settings),
                       tls};
  // A host that hands over no settings gets the one host it named, as it is.
  if (!settings.offered) {
    BackendConn* conn =
        loginToHost(request, host, hostCString(host), port, request.password, message);
    if (conn != nullptr && !sessionServes(conn, SessionAttrs::any, userText, message)) {
      closeBackendConn(conn);
      return nullptr;
    }
    return conn;
  }
  try {
    return connectToList(request, hostCString(host), port, message);
  } catch (const std::bad_alloc&) {
    setMessage(message, outOfMemoryText);
    return nullptr;
  }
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
  else setMessage(db->message, settingsMemoryText);
  if (conn != nullptr) {
    tellStringLiterals(conn);
    proto3::tellParametersOutOfLine(conn);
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
  char message[messageSize];  // connectDB reports no text: only whether an object came back
  ConnectionSettings settings;
  if (!readConnectionSettings(nullptr, &settings)) return nullptr;
  BackendConn* conn = startBackend(settings, host, port, database, user, password, message);
  if (conn == nullptr) return nullptr;
  tellStringLiterals(conn);  // before the object exists: the host keeps it for the one it makes
  proto3::tellParametersOutOfLine(conn);
  DBDatabase* db = allocZeroed<DBDatabase>(1);  // errorCode 0, hostOwned 0, closed 0
  if (db == nullptr) {
    closeBackendConn(conn);
    return nullptr;
  }
  db->conn = conn;
  HostObject object = ZOLTdbDatabaseFromDBDatabase(db, engine);
  if (object == nullptr) {  // nobody would ever close it
    closeBackendConn(conn);
    std::free(db);
  }
  return object;
}

}  // namespace plugin
