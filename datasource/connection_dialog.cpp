// The "PostgreSQL Database..." data source: the dialog that collects the
// connection values and adds a data source holding them.
#include "datasource/data_source.h"

#include <cstring>
#include <string>

#include "binding/host_routines.h"
#include "binding/host_string.h"

namespace plugin {

namespace {

constexpr double lowestDialogVersion = 5.0;
constexpr const char* kindName = "postgresql";
constexpr const char* dialogTitle = "Select PostgreSQL";

struct DialogField {
  const char* label;
  const char* defaultValue;  // none where the field has no default
  uint8_t masked;
};

constexpr DialogField dialogFields[] = {
    {"Server:", "localhost", 0}, {"Port:", "5432", 0},      {"Database:", nullptr, 0},
    {"User:", nullptr, 0},       {"Password:", nullptr, 1},
};

}  // namespace

void ZOLT_CALL showConnectionDialog() {
  if (ZOLTGetJWVersion() < lowestDialogVersion) return;

  HostObject dialog = ZOLTDBConnectionDialogCreate();
  for (const DialogField& field : dialogFields) {
    HostString* label = hostText(field.label);
    HostString* defaultValue =
        field.defaultValue != nullptr ? hostText(field.defaultValue) : nullptr;
    ZOLTDBConnectionDialogAddField(dialog, label, defaultValue, field.masked);
    ZOLTUnlockString(label);
    if (defaultValue != nullptr) ZOLTUnlockString(defaultValue);
  }
  HostString* title = hostText(dialogTitle);
  HostString* result = ZOLTDBConnectionDialogShow(dialog, title);
  ZOLTUnlockString(title);
  ZOLTDBConnectionDialogDelete(dialog);

  if (stringLength(result) != 0) {
    // Every read stays within the result: an answer of fewer than five fields,
    // its last one without a NUL, gives empty fields past its end.
    const char* text = stringText(result);
    const int32_t length = stringLength(result);
    int32_t position = 0;
    const char* field = nullptr;
    int32_t fieldLength = 0;
    for (int i = 0; i < 3; ++i)
      nextField(text, length, &position, &field, &fieldLength);  // host, port, database
    const std::string name(field, static_cast<size_t>(fieldLength));
    DesignAddDataSource(name.c_str(), kindName, text, length);
  }
  if (result != nullptr) ZOLTUnlockString(result);
}

}  // namespace plugin
