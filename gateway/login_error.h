// What a client that has not logged in may learn of a failed login: the
// server's reason, without where pggate's upstream is.
#pragma once

#include <string>

namespace pggate {

// libpq's failure text without the "connection to server at "HOST", port N
// failed: " (or "... on socket "PATH" ...") that opens each attempt's line and
// without lines naming a host; every line that gives a reason stays. Answers
// a generic text when nothing is left.
std::string loginErrorForClient(const char* libpqText);

}  // namespace pggate
