// Failure texts the 1.0 and 3.0 query cycles both give, word for word, so a
// host reads the same reason whichever protocol its server speaks.
#pragma once

namespace plugin {

inline constexpr char backendClosedText[] = "exec - backend closed abnormally\n";
inline constexpr char unknownProtocolText[] = "exec - unknown protocol\n";
// The result record itself could not be allocated.
inline constexpr char execOutOfMemoryText[] = "PQexec() -- out of memory\n";
// A row result keeps the rows before the first that did not fit.
inline constexpr char rowsOutOfMemoryText[] =
    "makePGresult() -- out of memory; rows from the first one that did not fit on were dropped\n";
// The host stopped taking a COPY TO STDOUT's bytes: the COPY ran, the request failed.
inline constexpr char copyStoppedText[] =
    "COPY TO STDOUT: the program stopped taking the rows; the rest were read and dropped\n";
inline constexpr char typeInfoText[] = "error reading type information from the 'T' message\n";

}  // namespace plugin
