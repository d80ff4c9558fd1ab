// The 3.0 path keeps its own names for the message bytes and authentication
// codes; they must be the bytes the shared wire table gives the 1.0 reader
// and pggate. Checked here at compile time; this file holds no code.
#include "backend/protocol3_codes.h"
#include "protocol/wire_codes.h"

namespace plugin::proto3 {

static_assert(msgQuery == pgwire::msgQuery && msgTerminate == pgwire::msgTerminate, "frontend bytes");
static_assert(msgAuthentication == pgwire::msgAuthentication &&
                  msgErrorResponse == pgwire::msgErrorResponse &&
                  msgNoticeResponse == pgwire::msgNoticeResponse &&
                  msgCommandComplete == pgwire::msgCommandComplete &&
                  msgEmptyQuery == pgwire::msgEmptyQuery &&
                  msgRowDescription == pgwire::msgRowDescription &&
                  msgDataRow == pgwire::msgAsciiRow,
              "backend bytes");
static_assert(authOk == pgwire::authOk && authCleartext == pgwire::authCleartextPassword &&
                  authCrypt == pgwire::authCryptPassword,
              "authentication codes");

}  // namespace plugin::proto3
