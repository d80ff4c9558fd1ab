// TLS over the host socket: the SSLRequest answer, the handshake, the
// certificate's host name, and the record traffic under message_io.
#include "backend/tls_link.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "backend/backend_hooks.h"
#include "backend/big_endian.h"
#include "backend/bulk_input.h"
#include "backend/message_io.h"
#include "backend/message_text.h"
#include "backend/protocol3_limits.h"
#include "backend/protocol3_messages.h"
#include "backend/server_text.h"
#include "binding/host_routines.h"
#include "binding/host_string.h"
#include "protocol/wire_codes.h"

namespace plugin {

// Carries a connection's TLS layer between the host socket and the chunk reader. startTls asks the
// server for TLS unless the mode is direct, runs the handshake, checks the certificate's names
// when asked to, and only then stores the link in conn->tls. From then on tlsHoldChunk fills the
// connection's input chunk with plaintext and tlsSend encrypts what goes out. The TLS client does
// no socket work itself: it pulls ciphertext through receiveCipher and leaves records in
// pendingOut, so a flushPending must follow each step that can produce some. endTls closes and
// frees the link.
struct TlsLink {
  BackendConn* conn = nullptr;
  // Owned by the link and released in freeLink.
  platform::TlsClient* client = nullptr;
  HostString* cipher = nullptr;  // ciphertext from the host not yet handed to TLS
  // Offset of the first byte of cipher not yet handed over; it goes back to 0 whenever cipher is
  // dropped or replaced.
  int32_t cipherPos = 0;
  std::string pendingOut;  // records made by the last step, for one host write
  // Once set it stays set: reads and writes stop, and endTls skips the closing exchange.
  bool failed = false;
};

namespace {

// Plaintext is handed to the readers in chunks of up to this many bytes.
constexpr int32_t plainChunkSize = 64 * 1024;
// A large write goes through TLS in slices, so its records never pile up whole.
constexpr int32_t sendSlice = 256 * 1024;

const char closedText[] =
    "server closed the connection unexpectedly\n"
    "\tThis probably means the server terminated abnormally\n"
    "\tbefore or while processing the request.";
const char unencryptedText[] = "received unencrypted data after SSL response";
// Reported when the handshake stops without an error from the TLS client, as when the wait for
// input ends on a broken socket or a passed time limit.
const char eofText[] = "SSL SYSCALL error: EOF detected";

TlsOutcome failedWith(char* message, const char* text) {
  setMessage(message, text);
  return TlsOutcome::failed;
}

// Unlocks the host string exactly once; clearing the pointer also tells receiveCipher and
// waitCipher that they may fetch a new one.
void dropCipher(TlsLink* link) {
  if (link->cipher != nullptr) ZOLTUnlockString(link->cipher);
  link->cipher = nullptr;
  link->cipherPos = 0;
}

// Input callback of the TLS client. It does not wait: 0 means nothing has arrived yet, and the
// caller then goes through waitCipher. One call serves bytes from a single host string, so a
// result shorter than capacity is normal.
int32_t receiveCipher(void* context, void* buffer, int32_t capacity) {
  auto* link = static_cast<TlsLink*>(context);
  if (link->cipher == nullptr) {
    HostString* s = pluginSocketReadAll(link->conn->socket);
    if (s == nullptr) return 0;
    if (stringLength(s) <= 0) {
      ZOLTUnlockString(s);
      return 0;
    }
    link->cipher = s;
    link->cipherPos = 0;
  }
  // With 1000 bytes held and a capacity of 5, this hands over 5 and moves cipherPos to 5; the
  // other 995 stay for later calls.
  int32_t left = stringLength(link->cipher) - link->cipherPos;
  int32_t n = left < capacity ? left : capacity;
  std::memcpy(buffer, StringGetCString(link->cipher) + link->cipherPos, static_cast<size_t>(n));
  link->cipherPos += n;
  // Dropped as soon as it is used up, because a non-null cipher means that unread bytes remain.
  if (link->cipherPos >= stringLength(link->cipher)) dropCipher(link);
  return n;
}

// Output callback of the TLS client. It only collects the records; they reach the socket at the
// next flushPending.
bool queueCipher(void* context, const void* bytes, int32_t count) {
  static_cast<TlsLink*>(context)->pendingOut.append(static_cast<const char*>(bytes),
                                                    static_cast<size_t>(count));
  return true;
}

void flushPending(TlsLink* link) {
  if (link->pendingOut.empty()) return;
  HostString* s =
      ZOLTBuildString(link->pendingOut.data(), static_cast<int32_t>(link->pendingOut.size()));
  SocketWrite(link->conn->socket, s);
  ZOLTUnlockString(s);
  link->pendingOut.clear();
}

// Waits until the host has ciphertext for us; false once the socket broke or
// the login's time limit passed (timedOut set, as the plain reads do).
bool waitCipher(TlsLink* link) {
  // Bytes found here are kept in link->cipher, not consumed, so the TLS step the caller repeats
  // picks them up through receiveCipher. If some are already held, it returns at once.
  BackendConn* conn = link->conn;
  while (link->cipher == nullptr) {
    HostString* s = pluginSocketReadAll(conn->socket);
    if (s != nullptr && stringLength(s) > 0) {
      link->cipher = s;
      link->cipherPos = 0;
      return true;
    }
    // An empty string is still a locked one and has to be given back before the next try.
    if (s != nullptr) ZOLTUnlockString(s);
    socketPoll(conn->socket);
    int32_t events = socketGetEvents(conn->socket, 0);
    // A broken socket may still have bytes to deliver, so the wait ends only when none are left;
    // otherwise the loop goes round and reads them.
    if ((events & socketBroken) && !(events & socketDataWaiting)) return false;
    if (conn->loginLimit > 0 && secondsSince(conn->loginStart) >= conn->loginLimit) {
      conn->timedOut = 1;
      return false;
    }
  }
  return true;
}

// Accepts null, and does not touch conn->tls, so a caller whose link is already stored there must
// clear that pointer itself.
void freeLink(TlsLink* link) {
  if (link == nullptr) return;
  dropCipher(link);
  platform::tlsClientFree(link->client);
  delete link;
}

// An address in text as the bytes of the address: 4 for IPv4 (dotted
// decimal), 16 for IPv6 (hex groups, one "::", a dotted IPv4 tail).
bool parseIpv4(const char* text, std::string* bytes) {
  std::string out;
  const char* p = text;
  for (int part = 0; part < 4; ++part) {
    // The dot is required before the second, third and fourth parts, so "1.2.3" fails here when
    // the text ends early.
    if (part > 0 && *p++ != '.') return false;
    if (*p < '0' || *p > '9') return false;
    int value = 0, digits = 0;
    while (*p >= '0' && *p <= '9') {
      value = value * 10 + (*p++ - '0');
      // Checked after each digit, which keeps value small however long the text is: "300" fails at
      // its third digit, "0001" at its fourth.
      if (++digits > 3 || value > 255) return false;
    }
    out.push_back(static_cast<char>(value));
  }
  // Text left after the fourth number, such as a port, makes the whole thing no address. The
  // output is written only on success.
  if (*p != 0) return false;
  *bytes = out;
  return true;
}

bool parseIpv6(const char* text, std::string* bytes) {
  // Groups are stored in the order read, and gap is the number of groups that stood before "::",
  // or -1 without one. For "fe80::1:2" count is 3 and gap is 1.
  uint16_t groups[8];
  int count = 0, gap = -1;
  const char* p = text;
  if (p[0] == ':' && p[1] == ':') {
    gap = 0;
    p += 2;
  } else if (*p == ':') {
    return false;
  }
  while (*p != 0) {
    const char* start = p;
    unsigned value = 0;
    int digits = 0;
    // strchr also finds the terminating zero, hence the separate test for it. Up to five digits
    // are taken so that a group of more than four can be told apart and refused below.
    while (std::strchr("0123456789abcdefABCDEF", *p) != nullptr && *p != 0 && digits < 5) {
      char c = *p++;
      value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
      ++digits;
    }
    if (*p == '.' && count <= 6) {  // the last 32 bits written as IPv4
      std::string v4;
      if (!parseIpv4(start, &v4)) return false;
      groups[count++] =
          static_cast<uint16_t>((static_cast<uint8_t>(v4[0]) << 8) | static_cast<uint8_t>(v4[1]));
      groups[count++] =
          static_cast<uint16_t>((static_cast<uint8_t>(v4[2]) << 8) | static_cast<uint8_t>(v4[3]));
      p += std::strlen(p);
      break;
    }
    // Refuses an empty group, as in ":::", and a ninth group before it could be written past the
    // array.
    if (digits == 0 || digits > 4 || count == 8) return false;
    groups[count++] = static_cast<uint16_t>(value);
    if (*p == 0) break;
    if (*p != ':') return false;
    ++p;
    if (*p == ':') {
      // A second "::" would leave the number of zeros on each side undecided.
      if (gap >= 0) return false;
      gap = count;
      ++p;
    } else if (*p == 0) {
      // A single colon at the end, as in "1:2:", has no group after it; a final "::" was consumed
      // above and is accepted.
      return false;
    }
  }
  // Without "::" all eight groups must be written out; with it at most seven, so that it stands
  // for at least one zero group.
  if (gap < 0 ? count != 8 : count > 7) return false;
  std::string out(16, '\0');
  int tail = count - (gap < 0 ? count : gap);
  for (int i = 0; i < count; ++i) {
    // Groups behind the gap are moved to the end and the skipped slots stay zero. In "fe80::1:2"
    // tail is 2, so the groups go to slots 0, 6 and 7.
    int slot = (gap < 0 || i < gap) ? i : 8 - tail + (i - gap);
    out[2 * slot] = static_cast<char>(groups[i] >> 8);
    out[2 * slot + 1] = static_cast<char>(groups[i] & 0xFF);
  }
  *bytes = out;
  return true;
}

// A colon cannot occur in dotted decimal, so its presence decides which parser runs.
bool parseAddress(const char* text, std::string* bytes) {
  return std::strchr(text, ':') != nullptr ? parseIpv6(text, bytes) : parseIpv4(text, bytes);
}

// An address's bytes as text, for the error message.
std::string addressText(const std::string& bytes) {
  char out[64];
  if (bytes.size() == 4) {
    std::snprintf(out, sizeof out, "%u.%u.%u.%u", static_cast<uint8_t>(bytes[0]),
                  static_cast<uint8_t>(bytes[1]), static_cast<uint8_t>(bytes[2]),
                  static_cast<uint8_t>(bytes[3]));
    return out;
  }
  if (bytes.size() != 16) return "(unrecognized address)";
  unsigned groups[8];
  for (int i = 0; i < 8; ++i)
    groups[i] = static_cast<unsigned>(static_cast<uint8_t>(bytes[2 * i]) << 8) |
                static_cast<uint8_t>(bytes[2 * i + 1]);
  int bestStart = -1, bestLength = 0;  // the longest run of zero groups (two or more) becomes "::"
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && groups[j] == 0) ++j;
    // The strict comparison keeps the first of two equally long runs. A lone zero group is not
    // shortened and prints as "0".
    if (j - i > bestLength && j - i >= 2) {
      bestStart = i;
      bestLength = j - i;
    }
    i = j > i ? j : i + 1;
  }
  std::string text;
  for (int i = 0; i < 8; ++i) {
    if (i == bestStart) {
      text += "::";
      // The loop's own increment adds the last step. For 2001:db8:0:0:0:0:0:1 the run starts at 2
      // with length 5, so i becomes 6, then 7, giving "2001:db8::1".
      i += bestLength - 1;
      continue;
    }
    // No separator is added after "::", which already ends in a colon.
    if (!text.empty() && text.back() != ':') text += ':';
    std::snprintf(out, sizeof out, "%x", groups[i]);
    text += out;
  }
  return text;
}

