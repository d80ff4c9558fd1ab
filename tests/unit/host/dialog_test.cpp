// Answering connection dialogs: scripted lists, the terminal through a pipe,
// and the result bytes.
#include <gtest/gtest.h>
#if defined(_WIN32)
#include "tests/support/posix_win32.h"
#else
#include <unistd.h>
#endif

#include <string>

#include "host/dialog.h"
#include "host/abi_string.h"
#include "host/routines.h"
#include "host/runtime_state.h"

namespace pghost {
namespace {

// The tests answer a five-field connection request in three ways: from typed lines, from a ready
// list and through a callback. This request mixes fields with and without defaults and ends in a
// masked one, so a single request covers each kind. The terminal tests run it through pipes, with
// the helper below feeding the input and collecting the prompts. The last test instead builds its
// own dialog through the exported routines and checks both the request that reaches the callback
// and the bytes that come back.
DialogRequest connectionRequest() {
  return DialogRequest{"Select PostgreSQL",
                       {{"Server:", std::string("localhost"), false},
                        {"Port:", std::string("5432"), false},
                        {"Database:", std::nullopt, false},
                        {"User:", std::nullopt, false},
                        {"Password:", std::string("hidden-default"), true}}};
}

// Runs the terminal dialog with `input` on a pipe; gives the answer and the prompts.
std::optional<std::vector<std::string>> onTerminal(const std::string& input, std::string* shown) {
  // The dialog reads from in[0] and writes its prompts to out[1]; the test holds the other two
  // ends.
  int in[2], out[2];
  EXPECT_EQ(::pipe(in), 0);
  EXPECT_EQ(::pipe(out), 0);
  // All input is written before anything reads it, so it must fit in the pipe's buffer. The
  // longest input used here is 9115 bytes. Closing the write end afterwards is what gives the
  // dialog an end of input.
  EXPECT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(in[1]);
  auto answer = answerOnTerminal(connectionRequest(), in[0], out[1]);
  ::close(out[1]);
  char buffer[4096];
  // The write end is closed by now, so this read returns 0 instead of blocking if no prompt was
  // written.
  ssize_t n = ::read(out[0], buffer, sizeof buffer);
  // A failed read gives -1, which would turn into a huge length if it were cast unchecked.
  shown->assign(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  ::close(in[0]);
  ::close(out[0]);
  return answer;
}

TEST(Dialog, TerminalTakesDefaultsForEmptyLines) {
  std::string shown;
  // The two empty lines take the defaults of Server and Port; the other three fields get the typed
  // text.
  auto answer = onTerminal("\n\nsales\nann\ns3cret\n", &shown);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, (std::vector<std::string>{"localhost", "5432", "sales", "ann", "s3cret"}));
  EXPECT_NE(shown.find("Select PostgreSQL"), std::string::npos);
  EXPECT_NE(shown.find("Server: [localhost]"), std::string::npos);
  EXPECT_NE(shown.find("Password:"), std::string::npos);
  EXPECT_EQ(shown.find("hidden-default"), std::string::npos) << "a masked default is never shown";
  EXPECT_EQ(shown.find("s3cret"), std::string::npos);
}

TEST(Dialog, TerminalEndOfInputCancels) {
  std::string shown;
  // Two of five fields are answered before the input ends. The answers already given are discarded
  // and no defaults are filled in for the rest.
  EXPECT_FALSE(onTerminal("db.example\r\n5433\n", &shown).has_value());
  EXPECT_FALSE(onTerminal("", &shown).has_value());
}

TEST(Dialog, TerminalKeepsTheFirst4096BytesOfAnOverLongAnswer) {
  // The rest of that line is read and dropped: the next field gets the next
  // line, not the overflow.
  std::string shown;
  // Of the 5000 bytes, 4096 are kept and 904 dropped. The last answer is one byte over the limit,
  // which tests the exact boundary. The CR before the line feed in "5433\r\n" is not part of the
  // answer.
  auto answer = onTerminal(std::string(5000, 'h') + "\n5433\r\nsales\nann\n" +
                               std::string(4097, 'p') + "\n",
                           &shown);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, (std::vector<std::string>{std::string(4096, 'h'), "5433", "sales", "ann",
                                               std::string(4096, 'p')}));
}

TEST(Dialog, ScriptedListIsTakenAsItIs) {
  DialogRequest request = connectionRequest();
  // Six values for five fields: the sixth is ignored. The empty first value stays empty, unlike an
  // empty line on the terminal, which would take the default "localhost".
  auto answer = answerFromList(request, {"", "1", "db", "u", "p", "extra"});
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->size(), 5u);
  EXPECT_EQ((*answer)[0], "");
  // Too few values give no answer at all instead of a partly filled one.
  EXPECT_FALSE(answerFromList(request, {"only", "two"}).has_value());
}

