// GetUserDefaultLangID: the process locale's language as a Windows language identifier.
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/win32.h"

namespace platform {

namespace {

constexpr uint16_t EnglishUnitedStates = 1033;

struct LanguageId {
  const char* name;  // "ll" or "ll_CC"
  uint16_t langId;
};

// Regional identifiers first; a language without its region gets its primary one.
const LanguageId regionalIds[] = {
    {"zh_CN", 2052},  {"zh_TW", 1028}, {"zh_HK", 3076}, {"zh_SG", 4100}, {"zh_MO", 5124},
    {"en_US", 1033},  {"en_GB", 2057}, {"en_AU", 3081}, {"en_CA", 4105}, {"en_NZ", 5129},
    {"en_IE", 6153},  {"de_DE", 1031}, {"de_CH", 2055}, {"de_AT", 3079}, {"fr_FR", 1036},
    {"fr_BE", 2060},  {"fr_CA", 3084}, {"fr_CH", 4108}, {"es_ES", 3082}, {"es_MX", 2058},
    {"es_AR", 11274}, {"pt_BR", 1046}, {"pt_PT", 2070}, {"it_IT", 1040}, {"it_CH", 2064},
    {"nl_NL", 1043},  {"nl_BE", 2067}, {"sv_SE", 1053}, {"sv_FI", 2077},
};
const LanguageId primaryIds[] = {
    {"ja", 1041}, {"zh", 2052}, {"ko", 1042}, {"en", 1033}, {"de", 1031}, {"fr", 1036},
    {"es", 3082}, {"pt", 1046}, {"it", 1040}, {"nl", 1043}, {"sv", 1053}, {"da", 1030},
    {"nb", 1044}, {"no", 1044}, {"nn", 2068}, {"fi", 1035}, {"is", 1039}, {"ru", 1049},
    {"uk", 1058}, {"be", 1059}, {"bg", 1026}, {"pl", 1045}, {"cs", 1029}, {"sk", 1051},
    {"sl", 1060}, {"hr", 1050}, {"hu", 1038}, {"ro", 1048}, {"el", 1032}, {"tr", 1055},
    {"et", 1061}, {"lv", 1062}, {"lt", 1063}, {"he", 1037}, {"ar", 1025}, {"fa", 1065},
    {"th", 1054}, {"vi", 1066}, {"id", 1057}, {"ms", 1086}, {"hi", 1081}, {"ca", 1027},
    {"eu", 1069}, {"gl", 1110},
};

// The locale name that says the user's language: the process locale when a
// program chose one, else what the environment asks for, in POSIX order.
std::string localeName() {
  const char* current = std::setlocale(LC_MESSAGES, nullptr);
  if (current != nullptr && std::strcmp(current, "C") != 0 && std::strcmp(current, "POSIX") != 0) {
    return current;
  }
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return "";
}

uint16_t lookup(const LanguageId* table, size_t count, const std::string& name) {
  for (size_t i = 0; i < count; ++i) {
    if (name == table[i].name) return table[i].langId;
  }
  return 0;
}

}  // namespace

uint16_t GetUserDefaultLangID() {
  std::string name = localeName();
  name = name.substr(0, name.find_first_of(".@"));  // drop codeset and modifier
  if (uint16_t id = lookup(regionalIds, std::size(regionalIds), name)) return id;
  if (uint16_t id = lookup(primaryIds, std::size(primaryIds), name.substr(0, name.find('_')))) {
    return id;
  }
  return EnglishUnitedStates;  // "C", "POSIX" and languages the table lacks
}

}  // namespace platform