// Folds ASCII letters only, independent of the locale. Comparing full lengths first means a zero
// byte inside the certificate's name cannot cut it short.
bool equalNoCase(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x | 0x20);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y | 0x20);
    if (x != y) return false;
  }
  return true;
}

// "*.example.com" matches "db.example.com", never "example.com" or "a.b.example.com".
bool wildcardMatches(const std::string& pattern, const char* host) {
  size_t hostLength = std::strlen(host);
  if (pattern.size() < 3 || pattern[0] != '*' || pattern[1] != '.') return false;
  if (hostLength < pattern.size()) return false;
  // The length of what "*" has to cover. The pattern "*.example.com" has 13 characters and
  // "db.example.com" 14, so prefix is 14 - 12 = 2, and those two characters must hold no dot.
  size_t prefix = hostLength - (pattern.size() - 1);
  if (!equalNoCase(pattern.substr(1), host + prefix)) return false;
  return std::memchr(host, '.', prefix) == nullptr;
}

}  // namespace

bool isAddressLiteral(const char* hostName) {
  std::string bytes;
  return parseAddress(hostName, &bytes);
}

// On false, error holds the text to report. Alternative names are tried first, and the common name
// serves only as a fallback.
bool certificateMatchesHost(const platform::CertificateNames& names, const char* hostName,
                            std::string* error) {
  std::string hostBytes;
  const bool hostIsAddress = parseAddress(hostName, &hostBytes);
  bool checkCommonName = true;
  int examined = 0;
  std::string firstName;
  for (const std::string& dns : names.dnsNames) {
    // A DNS entry rules out the common name when the host was given as a name; for a host given as
    // an address, an IP entry does so. An entry of the other kind leaves the fallback open.
    if (!hostIsAddress) checkCommonName = false;
    ++examined;
    if (firstName.empty()) firstName = dns;
    // A name with a zero byte in it could be made to look like another.
    if (dns.find('\0') != std::string::npos) {
      *error = "SSL certificate's name contains embedded null";
      return false;
    }
    if (equalNoCase(dns, hostName) || wildcardMatches(dns, hostName)) return true;
  }
  for (const std::string& ip : names.ipAddresses) {
    if (hostIsAddress) checkCommonName = false;
    ++examined;
    if (firstName.empty()) firstName = addressText(ip);
    // Addresses are compared as bytes, so different spellings of one IPv6 address match the same
    // entry.
    if (hostIsAddress && ip == hostBytes) return true;
  }
  if (checkCommonName) {
    for (const std::string& cn : names.commonNames) {
      ++examined;
      if (firstName.empty()) firstName = cn;
      if (cn.find('\0') != std::string::npos) {
        *error = "SSL certificate's name contains embedded null";
        return false;
      }
      if (equalNoCase(cn, hostName) || wildcardMatches(cn, hostName)) return true;
      break;  // only the first CN counts
    }
  }
  if (examined == 0) {
    *error = "could not get server's host name from server certificate";
  } else if (examined == 1) {
    *error = "server certificate for \"" + firstName + "\" does not match host name \"" + hostName +
             "\"";
  } else {
    // The first non-empty name is quoted and the rest are counted: two DNS names and one address
    // give "(and 2 other names)".
    int others = examined - 1;
    *error = "server certificate for \"" + firstName + "\" (and " + std::to_string(others) +
             (others == 1 ? " other name" : " other names") + ") does not match host name \"" +
             hostName + "\"";
  }
  return false;
}

