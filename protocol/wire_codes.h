// The wire protocol's codes, in one place for the plugin's backend (1.0 and
// 3.0) and for pggate (one reads them from a server, the other writes them to
// a client), each under the protocol's own name. Header only.
#pragma once
#include <cstdint>

namespace pgwire {

// Every message's length word, and the startup packet's, counts itself.
constexpr int32_t lengthWordSize = 4;

// Protocol versions as the startup packet's version word carries them.
constexpr int32_t protocolVersion10 = 0x00010000;  // major 1, minor 0
constexpr int32_t protocolVersion30 = 0x00030000;  // major 3, minor 0
// In a startup packet's version word: SSLRequest (1234 in the high half, 5679
// in the low one); the server answers one byte, 'S' for TLS or 'N' for none.
constexpr int32_t sslRequestCode = (1234 << 16) | 5679;
constexpr char sslAccepted = 'S';
constexpr char sslRefused = 'N';

// The startup packet of protocol 1.0, offsets from its first byte (the length
// word): the version word, then the two name fields a client fills in (options,
// an unused field and tty follow, 64 bytes each).
constexpr int32_t startupPacketLength = 296;
constexpr int32_t startupVersionOffset = 4;
constexpr int32_t startupDatabaseOffset = 8;
constexpr int32_t startupDatabaseSize = 64;
constexpr int32_t startupUserOffset = startupDatabaseOffset + startupDatabaseSize;
constexpr int32_t startupUserSize = 32;
// Behind the user: options, a spare field and tty, 64 bytes each. A client of
// pggate may name what it wants in the spare field: words separated by blanks.
constexpr int32_t startupOptionsSize = 64;
constexpr int32_t startupSpareOffset = startupUserOffset + startupUserSize + startupOptionsSize;
constexpr int32_t startupSpareSize = 64;

// Frontend messages.
constexpr char msgQuery = 'Q';
constexpr char msgTerminate = 'X';
// 3.0: PasswordMessage, also the SASL initial response and SASL response.
constexpr char msgPasswordMessage = 'p';
constexpr char msgCopyFail = 'f';

// Backend messages of both versions.
constexpr char msgAuthentication = 'R';
constexpr char msgErrorResponse = 'E';
constexpr char msgNoticeResponse = 'N';
constexpr char msgCommandComplete = 'C';
constexpr char msgEmptyQuery = 'I';
constexpr char msgRowDescription = 'T';
// COPY's start. On 1.0 each is the type byte alone and the data are text
// lines ended by the line "\.\n": 'G' asks the client for its lines, 'H'
// sends the server's. On 3.0 they carry the formats and the data travel as
// CopyData.
constexpr char msgCopyInResponse = 'G';
constexpr char msgCopyOutResponse = 'H';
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

// Protocol 3.0 only. DataRow has the byte of 1.0's AsciiRow; the layout differs.
constexpr char msgDataRow = 'D';
constexpr char msgBackendKeyData = 'K';
constexpr char msgParameterStatus = 'S';
constexpr char msgReadyForQuery = 'Z';
constexpr char msgNegotiateProtocol = 'v';  // NegotiateProtocolVersion
constexpr char msgNotification = 'A';       // NotificationResponse
constexpr char msgCopyBothResponse = 'W';
constexpr char msgCopyData = 'd';
constexpr char msgCopyDone = 'c';
// The extended query cycle: a statement parsed, its values bound, run.
// Frontend: Parse, Bind, Describe, Execute, Sync and Close.
constexpr char msgParse = 'P';
constexpr char msgBind = 'B';
constexpr char msgDescribe = 'D';
constexpr char msgExecute = 'E';
constexpr char msgSync = 'S';
constexpr char msgClose = 'C';
// Backend: their answers besides rows, tags and errors.
constexpr char msgParseComplete = '1';
constexpr char msgBindComplete = '2';
constexpr char msgCloseComplete = '3';
constexpr char msgNoData = 'n';
constexpr char msgParameterDescription = 't';
constexpr char msgPortalSuspended = 's';

// Authentication request codes (the int32 after 'R'); 1.0 knows 0 to 4.
constexpr int32_t authOk = 0;
constexpr int32_t authKerberosV5 = 2;
constexpr int32_t authCleartextPassword = 3;
constexpr int32_t authCryptPassword = 4;
constexpr int32_t authMd5Password = 5;
constexpr int32_t authScmCredential = 6;
constexpr int32_t authGss = 7;
constexpr int32_t authGssContinue = 8;
constexpr int32_t authSspi = 9;
constexpr int32_t authSasl = 10;
constexpr int32_t authSaslContinue = 11;
constexpr int32_t authSaslFinal = 12;

// Fields of ErrorResponse and NoticeResponse (3.0).
constexpr char fieldSeverity = 'S';
constexpr char fieldMessage = 'M';
constexpr char fieldDetail = 'D';
constexpr char fieldHint = 'H';
constexpr char fieldPosition = 'P';
constexpr char fieldInternalPosition = 'p';
constexpr char fieldInternalQuery = 'q';
constexpr char fieldContext = 'W';  // "Where"
constexpr char fieldSeverityNonLocalized = 'V';
constexpr char fieldSqlState = 'C';
constexpr char fieldSchemaName = 's';
constexpr char fieldTableName = 't';
constexpr char fieldColumnName = 'c';
constexpr char fieldDataTypeName = 'd';
constexpr char fieldConstraintName = 'n';
constexpr char fieldSourceFile = 'F';
constexpr char fieldSourceLine = 'L';
constexpr char fieldSourceFunction = 'R';

// Meanings of plain string literals between pggate and its client. A client
// that reads its texts with standard literals says so in the spare field; a
// client that says nothing has backslash literals. Whenever the session's own
// word moves the meaning, pggate tells the client with a portal message of
// one of these names, before the response's end (ahead of its error, when it
// ends in one); a client that does not know them takes them for portal names.
constexpr char stringLiteralsStandard[] = "string_literals=standard";
constexpr char stringLiteralsBackslash[] = "string_literals=backslash";

// The spare field's word by which a client asks pggate for every error's and
// notice's fields (msgDiagnosticFields).
constexpr char startupDiagnosticsWord[] = "diagnostics";

}  // namespace pgwire
