// What the embedded connection stores stays right across failed batches and schema changes
// made elsewhere: a batch it cannot run changes nothing, and a connection that met a table
// before another connection changed it translates against the table as it is now.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "db/sqlite/sqlite_connection.hpp"
#include "db/sqlite/sqlite_test_support.hpp"
#include "testing/errors.hpp"

namespace quillon::db::sqlite {
namespace {

using quillon::testing::CaughtError;
using testing::Scalar;
using testing::TempDatabase;

// The text SQLite holds in the first row's column, read past the translator.
std::string StoredText(const TempDatabase& db, const std::string& sql) {
  sqlite3* raw = nullptr;
  sqlite3_open(db.Path().c_str(), &raw);
  sqlite3_stmt* st = nullptr;
  std::string text = "<no row>";
  if (sqlite3_prepare_v2(raw, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
    const unsigned char* t = sqlite3_column_text(st, 0);
    text = t ? reinterpret_cast<const char*>(t) : "<null>";
  }
  sqlite3_finalize(st);
  sqlite3_close(raw);
  return text;
}

TEST(SqliteConsistency, BatchThatCannotRunChangesNothing) {
  TempDatabase db;
  SqliteConnection c(db.ConnectionString());
  c.Execute("CREATE TABLE t (n int)");
  struct Case {
    const char* sql;
    int number;  // 0: any error
  } cases[] = {
      {"INSERT INTO t (n) VALUES (1); WHILE 1 = 0 SELECT 1", err::kNotSupported},
      // Both branches of an IF are translated and prepared, the one not taken too.
      {"INSERT INTO t (n) VALUES (1)\r\nIF 1 = 0 SELECT TOP 5 PERCENT n FROM t", err::kNotSupported},
      {"INSERT INTO t (n) VALUES (1)\r\nIF 1 = 0 SELECT n FROM no_such_table", 0},
      {"DECLARE @n int = 1\r\nINSERT INTO t (n) VALUES (@n)\r\nSELECT @m", err::kDatabase},
      {"INSERT INTO t (n) VALUES (1)\r\nINSERT INTO t (n) VALUES (2)\r\nSELECT TOP 5 PERCENT n FROM t",
       err::kNotSupported},
      // Refused by SQLite when prepared, still before anything ran.
      {"INSERT INTO t (n) VALUES (1); SELECT n FROM no_such_table", 0},
      {"INSERT INTO t (n) VALUES (1); UPDATE t SET no_such_column = 2", 0},
  };
  for (const Case& k : cases) {
    // Twice: the second run meets the batch as the connection keeps it.
    for (int run = 0; run < 2; ++run) {
      const Error e = CaughtError([&] { c.Execute(k.sql); });
      if (k.number) {
        EXPECT_EQ(e.number(), k.number) << k.sql << ": " << e.description();
      }
      EXPECT_EQ(Scalar(c, "SELECT count(*) FROM t"), Variant(int32_t{0})) << k.sql;
    }
  }
}

TEST(SqliteConsistency, StatementsAfterDdlInABatchSeeWhatItCreated) {
  TempDatabase db;
  SqliteConnection c(db.ConnectionString());
  c.Execute("CREATE TABLE u (n int, d datetime)\r\nINSERT INTO u (n, d) VALUES (1, '12/03/1980')");
  EXPECT_EQ(StoredText(db, "SELECT d FROM u"), "1980-03-12 00:00:00.000");
  // A column added in the same batch as the row that fills it.
  c.Execute("ALTER TABLE u ADD e datetime; UPDATE u SET e = '13-Mar-1980'");
  EXPECT_EQ(StoredText(db, "SELECT e FROM u"), "1980-03-13 00:00:00.000");
}

TEST(SqliteConsistency, SchemaChangedByAnotherConnectionIsFollowed) {
  TempDatabase db;
  SqliteConnection a(db.ConnectionString());
  SqliteConnection b(db.ConnectionString());

  // A column added elsewhere to a table this connection already met.
  a.Execute("CREATE TABLE t (n int)");
  a.Execute("INSERT INTO t (n) VALUES (1)");
  b.Execute("ALTER TABLE t ADD d datetime");
  a.Execute("INSERT INTO t (n, d) VALUES (2, '12/03/1980')");
  EXPECT_EQ(StoredText(db, "SELECT d FROM t WHERE n = 2"), "1980-03-12 00:00:00.000");
  EXPECT_EQ(Scalar(a, "SELECT count(*) FROM t WHERE d BETWEEN '1980-01-01' AND '1980-12-31'"), Variant(int32_t{1}));

  // The same statement text before and after a text column became a datetime one: the
  // translation kept for that text is not reused.
  const char* insert = "INSERT INTO v (d) VALUES ('12/03/1980')";
  a.Execute("CREATE TABLE v (d varchar(20))");
  a.Execute(insert);
  EXPECT_EQ(StoredText(db, "SELECT d FROM v"), "12/03/1980");
  b.Execute("DROP TABLE v; CREATE TABLE v (d datetime)");
  a.Execute(insert);
  EXPECT_EQ(StoredText(db, "SELECT d FROM v"), "1980-03-12 00:00:00.000");
}

// A query of a new text runs in the read transaction that looked at the schema version: it
// reads the table as another connection left it, and nothing stays open once its result has
// been read (a static cursor) or closed, so writes through either connection go on as before.
TEST(SqliteConsistency, NewQueryTextsFollowSchemaChangesAndLeaveNoTransactionOpen) {
  TempDatabase db;
  SqliteConnection a(db.ConnectionString());
  SqliteConnection b(db.ConnectionString());
  const auto idle = [&] { return sqlite3_txn_state(a.Handle(), "main") == SQLITE_TXN_NONE; };
  a.Execute("CREATE TABLE w (n int, d varchar(20))");
  a.Execute("INSERT INTO w (n, d) VALUES (1, '12/03/1980')");
  auto text = a.Execute("SELECT d FROM w WHERE n = 1", Cursor::Static);
  EXPECT_TRUE(idle());
  EXPECT_EQ(text->Field(0), Variant("12/03/1980"));

  b.Execute("DROP TABLE w; CREATE TABLE w (n int, d datetime)");
  b.Execute("INSERT INTO w (n, d) VALUES (2, '12/03/1980')");
  for (const Cursor cursor : {Cursor::Static, Cursor::ForwardOnly}) {
    auto date =
        a.Execute(cursor == Cursor::Static ? "SELECT d FROM w WHERE n = 2" : "SELECT d FROM w WHERE n = 3 - 1", cursor);
    ASSERT_FALSE(date->Eof());
    EXPECT_EQ(date->Field(0).type(), VarType::Date);
    date->Close();
    EXPECT_TRUE(idle());
    b.Execute("INSERT INTO w (n, d) VALUES (4, '13/03/1980')");
  }
  a.Execute("INSERT INTO w (n, d) VALUES (5, '14/03/1980')");
  EXPECT_EQ(Scalar(b, "SELECT count(*) FROM w"), Variant(int32_t{4}));
}

}  // namespace
}  // namespace quillon::db::sqlite