namespace {

// Sends SSLRequest and reads the answer; secured stands for the server's 'S'.
TlsOutcome requestTls(BackendConn* conn, char* message) {
  unsigned char request[4];
  putBigEndian32(request, pgwire::sslRequestCode);
  if (sendPacket(conn, request, 4) != 0) return failedWith(message, closedText);
  // The answer is a single bare byte, without the length word of an ordinary message; only an
  // error response is followed by one.
  int answer = readByte(conn);
  if (answer == -1) return failedWith(message, closedText);
  // The connection is still usable in plain text here; whether to go on without TLS is left to the
  // caller.
  if (answer == pgwire::sslRefused) return TlsOutcome::notOffered;
  if (answer == pgwire::msgErrorResponse) {
    // An error before TLS, as a 3.0 message: reported, never a reason to go on.
    int32_t length = 0;
    // The length counts its own word, so anything below lengthWordSize would make the body size
    // negative. The upper bound is checked before the body is read.
    if (readInteger(&length, 4, conn) != 0 || length < pgwire::lengthWordSize ||
        length > maxMessageLength)
      return failedWith(message, closedText);
    proto3::MessageBuffer body{};
    if (proto3::readBody(conn, length - pgwire::lengthWordSize, &body) != proto3::ReadStatus::ok) {
      // The buffer is released after a failed read too, since part of the body may already be in
      // it.
      proto3::releaseMessageBuffer(&body);
      return failedWith(message, closedText);
    }
    proto3::formatServerText(body.bytes, body.length, nullptr, true, message, messageSize);
    proto3::releaseMessageBuffer(&body);
    return TlsOutcome::serverError;
  }
  if (answer != pgwire::sslAccepted) {
    std::snprintf(message, messageSize, "received invalid response to SSL negotiation: %c", answer);
    return TlsOutcome::failed;
  }
  // Bytes behind the 'S' came before any encryption: someone between us and
  // the server may have put them there, so they are never read as the server's.
  if (heldCount(conn) > 0) return failedWith(message, unencryptedText);
  return TlsOutcome::secured;
}

}  // namespace

