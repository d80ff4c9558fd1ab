// Connection dialog objects and the ways of answering them: scripted answers,
// a callback of the host program, or a terminal.
#pragma once
#include <optional>
#include <string>
#include <vector>
#include "host/runtime_object.h"
#include "host/pghost.h"

namespace pghost {

class DialogObject : public RuntimeObject {
 public:
  static constexpr Kind objectKind = Kind::Dialog;
  static DialogObject* make();
  DialogRequest request;

 private:
  DialogObject() : RuntimeObject(Kind::Dialog) {}
};

// Scripted answers taken as they are, one per field; none (cancel) when the
// list is shorter than the fields.
std::optional<std::vector<std::string>> answerFromList(const DialogRequest& request,
                                                       const std::vector<std::string>& answers);

// Asks on a terminal: the title, then each label with its default in
// brackets; an empty line takes the default. A masked field shows no default
// and is read without echo when the input is a terminal. End of input cancels.
std::optional<std::vector<std::string>> answerOnTerminal(const DialogRequest& request, int inputFd,
                                                         int outputFd);

// Asks a yes-or-no question on a terminal; true only for an answer that
// starts with y or Y. End of input or Ctrl-C answers no.
bool confirmOnTerminal(const std::string& question, int inputFd, int outputFd);

// The dialog's result bytes: every value followed by a NUL byte. A value is
// cut at its first NUL byte, which would otherwise end its field early.
std::string joinDialogValues(const std::vector<std::string>& values);

}  // namespace pghost
