// The session settings the server must have so that a value reads the same
// through pggate and on the plugin's direct path: the 3.0 startup sends them,
// pggate passes them in its startup options and checks them after login.
// Header only.
#pragma once

namespace pgwire {

struct SessionSetting {
  const char* name;
  const char* value;
};

// standard_conforming_strings is the session's own: each path reads literals
// by the connection's meaning, which follows the session's word on it.
// DateStyle is set after login, to ISO output in the day-month order the
// database or role gives (sql/date_style.h): sent at startup, it would
// replace that order. Servers before 12 print 15 digits of a float unless
// asked for more; from 12 on any positive value means shortest exact, so
// extra_float_digits=3 serves every version.
inline constexpr SessionSetting requiredSessionSettings[] = {
    {"IntervalStyle", "postgres"},
    {"bytea_output", "escape"},
    {"extra_float_digits", "3"},
};

// The client encoding both paths ask for unless told another (pggate's
// --upstream may name one).
inline constexpr char defaultClientEncoding[] = "UTF8";

}  // namespace pgwire
