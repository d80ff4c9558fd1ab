// The codes engineErrorCode answers besides 0. One list for the whole plugin;
// the host's C++ API carries a copy that its tests check against this one.
#pragma once
#include <cstdint>

namespace plugin {

enum : int32_t {
  errorCodeBackendClosed = 1000,    // the connection broke, or there never was one
  errorCodeTagUnreadable = 1001,    // a completion tag could not be read
  errorCodeTextUnreadable = 1002,   // an error or notice text could not be read
  errorCodeUnknownProtocol = 1003,  // a message the query cycle does not know
  errorCodeServerError = 1004,      // the server refused the statement
  errorCodeNotice = 1005,           // the server only sent a notice
  errorCodeOutOfMemory = 1006,      // a result or statement could not be allocated
  errorCodeBadColumn = 1007,        // an edit names a column the cursor lacks
  errorCodeUnsafeName = 1008,       // a table or column name could change the statement
  errorCodeEditRowCount = 1009,     // an edit's UPDATE matched no row or more than one
  errorCodeZeroByte = 1010,         // a statement text holds a zero byte: nothing was sent
  errorCodeNotEditable = 1011,      // an edit on a result that is not one table's rows
  errorCodeBadValue = 1012,         // an edit's value the column's type does not read
  errorCodeCopyFailed = 1013,       // the host stopped taking a COPY's rows: the rest was dropped
  errorCodeNoRowStream = 1014,      // rows one at a time asked on the 1.0 path: nothing was sent
  errorCodeLast = errorCodeNoRowStream,  // move with each new code: the API's copy must follow
};

}  // namespace plugin
