// The runtime's records and the plugin's records agree field by field, and a
// host string made by the runtime reads right through the plugin's direct reads.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "types/type_codes.h"
#include "host/abi_string.h"
#include "host/pghost.h"
#include "host/plugin_abi.h"
#include "binding/error_codes.h"
#include "binding/host_routines.h"
#include "binding/host_string.h"
#include "plugin/registration.h"

namespace {

namespace abi = pghost::abi;

// Compares position and width, not type or name, so the two sides may name a field differently or
// point to their own record types. The stringized host field becomes the message, which tells
// which pair broke the build.
#define SAME_FIELD(hostType, hostField, pluginType, pluginField)                 \
  static_assert(offsetof(hostType, hostField) == offsetof(pluginType, pluginField) && \
                    sizeof(hostType::hostField) == sizeof(pluginType::pluginField),   \
                #hostType "::" #hostField)

// The field type codes of the host's API are those the plugin delivers.
#define SAME_CODE(name) \
  static_assert(static_cast<int>(pghost::name) == static_cast<int>(plugin::name), #name)
// Every row of the type table: a code added there and not to the API stops this build.
#define SAME_FIELD_TYPE(Name, code, ...) SAME_CODE(fieldType##Name);
// Each row of the table becomes one SAME_CODE check. The code column is dropped, since the
// enumerators on both sides are compared directly. The semicolon sits inside SAME_FIELD_TYPE
// because the rows are expanded with nothing written between them here.
PG_OFFERED_FIELD_TYPES(SAME_FIELD_TYPE)
PG_OTHER_FIELD_TYPES(SAME_FIELD_TYPE)
#undef SAME_FIELD_TYPE

// So are the error codes, the last one included: a code added to the plugin's
// list moves its errorCodeLast, which stops this build until the API has it.
SAME_CODE(errorCodeBackendClosed);
SAME_CODE(errorCodeTagUnreadable);
SAME_CODE(errorCodeTextUnreadable);
SAME_CODE(errorCodeUnknownProtocol);
SAME_CODE(errorCodeServerError);
SAME_CODE(errorCodeNotice);
SAME_CODE(errorCodeOutOfMemory);
SAME_CODE(errorCodeBadColumn);
SAME_CODE(errorCodeUnsafeName);
SAME_CODE(errorCodeEditRowCount);
SAME_CODE(errorCodeZeroByte);
SAME_CODE(errorCodeNotEditable);
SAME_CODE(errorCodeBadValue);
SAME_CODE(errorCodeLast);
static_assert(abi::diagnosticOutcomeUnknown == plugin::diagnosticOutcomeUnknown, "the unknown outcome's kind");
static_assert(static_cast<int32_t>(pghost::StringLiterals::backslash) == plugin::hostLiteralsBackslash &&
                  static_cast<int32_t>(pghost::StringLiterals::standard) == plugin::hostLiteralsStandard,
              "the literal meanings' codes");

// Host string: the two words the plugin reads.
static_assert(sizeof(abi::HostString) == sizeof(plugin::HostString), "host string size");
// The pairs are matched by hand: hostWord0 is the plugin's name for the reference count and
// hostWord2 its name for the capacity. They are checked too, because a change in their width could
// move the fields beside them.
SAME_FIELD(abi::HostString, refCount, plugin::HostString, hostWord0);
SAME_FIELD(abi::HostString, storage, plugin::HostString, storage);
SAME_FIELD(abi::HostString, capacity, plugin::HostString, hostWord2);
SAME_FIELD(abi::HostString, length, plugin::HostString, length);

// List nodes.
static_assert(sizeof(abi::ChangeNode) == sizeof(plugin::ChangeNode), "change node");
// A list linked on one side can be followed on the other only if next lies at the same place in
// both node types.
SAME_FIELD(abi::ChangeNode, next, plugin::ChangeNode, next);
SAME_FIELD(abi::ChangeNode, column, plugin::ChangeNode, column);
SAME_FIELD(abi::ChangeNode, value, plugin::ChangeNode, value);
static_assert(sizeof(abi::FieldNode) == sizeof(plugin::FieldNode), "field node");
SAME_FIELD(abi::FieldNode, next, plugin::FieldNode, next);
SAME_FIELD(abi::FieldNode, name, plugin::FieldNode, name);
SAME_FIELD(abi::FieldNode, value, plugin::FieldNode, value);
// The size check above works together with these offsets: a field added at the end of one node
// type would leave each offset alone but would normally change the size.
SAME_FIELD(abi::FieldNode, typeCode, plugin::FieldNode, typeCode);

// Registration records.
static_assert(sizeof(abi::PropertyDefinition) == sizeof(plugin::PropertyDefinition), "property");
// Property definitions are used as an array, with propertyCount giving its length. Equal sizes
// therefore matter as much as equal offsets: with a different size, element 0 would still read
// right and element 1 would start at the wrong byte.
SAME_FIELD(abi::PropertyDefinition, name, plugin::PropertyDefinition, name);
SAME_FIELD(abi::PropertyDefinition, type, plugin::PropertyDefinition, type);
SAME_FIELD(abi::PropertyDefinition, getter, plugin::PropertyDefinition, getter);
SAME_FIELD(abi::PropertyDefinition, setter, plugin::PropertyDefinition, setter);

// Methods form an array as well, so the same rule on size holds for them.
static_assert(sizeof(abi::MethodDefinition) == sizeof(plugin::MethodDefinition), "method");
SAME_FIELD(abi::MethodDefinition, function, plugin::MethodDefinition, function);
SAME_FIELD(abi::MethodDefinition, declaration, plugin::MethodDefinition, declaration);

static_assert(sizeof(abi::ClassDefinition) == sizeof(plugin::ClassDefinition), "class");
SAME_FIELD(abi::ClassDefinition, version, plugin::ClassDefinition, version);
SAME_FIELD(abi::ClassDefinition, className, plugin::ClassDefinition, className);
SAME_FIELD(abi::ClassDefinition, superclassName, plugin::ClassDefinition, superclassName);
SAME_FIELD(abi::ClassDefinition, instanceDataSize, plugin::ClassDefinition, instanceDataSize);
// The runtime writes this field during registration, so a mismatch here would do more than misread
// a value: it would overwrite some other part of the class record.
SAME_FIELD(abi::ClassDefinition, instanceDataOffset, plugin::ClassDefinition, instanceDataOffset);
SAME_FIELD(abi::ClassDefinition, constructor, plugin::ClassDefinition, constructor);
SAME_FIELD(abi::ClassDefinition, properties, plugin::ClassDefinition, properties);
// Each count belongs to the pointer before it. They are checked separately, since a narrower count
// could go unnoticed behind alignment padding.
SAME_FIELD(abi::ClassDefinition, propertyCount, plugin::ClassDefinition, propertyCount);
SAME_FIELD(abi::ClassDefinition, methods, plugin::ClassDefinition, methods);
SAME_FIELD(abi::ClassDefinition, methodCount, plugin::ClassDefinition, methodCount);

static_assert(sizeof(abi::EngineDefinition) == sizeof(plugin::EngineDefinition), "engine");
SAME_FIELD(abi::EngineDefinition, version, plugin::EngineDefinition, version);
SAME_FIELD(abi::EngineDefinition, flags, plugin::EngineDefinition, flags);
// The callbacks are pointers of one width, so sizes alone would not notice two of them changing
// places. The offsets do: if one side swapped select and execute, both of their checks would fail.
// The signatures are not compared, so a changed parameter list has to be carried over to the other
// side by hand.
SAME_FIELD(abi::EngineDefinition, close, plugin::EngineDefinition, engineClose);
SAME_FIELD(abi::EngineDefinition, tableList, plugin::EngineDefinition, engineTableList);
SAME_FIELD(abi::EngineDefinition, fieldSchema, plugin::EngineDefinition, engineFieldSchema);
SAME_FIELD(abi::EngineDefinition, select, plugin::EngineDefinition, engineSelect);
SAME_FIELD(abi::EngineDefinition, execute, plugin::EngineDefinition, engineExecute);
SAME_FIELD(abi::EngineDefinition, addRecord, plugin::EngineDefinition, engineAddRecord);
SAME_FIELD(abi::EngineDefinition, indexList, plugin::EngineDefinition, engineIndexList);
SAME_FIELD(abi::EngineDefinition, errorCode, plugin::EngineDefinition, engineErrorCode);
SAME_FIELD(abi::EngineDefinition, errorText, plugin::EngineDefinition, engineErrorText);
// This offset also covers the slots before it: one slot added or removed earlier on one side only
// would shift typeList and stop the build.
SAME_FIELD(abi::EngineDefinition, typeList, plugin::EngineDefinition, engineTypeList);

static_assert(sizeof(abi::CursorDefinition) == sizeof(plugin::CursorDefinition), "cursor");

// Where pointers are 64 bits wide the records have the sizes of the 64-bit
// Linux build on every system, 64-bit Windows (LLP64: long stays 32 bits)
// among them, so a host laid out for one reads the other's records.
#if UINTPTR_MAX > 0xFFFFFFFFu
#define SAME_AS_LINUX64(T, size)                                  \
  static_assert(sizeof(abi::T) == (size) && alignof(abi::T) == 8, \
                #T " as the 64-bit Linux build lays it out")
SAME_AS_LINUX64(HostString, 24);
SAME_AS_LINUX64(ChangeNode, 24);
SAME_AS_LINUX64(FieldNode, 32);
SAME_AS_LINUX64(PropertyDefinition, 80);
SAME_AS_LINUX64(MethodDefinition, 24);
SAME_AS_LINUX64(ClassDefinition, 152);
SAME_AS_LINUX64(EngineDefinition, 216);
SAME_AS_LINUX64(CursorDefinition, 160);
#undef SAME_AS_LINUX64
#endif
SAME_FIELD(abi::CursorDefinition, version, plugin::CursorDefinition, version);
SAME_FIELD(abi::CursorDefinition, flags, plugin::CursorDefinition, flags);
SAME_FIELD(abi::CursorDefinition, close, plugin::CursorDefinition, cursorClose);
SAME_FIELD(abi::CursorDefinition, columnCount, plugin::CursorDefinition, cursorColumnCount);
SAME_FIELD(abi::CursorDefinition, columnName, plugin::CursorDefinition, cursorColumnName);
SAME_FIELD(abi::CursorDefinition, rowCount, plugin::CursorDefinition, cursorRowCount);
SAME_FIELD(abi::CursorDefinition, columnValue, plugin::CursorDefinition, cursorColumnValue);
SAME_FIELD(abi::CursorDefinition, nextRow, plugin::CursorDefinition, cursorNextRow);
SAME_FIELD(abi::CursorDefinition, updateRow, plugin::CursorDefinition, cursorUpdateRow);
SAME_FIELD(abi::CursorDefinition, columnType, plugin::CursorDefinition, cursorColumnType);

TEST(AbiLayout, RecordsAgreeByteForByte) {
  // The static checks above are the test; on this target, spell out the offsets
  // the plugin reads so a failure names the numbers.
  EXPECT_EQ(offsetof(abi::HostString, storage), offsetof(plugin::HostString, storage));
  EXPECT_EQ(offsetof(abi::HostString, length), offsetof(plugin::HostString, length));
  // With 8-byte pointers the storage pointer is aligned to 8, which leaves a gap after a 4-byte
  // count. With 4-byte pointers it follows at 4.
  EXPECT_EQ(sizeof(void*) == 4 ? 4u : 8u, offsetof(abi::HostString, storage));
  // The pointer and one 4-byte field lie between the start of storage and length: 8 + 8 + 4 = 20
  // on a 64-bit target, 4 + 4 + 4 = 12 on a 32-bit one.
  EXPECT_EQ(sizeof(void*) == 4 ? 12u : 20u, offsetof(abi::HostString, length));
  // Eight bytes and sixteen pointer slots come first, which gives 136 on a 64-bit target and 72 on
  // a 32-bit one. A new slot before typeList must change the 16.
  EXPECT_EQ(offsetof(abi::EngineDefinition, typeList), 8 + 16 * sizeof(void*));
  // Here fifteen slots come first: 128 on a 64-bit target, 68 on a 32-bit one.
  EXPECT_EQ(offsetof(abi::CursorDefinition, columnType), 8 + 15 * sizeof(void*));
}

TEST(AbiLayout, RuntimeStringsReadThroughThePluginsDirectReads) {
  // The bytes are R, three NULs, 0x03 and the four letters of tail, 9 in all. The length must be
  // given, because a string built from the bare literal would stop at the first NUL and hold just
  // R.
  const std::string bytes("R\0\0\0\x03" "tail", 9);
  pghost::HostString* s = pghost::buildString(bytes);
  // Nothing is converted: the same memory is read through the plugin's own record type, which is
  // what the static checks make possible.
  auto* seen = reinterpret_cast<plugin::HostString*>(s);
  EXPECT_EQ(plugin::stringLength(seen), 9);
  EXPECT_EQ(std::string(plugin::stringText(seen), 9), bytes);
  // Index 9 is one past the counted text, so the terminator is present but not part of the length.
  EXPECT_EQ(plugin::stringText(seen)[9], 0) << "a NUL follows the text";
  pghost::releaseString(s);
}

}  // namespace
