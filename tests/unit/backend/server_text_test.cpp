// Error and notice texts of the 3.0 path, laid out field by field as the 1.0
// path receives them through pggate.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "backend/db_database.h"
#include "backend/server_text.h"

namespace {

// Each field is a type byte, its text and a zero byte, and one more zero byte ends the body. An
// empty list therefore gives a single zero.
std::string body(const std::vector<std::pair<char, std::string>>& fs) {
  std::string b;
  for (const auto& f : fs) b += std::string(1, f.first) + f.second + std::string(1, '\0');
  return b + std::string(1, '\0');
}

std::string format(const std::string& b, const char* query, bool isError = true,
                   int capacity = plugin::messageSize) {
  std::vector<char> out(static_cast<size_t>(capacity));
  plugin::proto3::formatServerText(b.data(), static_cast<int32_t>(b.size()), query, isError,
                                   out.data(), capacity);
  // The buffer is read back as a C string, so each comparison also depends on the text being
  // zero-terminated within its capacity.
  return out.data();
}

struct TextCase {
  const char* name;
  std::vector<std::pair<char, std::string>> fields;
  const char* query;
  bool isError;
  std::string text;
};

TEST(ServerText, Layouts) {
  const std::string wide(70, 'a');
  const std::string longQuery = "select 1 as " + wide + ", nosuch";
  // Here position 8 lies near the start, so the first 60 characters stay and the dots go to the
  // right. The caret follows 8 + 7 = 15 blanks.
  const std::string longQuery2 = "select nosuch, 1 as " + std::string(90, 'a');
  const TextCase cases[] = {
      {"message alone", {{'S', "ERROR"}, {'C', "22012"}, {'M', "division by zero"}}, "select 1/0",
       true, "ERROR:  division by zero\n"},
      {"detail and hint",
       {{'S', "ERROR"}, {'M', "m"}, {'D', "the detail"}, {'H', "the hint"}}, nullptr, true,
       "ERROR:  m\nDETAIL:  the detail\nHINT:  the hint\n"},
      {"position on line 1", {{'S', "ERROR"}, {'M', "syntax error at or near \"selec\""}, {'P', "1"}},
       "selec 1", true, "ERROR:  syntax error at or near \"selec\"\nLINE 1: selec 1\n        ^\n"},
      {"position on line 2 after CR LF", {{'S', "ERROR"}, {'M', "m"}, {'P', "14"}},
       "select 1;\r\n  nosuch", true, "ERROR:  m\nLINE 2:   nosuch\n          ^\n"},
      {"tab shows as a blank", {{'S', "ERROR"}, {'M', "m"}, {'P', "8"}}, "select\tx", true,
       "ERROR:  m\nLINE 1: select x\n               ^\n"},
      {"long line cut on the left", {{'S', "ERROR"}, {'M', "m"}, {'P', "85"}}, longQuery.c_str(),
       true,
       "ERROR:  m\nLINE 1: ..." + longQuery.substr(longQuery.size() - 60) + "\n" +
           std::string(8 + 3 + 60 - 6, ' ') + "^\n"},
      {"long line cut on the right", {{'S', "ERROR"}, {'M', "m"}, {'P', "8"}}, longQuery2.c_str(),
       true, "ERROR:  m\nLINE 1: " + longQuery2.substr(0, 60) + "...\n" + std::string(15, ' ') + "^\n"},
      {"wide characters take two columns", {{'S', "ERROR"}, {'M', "m"}, {'P', "11"}},
       "select '\xe6\x97\xa5', x", true,
       "ERROR:  m\nLINE 1: select '\xe6\x97\xa5', x\n                   ^\n"},
      {"position without a query", {{'S', "ERROR"}, {'M', "m"}, {'P', "4"}}, nullptr, true,
       "ERROR:  m at character 4\n"},
      {"internal query and context",
       {{'S', "ERROR"}, {'M', "function nosuch() does not exist"}, {'p', "8"}, {'q', "SELECT nosuch()"},
        {'W', "PL/pgSQL function inline_code_block line 1 at PERFORM"}},
       "do $$ ... $$", true,
       "ERROR:  function nosuch() does not exist\nLINE 1: SELECT nosuch()\n               ^\n"
       "QUERY:  SELECT nosuch()\nCONTEXT:  PL/pgSQL function inline_code_block line 1 at PERFORM\n"},
      {"a notice shows no context", {{'S', "WARNING"}, {'M', "w"}, {'W', "somewhere"}}, nullptr,
       false, "WARNING:  w\n"},
      {"no severity", {{'M', "m"}}, nullptr, true, "ERROR:  m\n"},
      {"no severity on a notice", {{'M', "m"}}, nullptr, false, "NOTICE:  m\n"},
      {"position past the query shows no line", {{'S', "ERROR"}, {'M', "m"}, {'P', "99"}}, "x",
       true, "ERROR:  m\n"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(format(body(c.fields), c.query, c.isError), c.text);
  }
}

TEST(ServerText, CutToItsBufferAndSafeOnBrokenBodies) {
  std::string b = body({{'S', "ERROR"}, {'M', std::string(5000, 'm')}});
  // One byte of the buffer is kept for the terminating zero and "ERROR:  " takes 8, so 4087 of the
  // 5000 letters remain and the closing newline is lost.
  EXPECT_EQ(format(b, nullptr), "ERROR:  " + std::string(4095 - 8, 'm'));
  // Of 10 bytes, 8 go to the prefix and one to the zero, which leaves room for one letter.
  EXPECT_EQ(format(b, nullptr, true, 10), "ERROR:  m");
  // A field without its zero byte is left out; nothing is read past the body.
  std::string cut("SERROR\0Mno end", 14);
  EXPECT_EQ(format(cut, nullptr), "ERROR:  \n");
  // An empty body has not even the final zero byte; the severity falls back to the default and the
  // message stays empty.
  EXPECT_EQ(format(std::string(), nullptr), "ERROR:  \n");
}

}  // namespace
