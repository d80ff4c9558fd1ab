// Answering connection dialogs.
#include "host/dialog.h"

#include "console/line_input.h"
#include "host/request_cancel.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <new>

namespace pghost {

namespace {
// Longest answer line kept; the rest of a longer line is read and dropped.
constexpr size_t maxLine = 4096;

void writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// One answer line without its end; none at end of input before any byte, or
// when Ctrl-C at a prompt of the dialog cancels it.
std::optional<std::string> readAnswer(int fd) {
  return console::readLine(fd, maxLine, cancel::dialogCancelRequested);
}

#if defined(_WIN32)
// Turns console echo off for its lifetime, when the input is a console.
class EchoOff {
 public:
  explicit EchoOff(int fd) : console_(reinterpret_cast<HANDLE>(::_get_osfhandle(fd))) {
    if (console_ != INVALID_HANDLE_VALUE && ::GetConsoleMode(console_, &saved_))
      active_ = ::SetConsoleMode(console_, saved_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
  }
  ~EchoOff() {
    if (active_) ::SetConsoleMode(console_, saved_);
  }
  bool active() const { return active_; }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  HANDLE console_;
  DWORD saved_ = 0;
  bool active_ = false;
};
#else
// Turns terminal echo off for its lifetime, when the input is a terminal.
class EchoOff {
 public:
  explicit EchoOff(int fd) : fd_(fd) {
    if (::isatty(fd) && ::tcgetattr(fd, &saved_) == 0) {
      termios quiet = saved_;
      quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
      active_ = ::tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
    }
  }
  ~EchoOff() {
    if (active_) ::tcsetattr(fd_, TCSAFLUSH, &saved_);
  }
  bool active() const { return active_; }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};
#endif
}  // namespace

DialogObject* DialogObject::make() { return new (std::nothrow) DialogObject(); }

std::optional<std::vector<std::string>> answerFromList(const DialogRequest& request,
                                                       const std::vector<std::string>& answers) {
  if (answers.size() < request.fields.size()) return std::nullopt;
  return std::vector<std::string>(answers.begin(),
                                  answers.begin() + static_cast<long>(request.fields.size()));
}

std::optional<std::vector<std::string>> answerOnTerminal(const DialogRequest& request, int inputFd,
                                                         int outputFd) {
  cancel::clearDialogCancel();
  if (!request.title.empty()) writeAll(outputFd, request.title + "\n");
  std::vector<std::string> values;
  for (const DialogField& field : request.fields) {
    std::string prompt = field.label;
    if (!field.masked && field.defaultValue) prompt += " [" + *field.defaultValue + "]";
    writeAll(outputFd, prompt + " ");
    std::optional<std::string> line;
    if (field.masked) {
      EchoOff quiet(inputFd);
      line = readAnswer(inputFd);
      if (quiet.active()) writeAll(outputFd, "\n");
    } else {
      line = readAnswer(inputFd);
    }
    if (!line) {
      writeAll(outputFd, "\n");
      return std::nullopt;
    }
    if (line->empty() && field.defaultValue) line = field.defaultValue;
    values.push_back(*line);
  }
  return values;
}

bool confirmOnTerminal(const std::string& question, int inputFd, int outputFd) {
  cancel::clearDialogCancel();
  writeAll(outputFd, question + " [y/N] ");
  std::optional<std::string> line = readAnswer(inputFd);
  if (!line) writeAll(outputFd, "\n");
  return line && !line->empty() && (line->front() == 'y' || line->front() == 'Y');
}

std::string joinDialogValues(const std::vector<std::string>& values) {
  std::string result;
  for (const std::string& value : values) {
    result.append(value.c_str());  // up to the first NUL byte
    result.push_back('\0');
  }
  return result;
}

}  // namespace pghost
