// INSERTs of literal values run as one prepared statement per shape with the literals bound:
// every column type and literal stores the same row, or fails with the same error, as the
// literal text translated as it stands; the texts that are not such INSERTs are left alone.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "db/sqlite/sqlite_connection.hpp"
#include "db/sqlite/sqlite_literal_inserts.hpp"
#include "db/sqlite/sqlite_test_support.hpp"

namespace quillon::db::sqlite {
namespace {

using testing::TempDatabase;

// What an INSERT left: the stored value as SQLite quotes it and its storage class, or the error.
std::string Outcome(Connection& c, sqlite3* db, const std::string& table, const std::string& column,
                    const std::string& sql) {
  // Leaves the row of this INSERT as the only one, so the outcome cannot include rows of an
  // earlier call.
  c.Execute("DELETE FROM " + table);
  try {
    c.Execute(sql);
  } catch (const Error& e) {
    // Number and description both go into the text, so the comparison covers the exact error and
    // not just the fact of failing.
    return "error " + std::to_string(e.number()) + ": " + e.description();
  }
  sqlite3_stmt* st = nullptr;
  // Reads through the raw handle, past the connection's own conversion of values. typeof tells the
  // text '12' from the integer 12, a difference the converted values might hide.
  const std::string q = "SELECT quote(" + column + "), typeof(" + column + ") FROM " + table;
  EXPECT_EQ(sqlite3_prepare_v2(db, q.c_str(), -1, &st, nullptr), SQLITE_OK);
  std::string out;
  // quote() and typeof() return text even for a NULL value ("NULL" and "null"), so neither pointer
  // is null for a stored row.
  while (sqlite3_step(st) == SQLITE_ROW)
    out += std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) + " " +
           reinterpret_cast<const char*>(sqlite3_column_text(st, 1)) + ";";
  sqlite3_finalize(st);
  return out;
}

// Counts the prepared statements that exist on this SQLite connection, whoever made them. A test
// should therefore compare two counts rather than rely on one.
int Statements(sqlite3* db) {
  int n = 0;
  for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s)) ++n;
  return n;
}

// Runs every pairing of column type and literal down both paths, bound and translated as text, and
// expects equal outcomes. It does not say what the outcome should be, so it holds for conversions
// that succeed and for those that fail.
TEST(LiteralInserts, StoreWhatTheLiteralTextStoresForEveryColumnType) {
  TempDatabase file;
  auto c = std::make_unique<SqliteConnection>(file.ConnectionString());
  SqliteConnection* conn = c.get();
  const std::vector<std::pair<std::string, std::string>> columns = {
      {"vc", "varchar(5)"},   {"ch", "char(3)"},       {"nv", "nvarchar(10)"}, {"tx", "text"},
      {"i", "int"},           {"si", "smallint"},      {"ti", "tinyint"},      {"b", "bit"},
      {"de", "decimal(5,2)"}, {"dw", "decimal(4,0)"},  {"mo", "money"},        {"fl", "float"},
      {"dt", "datetime"},     {"sd", "smalldatetime"}, {"bi", "bigint"},       {"ui", "uniqueidentifier"}};
  std::string ddl;
  for (const auto& [name, type] : columns) ddl += (ddl.empty() ? "" : ", ") + name + " " + type;
  // Two tables with the same columns, one per path, so the type rules are the same and only the
  // way the value arrives differs.
  for (const char* t : {"bound", "literal"}) c->Execute(std::string("CREATE TABLE ") + t + " (" + ddl + ")");

  // Many of these sit on a limit: 'abcdef' is one character too long for varchar(5), 255 and 256
  // lie on either side of the tinyint maximum, 70000 is beyond smallint, 2147483647 is the largest
  // int, and 30 February is no date.
  const std::vector<std::string> literals = {"'abc'",
                                             "'abcdef'",
                                             "'ab     '",
                                             "''",
                                             "'12'",
                                             "'1.5'",
                                             "'x''y'",
                                             "N'\xC4\xA7\xC3\xA9'",
                                             "'20240115 10:30'",
                                             "'Jan 1 2000'",
                                             "'2024-02-30'",
                                             "'not a date'",
                                             "0",
                                             "1",
                                             "5",
                                             "255",
                                             "256",
                                             "70000",
                                             "2147483647",
                                             "007",
                                             "NULL",
                                             "'6F9619FF-8B86-D011-B42D-00C04FC964FF'"};
  int compared = 0;
  for (const auto& [name, type] : columns) {
    for (const std::string& lit : literals) {
      const std::string bound = "INSERT INTO bound (" + name + ") VALUES (" + lit + ")";
      // A lone NULL leaves no value to bind, so it is not read as a literal INSERT and both
      // statements take the ordinary path.
      ASSERT_TRUE(ReadLiteralInsert(bound) || lit == "NULL") << bound;
      // A comment before it keeps the text from reading as an INSERT of literals.
      const std::string literal = "/* as written */ INSERT INTO literal (" + name + ") VALUES (" + lit + ")";
      // Confirms that the comment really keeps this text off the bound path. Otherwise the test
      // would compare that path with itself.
      ASSERT_FALSE(ReadLiteralInsert(literal));
      EXPECT_EQ(Outcome(*c, conn->Handle(), "bound", name, bound),
                Outcome(*c, conn->Handle(), "literal", name, literal))
          << type << " " << lit;
      ++compared;
    }
  }
  // 16 columns times 22 literals. The number must change with either list, and it shows that no
  // pairing was skipped.
  EXPECT_EQ(compared, 352);
}

