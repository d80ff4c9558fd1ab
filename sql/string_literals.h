// What a plain string literal '...' of a connection's texts means, and how a
// session's own word about standard_conforming_strings moves it. No I/O: the
// connection (the plugin's 3.0 path, pggate) feeds it the texts it sends, the
// server's reports and how each text ended.
#pragma once
#include <cstdint>
#include <string_view>

namespace pgsql {

enum class StringLiterals : std::uint8_t {
  // As a server with standard_conforming_strings = off read it: backslash
  // escapes inside '...'. The literal rewrite gives a text this meaning.
  backslash = 0,
  // Sent as written: the server reads it by its own standard_conforming_strings.
  standard = 1,
};

// "standard" or "backslash", in any letter case; false for anything else.
[[nodiscard]] bool parseStringLiterals(std::string_view word, StringLiterals* out);
const char* stringLiteralsName(StringLiterals meaning);

// A server's boolean text (on, off, true, false, yes, no, 1, 0 and their
// unique prefixes, any case, as the server reads a boolean setting); false
// when it is none of them.
[[nodiscard]] bool parseSettingBoolean(std::string_view text, bool* value);

// A text that is one statement setting standard_conforming_strings, as the
// session wrote it: SET [SESSION | LOCAL] standard_conforming_strings {TO | =}
// value, ... TO DEFAULT, RESET standard_conforming_strings, RESET ALL or
// DISCARD ALL (blanks, comments and one closing ';' around it).
struct SettingStatement {
  enum class Kind : std::uint8_t { none, set, reset };
  Kind kind = Kind::none;
  bool local = false;  // SET LOCAL: over at the end of the transaction
  bool value = false;  // for set: the value written
};
SettingStatement settingStatementOf(std::string_view text);

// Where the session stands after a text, as the server reports it.
enum class Transaction : std::uint8_t { idle, open };

// The meaning of one connection's texts from its start to its end. Plain
// data, so it can live in the plugin's C-style connection record.
struct LiteralMeaning {
  StringLiterals start = StringLiterals::backslash;  // what the connection began with
  StringLiterals now = StringLiterals::backslash;
  bool serverOn = true;  // the server's standard_conforming_strings, as last reported
  // During a text: what it set, and whether the server reported the setting.
  SettingStatement pending;
  bool reported = false;
  // A change made inside a transaction block, undone when the block ends
  // (always for SET LOCAL alone, else when it did not commit).
  bool undoable = false;
  bool undoLocalOnly = true;
  StringLiterals undoTo = StringLiterals::backslash;

  // A new connection that starts in `meaning`.
  static LiteralMeaning startingIn(StringLiterals meaning);
  // The server's report of standard_conforming_strings at login: a database's
  // or role's off moves the connection to backslash; on keeps its start (the
  // server's default cannot be told from a role's).
  void loginReport(std::string_view value);
  // Before a text goes out.
  void beforeText(std::string_view text);
  // A report of standard_conforming_strings while the text ran.
  void report(std::string_view value);
  // After its answer: ok when it succeeded, where the transaction stands, and
  // whether the text's last completion was a COMMIT.
  void afterText(bool ok, Transaction after, bool committed);
};

}  // namespace pgsql
