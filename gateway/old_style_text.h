// Error and notice texts in the form protocol-1.0 clients show: "ERROR:  message\n".
#pragma once

#include <string>

namespace pggate {

// Turns a libpq error text (or one of our own) into the old form: it starts
// with a severity ("ERROR:  " is added unless it already starts with ERROR,
// FATAL or PANIC) and ends with one line feed. Null or empty gives a generic text.
std::string errorText(const char* message);

// The same for notices: kept as the server labelled them (NOTICE, WARNING,
// INFO, LOG, DEBUG, and the error levels libpq reports as notices between
// queries), "NOTICE:  " added otherwise, ending with a line feed.
std::string noticeText(const char* message);

}  // namespace pggate
