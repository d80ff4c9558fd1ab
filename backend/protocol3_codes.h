// Protocol 3.0: the message type bytes, authentication request codes and
// error field codes the direct path reads and writes; those 1.0 has too come
// from the shared wire table.
#pragma once
#include <cstdint>

#include "protocol/wire_codes.h"

namespace plugin::proto3 {

constexpr int32_t protocolVersion = 0x00030000;   // major 3, minor 0

// Frontend messages.
using pgwire::msgQuery;
constexpr char msgPassword = 'p';   // password, SASL initial response and SASL response
constexpr char msgCopyFail = 'f';
using pgwire::msgTerminate;

// Backend messages.
using pgwire::msgAuthentication;
constexpr char msgBackendKeyData = 'K';
constexpr char msgParameterStatus = 'S';
constexpr char msgReadyForQuery = 'Z';
constexpr char msgNegotiateProtocol = 'v';
using pgwire::msgErrorResponse;
using pgwire::msgNoticeResponse;
constexpr char msgNotification = 'A';
using pgwire::msgRowDescription;
constexpr char msgDataRow = pgwire::msgAsciiRow;   // the same byte as 1.0's text row
using pgwire::msgCommandComplete;
using pgwire::msgEmptyQuery;
constexpr char msgCopyInResponse = 'G';
constexpr char msgCopyOutResponse = 'H';
constexpr char msgCopyBothResponse = 'W';
constexpr char msgCopyData = 'd';
constexpr char msgCopyDone = 'c';

// Authentication request codes (the int32 after 'R').
using pgwire::authOk;
constexpr int32_t authKerberos = 2;
constexpr int32_t authCleartext = pgwire::authCleartextPassword;
constexpr int32_t authCrypt = pgwire::authCryptPassword;
constexpr int32_t authMd5 = 5;
constexpr int32_t authScmCredential = 6;
constexpr int32_t authGss = 7;
constexpr int32_t authGssContinue = 8;
constexpr int32_t authSspi = 9;
constexpr int32_t authSasl = 10;
constexpr int32_t authSaslContinue = 11;
constexpr int32_t authSaslFinal = 12;

// Fields of ErrorResponse and NoticeResponse.
using pgwire::fieldSeverity;
using pgwire::fieldMessage;
using pgwire::fieldDetail;
using pgwire::fieldHint;
using pgwire::fieldPosition;
using pgwire::fieldInternalPosition;
using pgwire::fieldInternalQuery;
using pgwire::fieldContext;

// A message's length word counts itself.
constexpr int32_t lengthWordSize = 4;
// Bound on every message but a data row (whose values are read as they come):
// larger is taken for a broken stream, not allocated.
constexpr int32_t maxMessageLength = 1 << 20;
// The longest query text one Query message carries (its length word is 32-bit).
constexpr int32_t maxQueryLength = 0x7FFFFFFF - lengthWordSize - 1;

}  // namespace plugin::proto3
