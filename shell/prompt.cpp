// Expanding the prompt's escapes.
#include "shell/prompt.h"

namespace pgshell {

namespace {
// readline's markers around bytes that take no room on the screen.
constexpr char invisibleStart = '\001';
constexpr char invisibleEnd = '\002';

bool isSocketPath(const std::string& host) { return !host.empty() && host[0] == '/'; }

// %R: how the line stands. The first prompt shows the mode, the second what
// is open in the statement.
char stateMark(const PromptFacts& facts) {
  if (!facts.connected) return '!';
  // The order decides which mark wins: inside an untaken \if branch '@' hides the '^' of
  // single-line mode.
  if (!facts.continuing) return facts.inactiveBranch ? '@' : facts.singleLine ? '^' : '=';
  using W = StatementBuffer::Within;
  switch (facts.within) {
    case W::Literal:
      return '\'';
    case W::QuotedName:
      return '"';
    case W::DollarQuote:
      return '$';
    case W::Comment:
      return '*';
    case W::Parentheses:
      return '(';
    case W::Nothing:
      break;
  }
  return '-';
}
}  // namespace

std::string expandPrompt(std::string_view pattern, const PromptFacts& facts) {
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    // A '%' that ends the pattern has no escape after it and is printed as it stands; the same
    // test keeps the ++i below within the pattern.
    if (pattern[i] != '%' || i + 1 == pattern.size()) {
      out += pattern[i];
      continue;
    }
    const char escape = pattern[++i];
    switch (escape) {
      case 'n':
        if (facts.connected) out += facts.user;
        break;
      case '/':
        if (facts.connected) out += facts.database;
        break;
      case '~':
        // A database named like the user gives "~" too, even when defaultDatabase is a different
        // one.
        if (facts.connected)
          out += facts.database == facts.defaultDatabase || facts.database == facts.user
                     ? std::string("~")
                     : facts.database;
        break;
      case '#':
        if (facts.connected) out += facts.superuser ? '#' : '>';
        break;
      case 'm':
      case 'M':
        if (!facts.connected) break;
        if (facts.host.empty() || isSocketPath(facts.host)) {
          out += "[local]";
        } else {
          // Without a dot find() gives npos and substr() keeps the whole host: for %m "db1.lan"
          // becomes "db1", while "localhost" stays whole.
          out += escape == 'm' ? facts.host.substr(0, facts.host.find('.')) : facts.host;
        }
        break;
      case '>':
        if (facts.connected) out += std::to_string(facts.port);
        break;
      case 'p':
        if (facts.connected) out += facts.backendPid;
        break;
      case 'R':
        out += stateMark(facts);
        break;
      case 'x':
        // An idle transaction matches none of these cases and adds nothing to the prompt.
        if (!facts.connected) {
          out += '?';
        } else if (facts.transaction == PromptFacts::Transaction::Open) {
          out += '*';
        } else if (facts.transaction == PromptFacts::Transaction::Failed) {
          out += '!';
        }
        break;
      case '[':
        out += invisibleStart;
        break;
      case ']':
        out += invisibleEnd;
        break;
      case ':': {
        const size_t close = pattern.find(':', i + 1);
        if (close == std::string_view::npos) {
          // Without a closing colon the rest of the pattern is dropped: moving i to the end stops
          // the outer loop.
          i = pattern.size();
          break;
        }
        const std::string name(pattern.substr(i + 1, close - i - 1));
        // An unset variable, or a missing lookup function, expands to nothing. The value is
        // appended as it is, so '%' signs inside it are not expanded.
        if (facts.variable) out += facts.variable(name).value_or("");
        i = close;
        break;
      }
      default:
        if (escape >= '0' && escape <= '7') {
          // Up to three octal digits: a byte of its own (an escape sequence's ESC).
          int value = 0, digits = 0;
          // Steps back onto the '%', so that the loop reads the first digit through the same
          // pattern[i + 1] test as the others and leaves i on the last digit taken.
          --i;
          while (digits < 3 && i + 1 < pattern.size() && pattern[i + 1] >= '0' &&
                 pattern[i + 1] <= '7') {
            // For %033 the value goes 0, 3, 27, which is ESC; in %0337 the 7 is a fourth digit and
            // stays ordinary text.
            value = value * 8 + (pattern[++i] - '0');
            ++digits;
          }
          out += static_cast<char>(value);
        } else {
          out += escape;  // %% and any other: the character itself
        }
    }
  }
  return out;
}

}  // namespace pgshell
