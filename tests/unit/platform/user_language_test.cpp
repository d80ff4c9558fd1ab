// GetUserDefaultLangID from the locale the environment asks for.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

#include "platform/win32.h"

namespace {

// Clears the locale variables for one test and puts them back afterwards.
class UserLanguage : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 3; ++i) {
      // The value is copied into a string before the variable is removed, because the pointer from
      // getenv may no longer be valid after unsetenv.
      const char* value = std::getenv(names[i]);
      saved[i] = value != nullptr ? value : "";
      // Keeps a variable that was unset apart from one set to an empty text; both are saved as "",
      // and TearDown must restore the difference.
      had[i] = value != nullptr;
      unsetenv(names[i]);
    }
    std::setlocale(LC_ALL, "C");
  }
  void TearDown() override {
    for (int i = 0; i < 3; ++i) {
      if (had[i]) setenv(names[i], saved[i].c_str(), 1);
      else unsetenv(names[i]);
    }
  }
  const char* names[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::string saved[3];
  bool had[3] = {};
};

TEST_F(UserLanguage, LocaleNamesMapToWindowsIdentifiers) {
  struct Case {
    const char* lang;
    uint16_t id;
  };
  // A Windows identifier is the sublanguage times 1024 plus the primary language: de_DE gives 1 *
  // 1024 + 7 = 1031 and de_AT 3 * 1024 + 7 = 3079. The last rows expect 1033 for the C locales, an
  // unknown name and a variable that is set but empty.
  const Case cases[] = {
      {"ja_JP.UTF-8", 1041}, {"ja", 1041},          {"zh_CN.GB2312", 2052}, {"zh_TW.Big5", 1028},
      {"zh_HK.UTF-8", 3076}, {"zh_SG", 4100},       {"zh", 2052},           {"en_US.UTF-8", 1033},
      {"en_GB", 2057},       {"de_DE@euro", 1031},  {"de_AT", 3079},        {"fr_FR", 1036},
      {"fr_CA.UTF-8", 3084}, {"es_ES", 3082},       {"pt_BR", 1046},        {"ko_KR.EUC-KR", 1042},
      {"ru_RU.KOI8-R", 1049}, {"it_CH", 2064},      {"sv_FI", 2077},        {"C", 1033},
      {"POSIX", 1033},       {"C.UTF-8", 1033},     {"xx_YY", 1033},        {"", 1033},
  };
  for (const Case& c : cases) {
    // LANG alone decides here, since SetUp removed the two variables that outrank it.
    setenv("LANG", c.lang, 1);
    EXPECT_EQ(platform::GetUserDefaultLangID(), c.id) << c.lang;
  }
}

TEST_F(UserLanguage, LcAllWinsOverLcMessagesOverLang) {
  setenv("LANG", "de_DE.UTF-8", 1);
  setenv("LC_MESSAGES", "fr_FR.UTF-8", 1);
  EXPECT_EQ(platform::GetUserDefaultLangID(), 1036);
  setenv("LC_ALL", "ja_JP.UTF-8", 1);
  EXPECT_EQ(platform::GetUserDefaultLangID(), 1041);
}

TEST_F(UserLanguage, NoLocaleAtAllIsEnglish) { EXPECT_EQ(platform::GetUserDefaultLangID(), 1033); }

}  // namespace
