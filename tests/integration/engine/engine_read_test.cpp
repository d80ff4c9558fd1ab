// Reading through the plugin against the real server: every mapped type, the
// table list, field schema and index list, names with quotes, server errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/integration/engine/engine_test_support.h"

using namespace enginetest;

namespace {

// Checks what the plugin reads, both table rows and the lists it draws from the catalogs, against
// a direct read of the same data or against fixed expectations. The column list below feeds the
// create, the select and the expected codes alike, so its order also fixes the order of the
// inserted values. Each case first makes its own tables through the fixture, then asks the
// plugin's db, and walks the record set once from front to back. The later cases pass in names
// with quotes and a statement that fails.
struct TypedColumn {
  const char* name;
  const char* type;
  int32_t code;   // host field type code the column must report
};

// One column per mapped type, and a few that map to 255.
const TypedColumn typedColumns[] = {
    {"s", "int2", 2},          {"i", "int4", 3},           {"b", "int8", 3},
    {"o", "oid", 3},           {"ch", "\"char\"", 4},      {"nm", "name", 4},
    {"bp", "char(8)", 4},      {"t", "text", 5},           {"vc", "varchar(20)", 5},
    {"f4", "float4", 6},       {"f8", "float8", 7},        {"d", "date", 8},
    {"tm", "time", 9},         {"ttz", "timetz", 9},       {"tsz", "timestamptz", 10},
    {"m", "money", 11},        {"bo", "bool", 12},         {"nu", "numeric(12,3)", 13},
    {"by", "bytea", 14},       {"ts", "timestamp", 255},   {"arr", "int4[]", 255},
    {"iv", "interval", 255},
};

// Gives "s int2, i int4, ..." for the create, or "s, i, ..." for the select, so both follow one
// order.
std::string columnList(bool withTypes) {
  std::string list;
  for (const TypedColumn& c : typedColumns) {
    if (!list.empty()) list += ", ";
    list += c.name;
    if (withTypes) list += std::string(" ") + c.type;
  }
  return list;
}

// Reads from the current position and leaves the record set at its end, so its other columns can't
// be read afterwards.
std::vector<std::string> firstColumn(pghost::RecordSet& rs) {
  std::vector<std::string> values;
  while (rs.next()) values.push_back(rs.value(0).toString());
  return values;
}

bool contains(const std::vector<std::string>& v, const std::string& x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

TEST_F(EngineServerTest, EveryMappedTypeReadsBackAsLibpqReadsIt) {
  // k is not in the typed list: it only numbers the rows, to sort them and to allow a row with
  // nothing else in it.
  createTable("engit_types", "k int4, " + columnList(true));
  // 4294967301 is 2^32 + 5, too large for int4, though int8 reports the same code 3. The bytea
  // text reaches the server as E'a\\000b\\\\c' and ends up as five bytes: a, zero, b, one
  // backslash, c.
  direct("insert into engit_types values (1, -12, 123456, 4294967301, 42, 'x', 'some_name', 'abc',"
         " 'it''s text', 'vc', 1.5, -2.25, '2004-05-12', '16:26:16', '16:26:16+02',"
         " '2004-05-12 16:26:16+02', 12.34, true, 123.456, E'a\\\\000b\\\\\\\\c', "
         " '2004-05-12 16:26:16', '{1,2}', '1 day')");
  // Values at the edges: the largest int2, the smallest int4, an oid above the signed 32-bit
  // range, and an empty text, bytea and array, which must stay distinct from NULL.
  direct("insert into engit_types values (2, 32767, -2147483648, -9000000000, 4000000000, 'Z',"
         " 'n', 'padded', '', 'x', -0.5, 1e300, '1999-12-31', '23:59:59.75', '00:00:00-05',"
         " '1999-12-31 23:59:59.5+00', -1, false, -0.001, '', '1999-12-31 23:59:59.5',"
         " '{}', '-3 hours')");
  // Leaves each typed column NULL.
  direct("insert into engit_types (k) values (3)");

  // The columns are named so that k stays out of the result, and the order makes both reads return
  // the rows in the same sequence.
  const std::string select = "select " + columnList(false) + " from engit_types order by k";
  std::unique_ptr<pghost::RecordSet> rs = db.select(select);
  ASSERT_NE(rs, nullptr) << db.errorMessage();
  // The same statement read directly; its rows are the yardstick for the values below.
  TextRows expected = directRows(select);
  // Guards the loops, which index typedColumns by the record set's column number.
  ASSERT_EQ(rs->columnCount(), static_cast<int32_t>(std::size(typedColumns)));
  for (int32_t c = 0; c < rs->columnCount(); ++c) {
    EXPECT_EQ(rs->columnName(c), typedColumns[c].name);
    EXPECT_EQ(rs->columnType(c), typedColumns[c].code) << typedColumns[c].type;
  }
  ASSERT_EQ(rs->rowCount(), 3);
  for (const auto& row : expected) {
    ASSERT_TRUE(rs->next());
    // The code goes along because the plugin gives typed values and libpq gives text, so how they
    // compare depends on the type.
    for (int32_t c = 0; c < rs->columnCount(); ++c)
      EXPECT_TRUE(matchesLibpq(rs->value(c), typedColumns[c].code, row[c])) << typedColumns[c].type;
  }
  EXPECT_FALSE(rs->next());
  EXPECT_EQ(db.errorCode(), 0);
}

TEST_F(EngineServerTest, TableListHoldsTheTestTablesAndNoCatalogs) {
  createTable("engit_list_a", "x int");
  createTable("engit_list_b", "x int");
  // The name must come back with its single quote, neither doubled nor cut off.
  createTable("engit_q'uote", "x int");
  std::unique_ptr<pghost::RecordSet> rs = db.tableList();
  ASSERT_NE(rs, nullptr) << db.errorMessage();
  EXPECT_EQ(rs->columnCount(), 1);
  std::vector<std::string> tables = firstColumn(*rs);
  EXPECT_TRUE(contains(tables, "engit_list_a"));
  EXPECT_TRUE(contains(tables, "engit_list_b"));
  EXPECT_TRUE(contains(tables, "engit_q'uote"));
  // rfind with position 0 matches only at the start: "pg_class" would give 0 and fail, while
  // "engit_list_a" gives npos.
  for (const std::string& t : tables) EXPECT_NE(t.rfind("pg_", 0), 0u) << t;
}

TEST_F(EngineServerTest, FieldSchemaOfTheFourColumnTable) {
  createTable("engit_four", "id int4 not null, title varchar(40), code char(8), flag bool");
  // The table was created as engit_four, so the lookup must not depend on the case of the name
  // given.
  std::unique_ptr<pghost::RecordSet> rs = db.fieldSchema("ENGIT_Four");
  ASSERT_NE(rs, nullptr) << db.errorMessage();
  ASSERT_EQ(rs->columnCount(), 5);
  const char* names[] = {"ColumnName", "FieldType", "IsPrimary", "NotNull", "Length"};
  for (int32_t c = 0; c < 5; ++c) EXPECT_EQ(rs->columnName(c), names[c]);

  // The kind of the length is checked as well as its number, because the Length column does not
  // hold the same kind in each row.
  struct Expected {
    int32_t fieldType;
    bool notNull;
    int32_t length;
    pghost::Value::Kind lengthKind;
  };
  // Length is the storage size for int4 (4) and bool (1). The varchar(40) gives -1, not 40, while
  // the char(8) gives its declared 8, and as an Integer.
  std::map<std::string, Expected> want = {
      {"id", {3, true, 4, pghost::Value::Kind::Smallint}},
      {"title", {5, false, -1, pghost::Value::Kind::Smallint}},
      {"code", {4, false, 8, pghost::Value::Kind::Integer}},
      {"flag", {12, false, 1, pghost::Value::Kind::Smallint}}};
  std::set<std::string> seen;
  while (rs->next()) {
    std::string name = rs->value(0).toString();
    // Has to come before want[name], which would quietly add an empty entry for an unknown column.
    ASSERT_EQ(want.count(name), 1u) << name;
    const Expected& e = want[name];
    seen.insert(name);
    EXPECT_EQ(rs->value(1).integer(), e.fieldType) << name;
    // The table has no primary key, so the flag is false even for the "not null" column.
    EXPECT_EQ(rs->value(2).boolean(), false) << name;
    EXPECT_EQ(rs->value(3).boolean(), e.notNull) << name;
    pghost::Value length = rs->value(4);
    EXPECT_EQ(length.kind(), e.lengthKind) << name;
    // Reads the length by its kind. -99 matches none of the expected lengths, so a missing value
    // fails the check.
    int32_t n = length.kind() == pghost::Value::Kind::Smallint ? *length.smallint()
                                                                : length.integer().value_or(-99);
    EXPECT_EQ(n, e.length) << name;
  }
  // The loop only judges rows that came; this catches a column that never did.
  EXPECT_EQ(seen.size(), 4u);
}

// IsPrimary tells the key's columns (both of a two-column key) from the
// rest, a unique but not primary column included.
TEST_F(EngineServerTest, FieldSchemaMarksThePrimaryKeysColumns) {
  // The unique column has an index of its own too, so having an index is not enough to be marked.
  createTable("engit_keyed", "region int, num int, note text unique, primary key (region, num)");
  std::unique_ptr<pghost::RecordSet> rs = db.fieldSchema("engit_keyed");
  ASSERT_NE(rs, nullptr) << db.errorMessage();
  std::map<std::string, std::optional<bool>> primary;
  while (rs->next()) primary[rs->value(0).toString()] = rs->value(2).boolean();
  // Comparing whole maps also catches a missing or extra column, and the optional keeps a NULL
  // flag apart from false.
  EXPECT_EQ(primary, (std::map<std::string, std::optional<bool>>{
                         {"region", true}, {"num", true}, {"note", false}}));
}

TEST_F(EngineServerTest, FieldSchemaGivesOtherForAnArray) {
  createTable("engit_array", "tags text[]");
  std::unique_ptr<pghost::RecordSet> rs = db.fieldSchema("engit_array");
  ASSERT_NE(rs, nullptr) << db.errorMessage();
  ASSERT_TRUE(rs->next());
  EXPECT_EQ(rs->value(1).integer(), 255);
}

TEST_F(EngineServerTest, IndexListOfATableWithAnIndex) {
  // The primary key brings an index which the server names engit_indexed_pkey, so two are expected
  // though only one is created by hand.
  createTable("engit_indexed", "a int primary key, b int");
  direct("create index engit_indexed_b on engit_indexed (b)");
  std::unique_ptr<pghost::RecordSet> rs = db.indexList("engit_indexed");
  ASSERT_NE(rs, nullptr) << db.errorMessage();
  std::vector<std::string> indexes = firstColumn(*rs);
  // Sorted here so that the check does not depend on the order in which the plugin lists them.
  std::sort(indexes.begin(), indexes.end());
  // The table's own two, and no index of another table of the same owner.
  EXPECT_EQ(indexes, (std::vector<std::string>{"engit_indexed_b", "engit_indexed_pkey"}));
  createTable("engit_unindexed", "a int");
  std::unique_ptr<pghost::RecordSet> none = db.indexList("engit_unindexed");
  // No indexes is an empty record set, not a null one, which would mean an error.
  ASSERT_NE(none, nullptr) << db.errorMessage();
  EXPECT_FALSE(none->next()) << "a table without indexes lists none";
}

TEST_F(EngineServerTest, ATableNameWithAQuoteStaysOneLiteral) {
  // The first text tried below begins with this table's name, so its opening part alone would name
  // a real table.
  createTable("engit_four_q", "id int4");
  createTable("engit_it's", "v text, w int");
  createTable("engit_canary_names", "x int");
  direct("insert into engit_canary_names values (1)");

  // The quote is part of the name: the real table's columns come back.
  std::unique_ptr<pghost::RecordSet> rs = db.fieldSchema("engit_it's");
  ASSERT_NE(rs, nullptr) << db.errorMessage();
  std::vector<std::string> columns = firstColumn(*rs);
  std::sort(columns.begin(), columns.end());
  EXPECT_EQ(columns, (std::vector<std::string>{"v", "w"}));

  // Texts that would break out of an unescaped literal match nothing and do nothing.
  const std::string hostile[] = {"engit_four_q' or 'a'='a", "x'; drop table engit_canary_names; --",
                                 "x\\'; drop table engit_canary_names; --"};
  // Left unescaped, the first text would make the condition true for any table, and the second
  // would end the literal and run the drop. The third puts a backslash before its quote, which
  // defeats plain doubling where backslashes escape.
  for (const std::string& name : hostile) {
    std::unique_ptr<pghost::RecordSet> schema = db.fieldSchema(name);
    // Such a text is simply a name that matches no table, so the call succeeds with no rows.
    ASSERT_NE(schema, nullptr) << name << ": " << db.errorMessage();
    EXPECT_FALSE(schema->next()) << name;
    std::unique_ptr<pghost::RecordSet> indexes = db.indexList(name);
    ASSERT_NE(indexes, nullptr) << name << ": " << db.errorMessage();
    EXPECT_FALSE(indexes->next()) << name;
  }
  // The row is still there, so none of the drops ran.
  EXPECT_EQ(directRows("select x from engit_canary_names"), (TextRows{{std::string("1")}}));
}

TEST_F(EngineServerTest, ServerErrorGivesCode1004AndTheServerText) {
  const std::string sql = "select * from engit_does_not_exist";
  EXPECT_EQ(db.select(sql), nullptr);
  EXPECT_EQ(db.errorCode(), 1004);
  // Runs the same statement directly to get the wording to compare with. The plugin's message is
  // read after it.
  std::string libpqText = directError(sql);
  std::string pluginText = db.errorMessage();
  while (!libpqText.empty() && libpqText.back() == '\n') libpqText.pop_back();
  while (!pluginText.empty() && pluginText.back() == '\n') pluginText.pop_back();
  // Both texts were stripped of trailing newlines above, so only the wording has to agree.
  EXPECT_EQ(pluginText, libpqText);

  // The next statement that works clears the error.
  EXPECT_TRUE(db.execute("select 1"));
  EXPECT_EQ(db.errorMessage(), "");
}

}  // namespace
