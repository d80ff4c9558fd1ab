// Protocol 3.0 startup and authentication: trust, cleartext, md5,
// SCRAM-SHA-256 and, over TLS, SCRAM-SHA-256-PLUS; a ticket is left to pggate.
#include "backend/protocol3_startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "backend/big_endian.h"
#include "backend/db_database.h"
#include "backend/login_limits.h"
#include "backend/message_io.h"
#include "backend/message_text.h"
#include "backend/protocol3_limits.h"
#include "backend/protocol3_messages.h"
#include "backend/scram_exchange.h"
#include "backend/server_text.h"
#include "backend/tls_link.h"
#include "platform/secure_hash.h"
#include "protocol/session_settings.h"
#include "binding/host_routines.h"
#include "sql/client_encoding.h"
#include "sql/date_style.h"

namespace plugin::proto3 {

using namespace pgwire;  // the wire codes, by the protocol's names

namespace {

// Logs a connection in over protocol 3.0 and leaves it ready for queries. startProtocol3 sends the
// startup packet, hands authentication requests to answerRequest until request 0 is accepted, then
// reads session data up to ReadyForQuery and may run one DateStyle statement. A Login carries the
// SCRAM state and the binding choice from one request to the next, so the SCRAM messages are taken
// in one fixed order. One MessageBuffer is reused for every message of the login, so a pointer
// into a body holds only until the next read. A failure puts its text in the caller's message
// buffer and returns false.
const char scramMechanism[] = "SCRAM-SHA-256";
const char scramPlusMechanism[] = "SCRAM-SHA-256-PLUS";

const char malformedText[] =
    "the server's startup answer is not protocol 3.0 (a bad message length)";
const char outOfMemoryText[] = "Out of memory for the server's startup answer";
const char sessionText[] = "the connection broke before the server was ready for queries";
const char unexpectedText[] = "unexpected message from the server before it was ready for queries";
const char saslOrderText[] = "SCRAM authentication failed: the server's messages came out of order";
const char saslUnfinishedText[] =
    "SCRAM authentication failed: the server accepted the login without proving it knows the "
    "password";
const char plusWithoutTlsText[] =
    "server offered SCRAM-SHA-256-PLUS authentication over a non-SSL connection";
const char bindingNoTlsText[] = "channel binding required, but SSL not in use";
const char bindingUnofferedText[] =
    "channel binding is required, but server did not offer an authentication method that "
    "supports channel binding";
const char bindingUnsupportedText[] =
    "channel binding required but not supported by server's authentication request";
const char certificateUnrequestedText[] = "server did not request an SSL certificate";
const char certificateRequestUnknownText[] =
    "sslcertmode=require cannot be checked: this system's TLS does not tell whether the server "
    "requested an SSL certificate";
const char certificateUnsentText[] = "server accepted connection without a valid SSL certificate";
const char bindingSkippedText[] =
    "channel binding required, but server authenticated client without channel binding";
const char noPasswordText[] = "fe_sendauth: no password supplied";
const char hashText[] = "md5 authentication failed: the system's MD5 refused";
// The one %d takes the server's authentication request code, so each snprintf with this format
// must pass exactly one int.
const char unsupportedFormat[] =
    "the server asks for an authentication method the plugin does not speak (request %d); "
    "connect through pggate, which reaches such servers through libpq";

// brokenText tells the caller's phase of the login; it is used for any status other than malformed
// and outOfMemory, so pass this only a status that is not ok.
bool readFailure(char* message, ReadStatus status, const char* brokenText) {
  if (status == ReadStatus::malformed) return failWith(message, malformedText);
  if (status == ReadStatus::outOfMemory) return failWith(message, outOfMemoryText);
  return failWith(message, brokenText);
}

// The parameters of the startup packet: only those a pooler accepts (it
// refuses any other by name), and what the user asked for.
std::vector<std::pair<std::string, std::string>> startupParameters(
    const ConnectionSettings& settings, const char* database, const char* user) {
  std::vector<std::pair<std::string, std::string>> p = {
      {"user", user}, {"database", database}, {"client_encoding", defaultClientEncoding}};
  // The value comes from the shared settings table, so the startup packet and the later session
  // settings cannot disagree on DateStyle.
  for (const SessionSetting& s : requiredSessionSettings)
    if (std::strcmp(s.name, "DateStyle") == 0) p.emplace_back(s.name, s.value);
  // An empty application_name counts as not given and lets the fallback name in; when both are
  // empty the parameter is left out.
  std::string application = settings.value("application_name");
  if (application.empty()) application = settings.value("fallback_application_name");
  if (!application.empty()) p.emplace_back("application_name", application);
  // Unlike the application name, options is skipped only when the setting is absent; an empty
  // value is still sent.
  if (const std::string* options = settings.find("options")) p.emplace_back("options", *options);
  return p;
}

void sendStartupPacket(BackendConn* conn, const ConnectionSettings& settings, const char* database,
                       const char* user) {
  // The list is built once and walked twice, first to count and then to write, because the length
  // word goes out ahead of the strings it covers.
  const auto parameters = startupParameters(settings, database, user);
  // The length counts its own four bytes. Each pair adds both strings and their two zero bytes:
  // "user" with "bob" adds 4 + 3 + 2 = 9.
  int32_t length = 4 + 4 + 1;  // length word, version, the final zero byte
  for (const auto& [name, value] : parameters)
    length += static_cast<int32_t>(name.size() + value.size() + 2);
  // The startup packet has no type byte in front, which is why it does not go through
  // writeMessage.
  writeInteger(length, 4, conn);
  writeInteger(protocolVersion30, 4, conn);
  for (const auto& [name, value] : parameters) {
    writeString(name.c_str(), conn);
    writeString(value.c_str(), conn);
  }
  // Sends the zero byte that the empty literal consists of; it stands where the next parameter
  // name would start and so ends the list.
  writeBytes("", 1, conn);
  flushOutput(conn);
}

// Carries the cleartext and md5 answers and both SCRAM answers, which share one message type.
// length is sent as given: callers count the closing zero byte for a password text, but SCRAM data
// has none.
void sendPassword(BackendConn* conn, const char* text, int32_t length) {
  writeMessage(conn, msgPasswordMessage, text, length);
  flushOutput(conn);
}

// "15.4" -> 150004, "10.23" -> 100023, "9.6.24" -> 90624, "16beta1" -> 160000.
int32_t versionNumber(const char* text) {
  // Parts that are not read stay 0, so a text that does not begin with a digit gives 0.
  int32_t parts[3] = {0, 0, 0};
  int n = 0;
  const char* p = text;
  while (n < 3 && *p >= '0' && *p <= '9') {
    int32_t v = 0;
    while (*p >= '0' && *p <= '9' && v < 100000) v = v * 10 + (*p++ - '0');
    parts[n++] = v;
    // Anything but a dot ends the number, so "10.23 (x)" stops at the space with parts 10 and 23.
    if (*p != '.') break;
    ++p;
  }
  // From 10 on the second part is the minor release and takes the last digits. The older formula
  // would turn "10.23" into 102300 instead of 100023.
  if (parts[0] >= 10) return parts[0] * 10000 + parts[1];
  return parts[0] * 10000 + parts[1] * 100 + parts[2];
}

// The list is a run of zero-terminated names closed by an empty one. Whole names are compared, so
// an offer of SCRAM-SHA-256-PLUS alone does not count as SCRAM-SHA-256.
bool mechanismListed(const char* list, int32_t length, const char* name) {
  BodyReader r(list, length);
  while (!r.atEnd()) {
    const char* m = r.text();
    // A null text means the list ended without its zero byte; the names before it have already
    // been compared.
    if (m == nullptr || *m == 0) break;
    if (std::strcmp(m, name) == 0) return true;
  }
  return false;
}

// The states move forward one step at a time, and each SCRAM request is accepted in just one of
// them. A repeated or skipped message therefore fails instead of restarting the exchange.
enum class SaslState { none, sentFirst, sentFinal, verified };

// One login's progress through the server's authentication requests.
struct Login {
  // user and password are borrowed from startProtocol3's caller and must outlive the login.
  const char* user;
  const char* password;
  ChannelBinding binding;
  CertificateMode certificateMode;
  // Filled step by step by the client-first, client-final and verify calls, so the same object
  // must serve the whole exchange.
  ScramExchange scram;
  SaslState sasl;
  bool bound;     // the SCRAM exchange signs the TLS server's certificate
  bool accepted;  // request 0 came
};

// Chooses the SCRAM mechanism and GS2 header from the server's list, as libpq
// does: -PLUS over TLS unless binding is disabled; "y" when the client could
// bind but the server offered no -PLUS. Null with the failure text in message.
const char* chooseMechanism(BackendConn* conn, const char* list, int32_t length, Login* login,
                            char* message) {
  // Both names are looked up before any choice, so the order of the server's list has no
  // influence.
  const bool plusOffered = mechanismListed(list, length, scramPlusMechanism);
  const bool plainOffered = mechanismListed(list, length, scramMechanism);
  const bool tlsUp = conn->tls != nullptr;
  if (tlsUp && plusOffered && login->binding != ChannelBinding::disable) {
    std::string hash, error;
    if (!tlsEndPointHash(conn, &hash, &error) ||
        !scramSetBinding(&login->scram, gs2EndPoint, hash.data(), hash.size())) {
      // error is empty when the hash was read but scramSetBinding turned it down, hence the second
      // text.
      setMessage(message, error.empty() ? "certificate hash does not fit" : error.c_str());
      return nullptr;
    }
    // Set only after the binding data is in place; request 0 checks it when the user requires
    // binding.
    login->bound = true;
    return scramPlusMechanism;
  }
  // Past this point no binding can happen, so a user who requires it gets the reason: either there
  // is no TLS, or the server did not offer -PLUS.
  if (login->binding == ChannelBinding::require) {
    failWith(message, tlsUp ? bindingUnofferedText : bindingNoTlsText);
    return nullptr;
  }
  if (!plainOffered) {
    // -PLUS needs a TLS certificate to bind to, so offering it alone on a plain connection gets a
    // text of its own.
    if (plusOffered && !tlsUp) {
      failWith(message, plusWithoutTlsText);
    } else {
      std::snprintf(message, messageSize, unsupportedFormat, authSasl);
    }
    return nullptr;
  }
  // With TLS up and binding not disabled, reaching this line means the server's list had no -PLUS.
  // The header reports that to the server, which can then notice if its offer was removed on the
  // way. Without TLS, or with binding disabled, the header makes no such claim.
  const char* header =
      tlsUp && login->binding != ChannelBinding::disable ? gs2BindingUnoffered : gs2NoBinding;
  if (!scramSetBinding(&login->scram, header, nullptr, 0)) return nullptr;
  return scramMechanism;
}

// Answers one authentication request; true to go on reading, false with the
// failure text in message. login->accepted is set on request 0.
bool answerRequest(BackendConn* conn, const MessageBuffer& body, Login* login, char* message) {
  const char* user = login->user;
  const char* password = login->password;
  ScramExchange* scram = &login->scram;
  SaslState* sasl = &login->sasl;
  // After the code is read, r.at stands at the request's own data: the salt, the mechanism list or
  // the server's SCRAM message.
  BodyReader r(body.bytes, body.length);
  int32_t code = r.int32();
  if (r.failed) return failWith(message, requestTypeText);
  // A binding the user requires is never given up for a weaker method.
  if ((code == authCleartextPassword || code == authMd5Password) &&
      login->binding == ChannelBinding::require)
    return failWith(message, bindingUnsupportedText);
  switch (code) {
    case authOk:
      // A SCRAM exchange the server broke off must not count as a login: a
      // server that skips its proof may not know the password.
      if (*sasl != SaslState::none && *sasl != SaslState::verified)
        return failWith(message, saslUnfinishedText);
      // Covers a server that sends request 0 without asking for anything: no exchange ran, so
      // bound is still false.
      if (login->binding == ChannelBinding::require && !login->bound)
        return failWith(message, bindingSkippedText);
      if (login->certificateMode == CertificateMode::require) {
        bool requested = false, sent = false;
        // When the system cannot tell whether a certificate was asked for, the require mode fails
        // the login rather than passing unchecked.
        if (!tlsCertificateRequestKnown(conn))
          return failWith(message, certificateRequestUnknownText);
        tlsClientCertificate(conn, &requested, &sent);
        if (!requested) return failWith(message, certificateUnrequestedText);
        if (!sent) return failWith(message, certificateUnsentText);
      }
      // Reached only after the SCRAM, binding and certificate checks above, and it is what ends
      // the first loop of startProtocol3.
      login->accepted = true;
      return true;
    case authCleartextPassword:
      sendPassword(conn, password, static_cast<int32_t>(std::strlen(password)) + 1);
      return true;
    case authMd5Password: {
      // The salt is four raw bytes right after the code; a shorter body gives null and fails the
      // login.
      const char* salt = r.bytes(4);
      if (salt == nullptr) return failWith(message, saltText);
      // Three characters of "md5", 32 hex digits and the zero byte make 36; all 36 are sent.
      char text[36];
      if (!md5PasswordText(password, user, salt, text)) return failWith(message, hashText);
      sendPassword(conn, text, static_cast<int32_t>(std::strlen(text)) + 1);
      return true;
    }
    case authSasl: {
      int32_t rest = static_cast<int32_t>(r.end - r.at);
      // Checked before a mechanism is chosen, so a second mechanism list cannot replace the
      // binding of an exchange already under way.
      if (*sasl != SaslState::none) return failWith(message, saslOrderText);
      const char* mechanism = chooseMechanism(conn, r.at, rest, login, message);
      if (mechanism == nullptr) return false;
      char first[scramMessageSize];
      int32_t n = scramClientFirst(scram, first, sizeof first);
      if (n < 0) return failWith(message, scram->error);
      // SASLInitialResponse: mechanism, length of the client-first message, the message.
      char packet[sizeof scramPlusMechanism + 4 + scramMessageSize];
      // Counts the zero byte that ends the name. For SCRAM-SHA-256 that is 14, so the length word
      // fills bytes 14 to 17 and the message starts at 18; the longer -PLUS name takes 19, which
      // is what packet is sized for.
      const size_t mechanismSize = std::strlen(mechanism) + 1;
      std::memcpy(packet, mechanism, mechanismSize);
      uint32_t len = static_cast<uint32_t>(n);
      char* at = packet + mechanismSize;
      // Highest byte first, as the protocol wants: a 32-byte message gives 0, 0, 0, 32.
      for (int i = 0; i < 4; ++i) at[i] = static_cast<char>(len >> (24 - 8 * i));
      std::memcpy(at + 4, first, static_cast<size_t>(n));
      sendPassword(conn, packet, static_cast<int32_t>(mechanismSize) + 4 + n);
      *sasl = SaslState::sentFirst;
      return true;
    }
    case authSaslContinue: {
      if (*sasl != SaslState::sentFirst) return failWith(message, saslOrderText);
      char final[scramMessageSize];
      // Answers the server's challenge from the state scramClientFirst left in scram; the password
      // is first needed here.
      int32_t n = scramClientFinal(scram, password, r.at, static_cast<size_t>(r.end - r.at), final,
                                   sizeof final);
      if (n < 0) return failWith(message, scram->error);
      sendPassword(conn, final, n);
      *sasl = SaslState::sentFinal;
      return true;
    }
    case authSaslFinal:
      if (*sasl != SaslState::sentFinal) return failWith(message, saslOrderText);
      // The server's signature shows that it knows the password's verifier. Without this step the
      // state stays sentFinal, and request 0 is then refused.
      if (!scramVerifyServer(scram, r.at, static_cast<size_t>(r.end - r.at)))
        return failWith(message, scram->error);
      *sasl = SaslState::verified;
      return true;
    default:
      std::snprintf(message, messageSize, unsupportedFormat, code);
      return false;
  }
}

// Cuts a text that does not fit and always ends it with a zero byte: with size 64, a 70-character
// text keeps its first 63. size must be at least 1.
void copyText(char* to, size_t size, const char* from) {
  size_t n = std::strlen(from);
  if (n >= size) n = size - 1;
  std::memcpy(to, from, n);
  to[n] = 0;
}

// Runs one setting statement of the plugin's own after login; false with the
// server's text (or why it could not be read) in message.
bool runSetting(BackendConn* conn, const char* statement, char* message) {
  const size_t length = std::strlen(statement);
  // The added 1 sends the statement's closing zero byte, which the query message requires.
  writeMessage(conn, msgQuery, statement, static_cast<int32_t>(length) + 1);
  flushOutput(conn);
  MessageBuffer body{};
  bool ok = true;
  for (;;) {
    char type = 0;
    ReadStatus status = readMessage(conn, &type, &body);
    if (status != ReadStatus::ok) {
      // After a failed read there is no ReadyForQuery to wait for, so the loop ends here.
      ok = readFailure(message, status, sessionText);
      break;
    }
    if (type == msgErrorResponse) {
      // The loop goes on after an error, because the server still sends ReadyForQuery; stopping
      // here would leave that message for the next statement to trip over.
      formatServerText(body.bytes, body.length, statement, true, message, messageSize);
      ok = false;
    }
    if (type == msgReadyForQuery) break;
  }
  releaseMessageBuffer(&body);
  return ok;
}

}  // namespace

bool protocol3Requested() {
  const char* value = std::getenv(protocolSetting);
  // Only these two exact spellings count; an unset variable or any other value, such as "3.1",
  // gives false.
  return value != nullptr && (std::strcmp(value, "3") == 0 || std::strcmp(value, "3.0") == 0);
}

bool md5PasswordText(const char* password, const char* user, const char salt[4], char out[36]) {
  static const char hex[] = "0123456789abcdef";
  size_t passwordLength = std::strlen(password), userLength = std::strlen(user);
  // The inner digest's input is the password followed by the user name.
  char* inner = static_cast<char*>(std::malloc(passwordLength + userLength + 1));
  if (inner == nullptr) return false;
  std::memcpy(inner, password, passwordLength);
  std::memcpy(inner + passwordLength, user, userLength);
  uint8_t digest[platform::md5Size];
  bool ok = platform::md5Digest(inner, passwordLength + userLength, digest);
  std::memset(inner, 0, passwordLength + userLength);
  std::free(inner);
  if (!ok) return false;
  // Room for 32 hex digits and the 4 salt bytes, with no zero byte, since the digest is taken by
  // length.
  char outer[2 * platform::md5Size + 4];
  for (size_t i = 0; i < platform::md5Size; ++i) {
    // High half of the byte first, in lower case: 0xa7 becomes "a7". The server hashes this same
    // text, so upper-case digits would give a different answer.
    outer[2 * i] = hex[digest[i] >> 4];
    outer[2 * i + 1] = hex[digest[i] & 15];
  }
  // The salt goes in raw, not as hex, and may contain zero bytes, so outer must not be handled as
  // a C string.
  std::memcpy(outer + 2 * platform::md5Size, salt, 4);
  // digest can be reused because the inner hash already stands in outer as text.
  if (!platform::md5Digest(outer, sizeof outer, digest)) return false;
  std::memcpy(out, "md5", 3);
  for (size_t i = 0; i < platform::md5Size; ++i) {
    // The digits follow the three-character prefix: the last byte, i = 15, fills positions 33 and
    // 34, and the closing zero takes 35.
    out[3 + 2 * i] = hex[digest[i] >> 4];
    out[3 + 2 * i + 1] = hex[digest[i] & 15];
  }
  out[35] = 0;
  return true;
}

bool startProtocol3(BackendConn* conn, const ConnectionSettings& settings, const char* database,
                    const char* user, const char* password, char* message, bool* answered,
                    const TlsSettings& tls, bool* refusedBeforeLogin) {
  *answered = false;
  // Cleared before anything can fail, so the caller can read the flag after every return.
  if (refusedBeforeLogin != nullptr) *refusedBeforeLogin = false;
  try {
    // The parameter strings are built before the first write, so running out of memory there sends
    // nothing of the packet.
    sendStartupPacket(conn, settings, database, user);
  } catch (const std::bad_alloc&) {
    return failWith(message, outOfMemoryText);
  }
  MessageBuffer body{};
  Login login{};
  login.user = user;
  login.password = password;
  login.binding = tls.channelBinding;
  login.certificateMode = tls.certificateMode;
  login.sasl = SaslState::none;
  bool ok = false;
  // The SCRAM state holds keys derived from the password: wiped on every way out.
  auto finish = [&](bool result) {
    std::memset(&login.scram, 0, sizeof login.scram);
    releaseMessageBuffer(&body);
    return result;
  };

  char dateStyle[64] = "";  // as the server reports it at login
  // Counts cleartext and md5 requests together, so a server cannot get past the limit by switching
  // between them.
  int passwordsSent = 0;
  while (!login.accepted) {
    char type = 0;
    ReadStatus status = readMessage(conn, &type, &body);
    // If the very first read fails, answered is still false, which tells the caller that the peer
    // did not speak 3.0.
    if (status != ReadStatus::ok) return finish(readFailure(message, status, requestText));
    *answered = true;
    if (type == msgErrorResponse) {
      formatServerText(body.bytes, body.length, nullptr, true, message, messageSize);
      // Set in this loop only: a server error met after request 0 leaves the flag false.
      if (refusedBeforeLogin != nullptr) *refusedBeforeLogin = true;
      return finish(false);
    }
    // Neither message asks for an answer, so the loop just reads the next one.
    if (type == msgNoticeResponse || type == msgNegotiateProtocol) continue;
    if (type != msgAuthentication) return finish(failWith(message, expectedRequestText));
    // Looks at the code ahead of answerRequest; a body too short to hold one is left for that
    // function to report.
    if (body.length >= 4) {
      int32_t code = bigEndian32(body.bytes);
      // The old count is compared, so maxPasswordRequests requests are answered and the next one
      // fails. SCRAM requests are not counted, as SaslState already bounds them.
      if ((code == authCleartextPassword || code == authMd5Password) &&
          passwordsSent++ == maxPasswordRequests)
        return finish(failWith(message, passwordLoopText));
      // A host with libpq's conventions has none to give when this is empty.
      if ((code == authCleartextPassword || code == authMd5Password || code == authSasl) &&
          settings.offered && password[0] == 0)
        return finish(failWith(message, noPasswordText));
    }
    if (!answerRequest(conn, body, &login, message)) return finish(false);
  }

  // A break inside the switch leaves only the switch; ok, set at ReadyForQuery, is what ends this
  // loop.
  while (!ok) {
    char type = 0;
    ReadStatus status = readMessage(conn, &type, &body);
    if (status != ReadStatus::ok) return finish(readFailure(message, status, sessionText));
    BodyReader r(body.bytes, body.length);
    switch (type) {
      case msgParameterStatus: {
        const char* name = r.text();
        const char* value = r.text();
        // The server reports many parameters here; the ones without a use below are read and
        // dropped.
        if (name != nullptr && value != nullptr && std::strcmp(name, "server_version") == 0)
          conn->serverVersion = versionNumber(value);
        // Kept in a local copy, because the text lies in the message buffer that the next read
        // reuses. It is used once the server is ready for queries.
        if (name != nullptr && value != nullptr && std::strcmp(name, "DateStyle") == 0)
          copyText(dateStyle, sizeof dateStyle, value);
        if (name != nullptr && value != nullptr &&
            std::strcmp(name, "standard_conforming_strings") == 0)
          conn->literals.loginReport(value);
        // The startup asks for UTF8; should the server still report a client-only
        // encoding, no text of this connection is sent (the query cycle refuses it).
        if (name != nullptr && std::strcmp(name, "client_encoding") == 0 &&
            pgsql::isClientOnlyEncoding(value))
          conn->unsafeEncoding = 1;
        break;
      }
      case msgBackendKeyData:
        // The process id comes before the secret on the wire, so these two reads must keep their
        // order.
        conn->backendPid = r.int32();
        conn->backendSecret = r.int32();
        break;
      case msgErrorResponse:
        formatServerText(body.bytes, body.length, nullptr, true, message, messageSize);
        return finish(false);
      case msgNoticeResponse:
      case msgNegotiateProtocol:
        break;
      case msgReadyForQuery:
        ok = true;
        break;
      default:
        return finish(failWith(message, unexpectedText));
    }
  }
  // PQexec looks at this flag and sends later queries down the 3.0 path.
  conn->protocol3 = 1;
  // Built from the style the server reported, or from an empty text if it reported none. An empty
  // statement means there is nothing to set and saves the round trip. It has to wait until here
  // because the server takes queries only after ReadyForQuery.
  const std::string setDateStyle = pgsql::dateStyleStatement(dateStyle);
  if (!setDateStyle.empty() && !runSetting(conn, setDateStyle.c_str(), message))
    return finish(false);
  // The host cancels a running query with this key; a host without the
  // routine simply cannot cancel on this path.
  if (conn->backendPid != 0)
    socketSetCancelKey(conn->socket, conn->backendPid, conn->backendSecret);
  return finish(true);
}

}  // namespace plugin::proto3
