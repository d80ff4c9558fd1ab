// Log lines of pggate on standard error, one line per call, safe across threads.
#pragma once

namespace pggate {

// Turns --verbose logging on or off (off by default).
void setVerboseLogging(bool on);
bool verboseLogging();

// Writes one line when verbose logging is on. Never pass a password.
void logVerbose(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes one line always (start-up problems, listener failures).
void logAlways(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace pggate
