// engineTypeList: the host field types this engine offers, from the type table.
#include "engine/engine_callbacks.h"
#include "types/type_codes.h"

namespace plugin {

namespace {

#define PG_LIST_CODE(Name, code, shellName, listName) fieldType##Name,
#define PG_LIST_NAME(Name, code, shellName, listName) "," listName
const int32_t supportedCodes[] = {PG_OFFERED_FIELD_TYPES(PG_LIST_CODE)};
// "char,varchar,...": each name after a comma, and the list read from past the first.
const char commaNames[] = PG_OFFERED_FIELD_TYPES(PG_LIST_NAME);
const char* const supportedNames = commaNames + 1;
#undef PG_LIST_CODE
#undef PG_LIST_NAME

}  // namespace

void ZOLT_CALL engineTypeList(const int32_t** codes, const char** names, int32_t* size) {
  if (codes != nullptr) *codes = supportedCodes;
  if (names != nullptr) *names = supportedNames;
  if (size != nullptr) *size = static_cast<int32_t>(sizeof supportedCodes);
}

}  // namespace plugin
