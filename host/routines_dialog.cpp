// Host routines of the connection dialog.
#include "host/dialog.h"
#include "host/abi_string.h"
#include "host/routines.h"
#include "host/runtime_state.h"

namespace pghost {
namespace routines {

// Carries a connection dialog from creation to deletion. Fields gather in the dialog object's
// request, in the order they are added; showing it passes that request to the answer source chosen
// in the settings and joins the values into one host string.
Object PGHOST_CALL ZOLTDBConnectionDialogCreate() { return DialogObject::make(); }

void PGHOST_CALL ZOLTDBConnectionDialogAddField(Object dialog, HostString* label,
                                                HostString* defaultValue, uint8_t masked) {
  DialogObject* d = liveAs<DialogObject>(dialog);
  if (d == nullptr) return;
  DialogField field;
  field.label = stringBytes(label);
  // Without a default from the plugin, the field keeps the one DialogField starts with.
  if (defaultValue != nullptr) field.defaultValue = stringBytes(defaultValue);
  field.masked = masked != 0;
  d->request.fields.push_back(field);
}

namespace {
// The values entered for `request`, in field order; false when the user cancelled.
bool answerDialog(const DialogRequest& request, std::vector<std::string>* values) {
  const Settings& settings = runtimeState().settings;
  // Stays empty when the chosen source gives no answer, and also in Callback mode with no callback
  // set; both count as a cancel.
  std::optional<std::vector<std::string>> answer;
  if (settings.dialogMode == DialogMode::Answers)
    answer = answerFromList(request, settings.dialogAnswers);
  else if (settings.dialogMode == DialogMode::Callback && settings.dialogCallback)
    answer = settings.dialogCallback(request);
  else if (settings.dialogMode == DialogMode::Terminal)
    answer = answerOnTerminal(request, settings.terminalInput, settings.terminalOutput);
  if (!answer.has_value()) return false;
  // The swap comes before the size check, so after a false return the values may be a partial
  // answer and must not be used.
  values->swap(*answer);
  // An answer for fewer fields than were asked cancels, as a short list does.
  if (values->size() < request.fields.size()) return false;
  // Can only shrink the list: for three fields, five values are cut to the first three, while two
  // have already returned false.
  values->resize(request.fields.size());
  return true;
}
}  // namespace

HostString* PGHOST_CALL ZOLTDBConnectionDialogShow(Object dialog, HostString* title) {
  DialogObject* d = liveAs<DialogObject>(dialog);
  if (d == nullptr) return nullptr;
  d->request.title = stringBytes(title);
  std::vector<std::string> values;
  // A cancel asks for a string of length zero, while a dialog that is not live gives null.
  if (!answerDialog(d->request, &values)) return buildString(nullptr, 0);
  return buildString(joinDialogValues(values));
}

void PGHOST_CALL ZOLTDBConnectionDialogDelete(Object dialog) {
  if (DialogObject* d = liveAs<DialogObject>(dialog)) d->release();
}

}  // namespace routines
}  // namespace pghost