TEST(LiteralInserts, OneStatementServesEveryRowOfAShape) {
  TempDatabase file;
  auto c = std::make_unique<SqliteConnection>(file.ConnectionString());
  SqliteConnection* conn = c.get();
  c->Execute(
      "CREATE TABLE pairs (id int IDENTITY(1,1) PRIMARY KEY, guid varchar(40), name varchar(50), value text, at "
      "datetime)");
  // Taken after CREATE TABLE, so statements kept from the setup do not count against the loop.
  const int before = Statements(conn->Handle());
  // The three texts change in every round and their lengths grow, while GETDATE() and the trailing
  // blank stay part of the one shape. The doubled quote checks that the bound text is unescaped.
  for (int i = 0; i < 40; ++i)
    c->Execute("INSERT INTO pairs (guid, name, value, at) VALUES ('{" + std::to_string(i) + "}', N'field" +
               std::to_string(i) + "', 'it''s " + std::string(static_cast<size_t>(i), 'x') + "', GETDATE()) ");
  // The limit leaves room for one statement besides the INSERT. Preparing and keeping one per row
  // would give about 40.
  EXPECT_LE(Statements(conn->Handle()) - before, 2) << "one prepared statement for the shape";
  auto r = c->Execute("SELECT COUNT(*) AS n, MAX(value) AS v, MIN(name) AS m, COUNT(at) AS a FROM pairs");
  EXPECT_EQ(r->Field("n").ToLong(), 40);
  // The values share the prefix "it's " and differ in the number of x, so the longest one sorts
  // last: the row of i = 39.
  EXPECT_EQ(r->Field("v").ToString(), "it's " + std::string(39, 'x'));
  EXPECT_EQ(r->Field("m").ToString(), "field0");
  // COUNT(at) skips NULLs, so 40 shows that GETDATE() stored a value in every row although it was
  // not bound.
  EXPECT_EQ(r->Field("a").ToLong(), 40);
  // @@IDENTITY follows the bound INSERT as it follows any other.
  c->Execute("INSERT INTO pairs (guid) VALUES ('last')");
  // The 40 rows above took the identities 1 to 40, so this one gets 41.
  EXPECT_EQ(c->Execute("SELECT @@IDENTITY AS i")->Field("i").ToLong(), 41);
}

// Pairs texts at the edge of the accepted grammar with whether they are read, then checks one
// shape and its values in detail.
TEST(LiteralInserts, OnlyInsertsOfOneRowOfLiteralsAreRead) {
  struct Case {
    const char* sql;
    bool read;
  };
  const Case cases[] = {
      {"INSERT INTO t (a, b) VALUES ('x', 1)", true},
      {"insert t values (N'x', null, getdate ( ));", true},
      {"INSERT INTO dbo.t ([a b]) VALUES ('x')", true},
      {"INSERT INTO t (a) VALUES ('x'), ('y')", false},  // more than one row
      {"INSERT INTO t (a) VALUES (-1)", false},          // an expression
      {"INSERT INTO t (a) VALUES (1.5)", false},         // a decimal literal
      {"INSERT INTO t (a) VALUES (2147483648)", false},  // a bigint literal
      {"INSERT INTO t (a) VALUES ('x' + 'y')", false},
      {"INSERT INTO t (a) VALUES (@v)", false},
      {"INSERT INTO t (a) SELECT 'x'", false},
      {"INSERT INTO t (a) VALUES ('x') SELECT 1", false},  // a batch
      {"INSERT INTO t (a) VALUES ('x'); DELETE FROM t", false},
      {"INSERT INTO t (a) VALUES ('x' -- note\n)", false},
      {"INSERT INTO t (a) VALUES ('unclosed)", false},
      {"INSERT INTO t (a) VALUES (NULL)", false},  // nothing to bind
      {"UPDATE t SET a = 'x'", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadLiteralInsert(c.sql).has_value(), c.read) << c.sql;
  auto shape = ReadLiteralInsert("INSERT INTO t (a, b, c) VALUES ('it''s', N'x', 42)");
  ASSERT_TRUE(shape);
  // The mark replaces the whole literal, quotes and N prefix included, while the text around it
  // stays as written.
  EXPECT_EQ(shape->shape, "INSERT INTO t (a, b, c) VALUES (\x01S, \x01N, \x01I)");
  ASSERT_EQ(shape->values.size(), 3u);
  // The value holds the single quote that the doubled one in the source stands for.
  EXPECT_EQ(shape->values[0].text, "it's");
  EXPECT_EQ(shape->values[2].integer, 42);
}

}  // namespace
}  // namespace quillon::db::sqlite