// Whatever the failure, the link is freed, message is filled and conn->tls is left unset. Refusal
// by the server comes back as notOffered, before any link exists.
TlsOutcome startTls(BackendConn* conn, const TlsSettings& settings, const char* hostName,
                    char* message) {
  if (!settings.direct) {
    TlsOutcome answer = requestTls(conn, message);
    if (answer != TlsOutcome::secured) return answer;
  }
  auto* link = new TlsLink;
  link->conn = conn;
  platform::TlsOptions options = settings.options;
  // The server name extension carries DNS names only, so an address is left out of it.
  if (settings.sendServerName && !isAddressLiteral(hostName)) options.serverName = hostName;
  std::string error;
  link->client = platform::tlsClientNew(options, {link, receiveCipher, queueCipher}, &error);
  if (link->client == nullptr) {
    freeLink(link);
    setMessage(message, error.c_str());
    return TlsOutcome::handshakeFailed;
  }
  for (;;) {
    platform::TlsStatus status = platform::tlsHandshake(link->client, &error);
    // Flushed before the status is looked at: the server answers only once it has our records, and
    // a failing handshake may leave an alert to send.
    flushPending(link);
    if (status == platform::TlsStatus::done) break;
    if (status == platform::TlsStatus::wantInput && waitCipher(link)) continue;
    // A failed status brings its own error text; the other ways to get here do not.
    if (status != platform::TlsStatus::failed) error = eofText;
    freeLink(link);
    setMessage(message, error.c_str());
    return TlsOutcome::handshakeFailed;
  }
  // Direct mode has no SSLRequest exchange, so the protocol chosen in the handshake has to confirm
  // the one offered.
  if (settings.direct && platform::tlsChosenProtocol(link->client) != settings.options.alpn)
    error = "direct SSL connection was established without ALPN protocol negotiation extension";
  if (!error.empty()) {
    platform::tlsShutdown(link->client);
    flushPending(link);
    freeLink(link);
    setMessage(message, error.c_str());
    return TlsOutcome::handshakeFailed;
  }
  if (settings.mode == SslMode::verifyFull) {
    platform::CertificateNames names;
    // The comma expression sets the error text and yields false when the peer's names cannot be
    // had, so both cases share the exit below.
    bool matches = platform::tlsPeerNames(link->client, &names)
                       ? certificateMatchesHost(names, hostName, &error)
                       : (error = "server certificate is missing", false);
    if (!matches) {
      platform::tlsShutdown(link->client);
      flushPending(link);
      freeLink(link);
      setMessage(message, error.c_str());
      return TlsOutcome::handshakeFailed;
    }
  }
  // Set last, so a connection with a tls link has passed every check above.
  conn->tls = link;
  return TlsOutcome::secured;
}

