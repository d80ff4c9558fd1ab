// engineTypeList: the eleven host field types this engine supports.
#include "engine/engine_callbacks.h"
#include "engine/type_codes.h"

namespace plugin {

namespace {

const int32_t supportedCodes[] = {fieldTypeChar,   fieldTypeText,   fieldTypeSmallint,
                                  fieldTypeInteger, fieldTypeFloat,  fieldTypeDouble,
                                  fieldTypeBoolean, fieldTypeMoney,  fieldTypeDate,
                                  fieldTypeTime,    fieldTypeTimestamp};
const char supportedNames[] =
    "char,varchar,smallint,integer,float4,float8,boolean,money,date,time,timestamp";

}  // namespace

void ZOLT_CALL engineTypeList(const int32_t** codes, const char** names, int32_t* size) {
  if (codes != nullptr) *codes = supportedCodes;
  if (names != nullptr) *names = supportedNames;
  if (size != nullptr) *size = static_cast<int32_t>(sizeof supportedCodes);
}

}  // namespace plugin
