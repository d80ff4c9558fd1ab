// Connection keys a stored PostgreSQL data source carries beside its dialog
// fields. The description is the dialog's five fields (server, port,
// database, user, password), each ended by a zero byte, as the plugin's
// opener reads it; the keys follow as "key=value", each ended by a zero byte,
// where the opener never looks.
#pragma once
#include <string>

#include "host/connection_keys.h"

namespace pghost {

// The keys after the fifth field; none when the description has fewer fields.
KeyList descriptionKeys(const std::string& description);

// The five fields of `description` followed by `keys` (those it had are
// dropped); a description of fewer fields gets the missing ones empty.
std::string withDescriptionKeys(const std::string& description, const KeyList& keys);

}  // namespace pghost