// On true, conn holds a new chunk with at least one byte; on false, conn->closed is set and
// inChunk is untouched.
bool tlsHoldChunk(BackendConn* conn) {
  TlsLink* link = conn->tls;
  if (link->failed) {
    conn->closed = 1;
    return false;
  }
  char* chunk = static_cast<char*>(backendAlloc(plainChunkSize));
  if (chunk == nullptr) {
    // Decrypted bytes could not be kept: the stream cannot be followed.
    link->failed = true;
    conn->closed = 1;
    return false;
  }
  int32_t filled = 0;
  std::string error;
  // Gathers plaintext until the chunk is full or TLS has no more ready. It waits for the socket
  // only while the chunk is empty, so a short reply is not held back to fill 64 KB.
  while (filled < plainChunkSize) {
    int32_t got = 0;
    platform::TlsStatus status =
        platform::tlsRead(link->client, chunk + filled, plainChunkSize - filled, &got, &error);
    flushPending(link);  // a TLS 1.3 key update may want an answer
    if (status == platform::TlsStatus::done) {
      filled += got;
      continue;
    }
    if (filled > 0) break;  // hand over what is here; the next read waits or fails
    if (status == platform::TlsStatus::wantInput && waitCipher(link)) continue;
    link->failed = true;
    conn->closed = 1;
    std::free(chunk);
    return false;
  }
  // The chunk now belongs to the connection, and reading starts at its first byte.
  conn->inChunk = chunk;
  conn->inSize = filled;
  conn->inPos = 0;
  return true;
}