TEST(Dialog, ResultHoldsEveryValueFollowedByNul) {
  // The empty middle value still contributes its NUL, so the fields keep their positions: h, NUL,
  // NUL, d, NUL makes 5 bytes.
  EXPECT_EQ(joinDialogValues({"h", "", "d"}), std::string("h\0\0d\0", 5));
  // A value holding a NUL would shift the fields after it: it is cut there.
  EXPECT_EQ(joinDialogValues({std::string("a\0b", 3), "c"}), std::string("a\0c\0", 4));
}

TEST(Dialog, RoutinesBuildTheRequestAndAnswerFromTheSettings) {
  // The settings are shared by the whole process, so they are saved here and put back at the end
  // for the tests that follow.
  Settings saved = runtimeState().settings;
  runtimeState().settings.dialogMode = DialogMode::Callback;
  DialogRequest seen;
  // The callback keeps a copy of the request so that it can be checked after the dialog is
  // deleted.
  runtimeState().settings.dialogCallback = [&](const DialogRequest& r) {
    seen = r;
    return std::optional<std::vector<std::string>>({"h", "1", "d", "u", "p"});
  };
  using namespace routines;
  Object dialog = ZOLTDBConnectionDialogCreate();
  StringRef label(std::string("Server:")), value(std::string("localhost"));
  ZOLTDBConnectionDialogAddField(dialog, label.get(), value.get(), 0);
  StringRef secret(std::string("Password:"));
  // A null default arrives in the request as no default, which is different from an empty one; the
  // final 1 marks the field as masked.
  ZOLTDBConnectionDialogAddField(dialog, secret.get(), nullptr, 1);
  StringRef title(std::string("Select PostgreSQL"));
  StringRef result(ZOLTDBConnectionDialogShow(dialog, title.get()));
  ZOLTDBConnectionDialogDelete(dialog);
  // The callback offers five values, but the dialog has two fields, so just "h" and "1" come back.
  // The literal is split because "\01" would be a single octal escape.
  EXPECT_EQ(stringBytes(result.get()), std::string("h\0" "1\0", 4));
  EXPECT_EQ(seen.title, "Select PostgreSQL");
  ASSERT_EQ(seen.fields.size(), 2u);
  EXPECT_EQ(seen.fields[0].defaultValue, std::optional<std::string>("localhost"));
  EXPECT_TRUE(seen.fields[1].masked);
  EXPECT_FALSE(seen.fields[1].defaultValue.has_value());

  // Cancelling gives an empty result, not none.
  runtimeState().settings.dialogCallback = [](const DialogRequest&) {
    return std::optional<std::vector<std::string>>();
  };
  Object second = ZOLTDBConnectionDialogCreate();
  StringRef cancelled(ZOLTDBConnectionDialogShow(second, title.get()));
  ZOLTDBConnectionDialogDelete(second);
  // The caller can tell a cancelled dialog by its zero length and does not have to deal with a
  // null string.
  ASSERT_NE(cancelled.get(), nullptr);
  EXPECT_EQ(stringLength(cancelled.get()), 0);
  runtimeState().settings = saved;
}

}  // namespace
}  // namespace pghost
