// Protocol 3.0: the message type bytes, authentication request codes and
// error field codes the direct path reads and writes, in one place.
#pragma once
#include <cstdint>

namespace plugin::proto3 {

constexpr int32_t protocolVersion = 0x00030000;   // major 3, minor 0

// Frontend messages.
constexpr char msgQuery = 'Q';
constexpr char msgPassword = 'p';   // password, SASL initial response and SASL response
constexpr char msgCopyFail = 'f';
constexpr char msgTerminate = 'X';

// Backend messages.
constexpr char msgAuthentication = 'R';
constexpr char msgBackendKeyData = 'K';
constexpr char msgParameterStatus = 'S';
constexpr char msgReadyForQuery = 'Z';
constexpr char msgNegotiateProtocol = 'v';
constexpr char msgErrorResponse = 'E';
constexpr char msgNoticeResponse = 'N';
constexpr char msgNotification = 'A';
constexpr char msgRowDescription = 'T';
constexpr char msgDataRow = 'D';
constexpr char msgCommandComplete = 'C';
constexpr char msgEmptyQuery = 'I';
constexpr char msgCopyInResponse = 'G';
constexpr char msgCopyOutResponse = 'H';
constexpr char msgCopyBothResponse = 'W';
constexpr char msgCopyData = 'd';
constexpr char msgCopyDone = 'c';

// Authentication request codes (the int32 after 'R').
constexpr int32_t authOk = 0;
constexpr int32_t authKerberos = 2;
constexpr int32_t authCleartext = 3;
constexpr int32_t authCrypt = 4;
constexpr int32_t authMd5 = 5;
constexpr int32_t authScmCredential = 6;
constexpr int32_t authGss = 7;
constexpr int32_t authGssContinue = 8;
constexpr int32_t authSspi = 9;
constexpr int32_t authSasl = 10;
constexpr int32_t authSaslContinue = 11;
constexpr int32_t authSaslFinal = 12;

// Fields of ErrorResponse and NoticeResponse.
constexpr char fieldSeverity = 'S';
constexpr char fieldMessage = 'M';
constexpr char fieldDetail = 'D';
constexpr char fieldHint = 'H';
constexpr char fieldPosition = 'P';
constexpr char fieldInternalPosition = 'p';
constexpr char fieldInternalQuery = 'q';
constexpr char fieldContext = 'W';

// A message's length word counts itself.
constexpr int32_t lengthWordSize = 4;
// Bound on every message but a data row (whose values are read as they come):
// larger is taken for a broken stream, not allocated.
constexpr int32_t maxMessageLength = 1 << 20;
// The longest query text one Query message carries (its length word is 32-bit).
constexpr int32_t maxQueryLength = 0x7FFFFFFF - lengthWordSize - 1;

}  // namespace plugin::proto3
