// The message type bytes and authentication request codes of the wire
// protocol, in one place for the plugin's backend and for pggate (one reads
// them from a server, the other writes them to a client). Header only.
#pragma once
#include <cstdint>

namespace pgwire {

// Frontend messages.
constexpr char msgQuery = 'Q';
constexpr char msgTerminate = 'X';

// Backend messages.
constexpr char msgAuthentication = 'R';
constexpr char msgErrorResponse = 'E';
constexpr char msgNoticeResponse = 'N';
constexpr char msgCommandComplete = 'C';
constexpr char msgEmptyQuery = 'I';
constexpr char msgRowDescription = 'T';
// Protocol 1.0 only: the portal name ahead of a query's rows, and the rows
// themselves as text or binary values behind a null bitmap.
constexpr char msgCursorResponse = 'P';
constexpr char msgAsciiRow = 'D';
constexpr char msgBinaryRow = 'B';

// Authentication request codes (the int32 after 'R').
constexpr int32_t authOk = 0;
constexpr int32_t authCleartextPassword = 3;
constexpr int32_t authCryptPassword = 4;

// The startup packet of protocol 1.0: its whole length (the length word
// included), the version word, and the two name fields a client fills in.
constexpr int32_t protocolVersion10 = 0x00010000;
constexpr int32_t startupPacketLength = 296;
constexpr int32_t startupDatabaseSize = 64;
constexpr int32_t startupUserSize = 32;
// Behind the user: options, a spare field and tty, 64 bytes each. A client of
// pggate may name what it wants in the spare field: words separated by blanks.
constexpr int32_t startupOptionsSize = 64;
constexpr int32_t startupSpareOffset = 8 + startupDatabaseSize + startupUserSize + startupOptionsSize;
constexpr int32_t startupSpareSize = 64;

// Meanings of plain string literals between pggate and its client. A client
// that reads its texts with standard literals says so in the spare field; a
// client that says nothing has backslash literals. Whenever the session's own
// word moves the meaning, pggate tells the client with a portal message of
// one of these names, before the response's end (ahead of its error, when it
// ends in one); a client that does not know them takes them for portal names.
constexpr char stringLiteralsStandard[] = "string_literals=standard";
constexpr char stringLiteralsBackslash[] = "string_literals=backslash";

}  // namespace pgwire