void tlsSend(BackendConn* conn, const void* bytes, int32_t count) {
  TlsLink* link = conn->tls;
  const char* from = static_cast<const char*>(bytes);
  std::string error;
  while (count > 0 && !link->failed) {
    // 600 KB goes out as slices of 256, 256 and 88 KB, each flushed before the next is encrypted.
    int32_t n = count < sendSlice ? count : sendSlice;
    if (platform::tlsWrite(link->client, from, n, &error) != platform::TlsStatus::done) {
      link->failed = true;  // the next read reports the connection broken
      conn->closed = 1;
    }
    // Runs after a failed write as well, so records already made, such as an alert, still go out;
    // the loop then ends on failed.
    flushPending(link);
    from += n;
    count -= n;
  }
}

// The hash ties the login to this server's certificate, so without TLS there is nothing to bind
// to.
bool tlsEndPointHash(BackendConn* conn, std::string* hash, std::string* error) {
  if (conn->tls == nullptr) {
    *error = "channel binding needs SSL";
    return false;
  }
  return platform::tlsServerEndPoint(conn->tls->client, hash, error);
}

void tlsClientCertificate(const BackendConn* conn, bool* requested, bool* sent) {
  *requested = conn->tls != nullptr && platform::tlsCertificateRequested(conn->tls->client);
  *sent = conn->tls != nullptr && platform::tlsCertificateSent(conn->tls->client);
}

bool tlsCertificateRequestKnown(const BackendConn* conn) {
  // Without TLS no certificate request can come, so the answer counts as known.
  return conn->tls == nullptr || platform::tlsCertificateRequestKnown(conn->tls->client);
}

std::string tlsProtocol(const BackendConn* conn) {
  // Empty when the connection has no TLS.
  return conn->tls != nullptr ? platform::tlsProtocolName(conn->tls->client) : std::string();
}

void endTls(BackendConn* conn) {
  if (conn->tls == nullptr) return;
  // After a failure the TLS state can no longer be relied on for a closing message, so the link is
  // just freed.
  if (!conn->tls->failed) {
    platform::tlsShutdown(conn->tls->client);
    // Must come before freeLink, which would discard the queued closing record.
    flushPending(conn->tls);
  }
  freeLink(conn->tls);
  // Makes a second call do nothing and keeps later calls off the freed link.
  conn->tls = nullptr;
}

}  // namespace plugin
