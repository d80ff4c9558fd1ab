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
// pggate to a 1.0 client that asked for it (startupDiagnosticsWord): ahead of
// each 'E' or 'N', that message's kind byte and its fields as a 3.0
// ErrorResponse body (a field code and a zero-terminated value per field,
// then a zero byte). Never sent to a client that did not ask.
constexpr char msgDiagnosticFields = 'y';

// Field codes of a 3.0 ErrorResponse or NoticeResponse body.
constexpr char fieldSeverity = 'S';
constexpr char fieldSeverityNonLocalized = 'V';
constexpr char fieldSqlState = 'C';
constexpr char fieldMessage = 'M';
constexpr char fieldDetail = 'D';
constexpr char fieldHint = 'H';
constexpr char fieldPosition = 'P';
constexpr char fieldInternalPosition = 'p';
constexpr char fieldInternalQuery = 'q';
constexpr char fieldContext = 'W';
constexpr char fieldSchemaName = 's';
constexpr char fieldTableName = 't';
constexpr char fieldColumnName = 'c';
constexpr char fieldDataTypeName = 'd';
constexpr char fieldConstraintName = 'n';
constexpr char fieldSourceFile = 'F';
constexpr char fieldSourceLine = 'L';
constexpr char fieldSourceFunction = 'R';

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
// The packet's spare field (after database, user and options; 64 bytes), in
// which a client asks pggate for the diagnostic fields by this word.
constexpr int32_t startupSpareOffset = 8 + startupDatabaseSize + startupUserSize + 64;
constexpr int32_t startupSpareSize = 64;
constexpr char startupDiagnosticsWord[] = "diagnostics";

}  // namespace pgwire
