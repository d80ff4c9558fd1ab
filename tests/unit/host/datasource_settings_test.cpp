// Keys that ride along after a stored description's five dialog fields.
#include <gtest/gtest.h>

#include <string>

#include "host/datasource_settings.h"

namespace pghost {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;
// Built by count, because a "\0" literal taken as a C string is empty and would append nothing.
const std::string z(1, '\0');
// The fifth field ends with its own NUL too, so a key appended straight after it starts a new
// entry.
const std::string fields = "db.example" + z + "5432" + z + "shop" + z + "ann" + z + "secret" + z;

TEST(DataSourceSettings, KeysAfterTheFiveFields) {
  struct Case {
    const char* what;
    std::string description;
    Pairs keys;
  };
  // In application_name=a=b the first = splits name from value, leaving a=b. The case with bogus,
  // password and an empty name ends in sslsni=1, which must still be found, so a rejected entry is
  // skipped and the scan goes on.
  const Case cases[] = {
      {"the dialog's fields alone", fields, {}},
      {"two keys", fields + "sslmode=verify-full" + z + "application_name=a=b" + z,
       {{"sslmode", "verify-full"}, {"application_name", "a=b"}}},
      {"the opener's padding is no key", fields + std::string(8, '\0'), {}},
      {"unknown keys and the dialog's own are not taken",
       fields + "bogus=1" + z + "password=x" + z + "=y" + z + "sslsni=1" + z, {{"sslsni", "1"}}},
      {"fewer than five fields", "h" + z + "5432" + z + "sslmode=require" + z, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(descriptionKeys(c.description), c.keys) << c.what;
}

TEST(DataSourceSettings, WritingKeepsTheFieldsAndReplacesTheKeys) {
  // The stored sslmode=disable must be gone afterwards, not merged.
  const std::string once = withDescriptionKeys(fields + "sslmode=disable" + z, {{"sslmode", "verify-full"}});
  EXPECT_EQ(once, fields + "sslmode=verify-full" + z);
  EXPECT_EQ(withDescriptionKeys(once, {}), fields) << "no keys: the fields alone";
  // A short description gets its missing fields, empty, so the opener reads them as such.
  EXPECT_EQ(withDescriptionKeys("h" + z + "5432", {{"sslmode", "require"}}),
            "h" + z + "5432" + z + z + z + z + "sslmode=require" + z);
}

}  // namespace
}  // namespace pghost
