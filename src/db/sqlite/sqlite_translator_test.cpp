// The embedded translator's batch splitting, the DDL that the library's own scripts do not
// run (ALTER TABLE ... ADD, DROP INDEX), how a table is stored so that other SQLite hosts can
// use it (defaults, type(max)), and information_schema, against a real database.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <ctime>
#include <string>
#include <vector>

#include "db/sqlite/sqlite_test_support.hpp"
#include "db/sqlite/sqlite_translator.hpp"
#include "core/regional.hpp"
#include "testing/scoped_environment.hpp"

namespace quillon::db::sqlite {
namespace {

using testing::Rows;
using testing::Scalar;

// Each statement of a batch as its tokens' texts joined by single blanks.
std::vector<std::string> Statements(std::string_view batch) {
  std::vector<std::string> out;
  for (const auto& toks : SplitBatch(batch)) {
    std::string s;
    for (const Token& t : toks) s += (s.empty() ? "" : " ") + t.text;
    out.push_back(s);
  }
  return out;
}

TEST(SplitBatch, CutsWhereSqlServerStartsANewStatement) {
  struct Case {
    const char* batch;
    std::vector<std::string> statements;
  } cases[] = {
      {"SELECT 1; SELECT ';' -- ; GO\n", {"SELECT 1", "SELECT ';'"}},
      {"SELECT 1\r\nGO\r\nSELECT 2\nGO 3\nSELECT go FROM t", {"SELECT 1", "SELECT 2", "SELECT go FROM t"}},
      {"SELECT 1 SELECT 2", {"SELECT 1", "SELECT 2"}},
      // Keywords that continue the statement they follow.
      {"INSERT INTO t (a) SELECT a FROM u", {"INSERT INTO t ( a ) SELECT a FROM u"}},
      {"INSERT INTO t VALUES (1) SELECT 2", {"INSERT INTO t VALUES ( 1 )", "SELECT 2"}},
      {"UPDATE t SET a = 1 SELECT 2", {"UPDATE t SET a = 1", "SELECT 2"}},
      {"SELECT a FROM t WITH (NOLOCK) UNION ALL SELECT 2", {"SELECT a FROM t WITH ( NOLOCK ) UNION ALL SELECT 2"}},
      {"WITH c AS (SELECT 1 AS x) SELECT x FROM c", {"WITH c AS ( SELECT 1 AS x ) SELECT x FROM c"}},
      {"ALTER TABLE t ADD CONSTRAINT f FOREIGN KEY (b) REFERENCES u (a) ON DELETE SET NULL ON UPDATE CASCADE "
       "DELETE FROM t",
       {"ALTER TABLE t ADD CONSTRAINT f FOREIGN KEY ( b ) REFERENCES u ( a ) ON DELETE SET NULL ON UPDATE CASCADE",
        "DELETE FROM t"}},
      {"BEGIN TRANSACTION DELETE FROM t COMMIT", {"BEGIN TRANSACTION", "DELETE FROM t", "COMMIT"}},
      {"ALTER TABLE t ADD a int ALTER TABLE t DROP COLUMN b",
       {"ALTER TABLE t ADD a int", "ALTER TABLE t DROP COLUMN b"}},
      {"SELECT TOP 1 WITH TIES a FROM t ORDER BY a", {"SELECT TOP 1 WITH TIES a FROM t ORDER BY a"}},
      {"CREATE PROCEDURE p AS SELECT 1 SELECT 2", {"CREATE PROCEDURE p AS SELECT 1 SELECT 2"}},
      // ELSE and END of blocks stand alone; those of CASE, and a routine's body, do not.
      {"IF @a = 1 SELECT CASE WHEN b = 1 THEN 2 ELSE 3 END ELSE BEGIN SET @a = 2 END END",
       {"IF @a = 1", "SELECT CASE WHEN b = 1 THEN 2 ELSE 3 END", "ELSE", "BEGIN", "SET @a = 2", "END", "END"}},
      {"CREATE PROCEDURE p AS BEGIN IF 1 = 1 SELECT 1 ELSE SELECT 2 END",
       {"CREATE PROCEDURE p AS BEGIN IF 1 = 1 SELECT 1 ELSE SELECT 2 END"}},
      {"IF 1 = 1 RAISERROR('x', 16, 1)", {"IF 1 = 1", "RAISERROR ( 'x' , 16 , 1 )"}},
      {"  \n-- nothing\nGO\n;", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Statements(c.batch), c.statements) << c.batch;
}

TEST(Translator, AlterTableAddAndDropIndexRun) {
  testing::TempDatabase db;
  auto c = Open(db.ConnectionString());
  c->Execute("CREATE TABLE t (a int IDENTITY(1,1) PRIMARY KEY, b int)");
  c->Execute("INSERT INTO t (b) VALUES (1)");

  // An added text column compares without letter case, as the table's own text columns do.
  c->Execute("ALTER TABLE t ADD nick varchar(20) NULL");
  c->Execute("ALTER TABLE [t] ADD [long name] nvarchar(100)");
  c->Execute("ALTER TABLE t ADD n int");
  c->Execute("UPDATE t SET nick = 'Abc', [long name] = 'Def', n = 4");
  EXPECT_EQ(Scalar(*c, "SELECT count(*) FROM t WHERE nick = 'ABC' AND [long name] = 'dEF'"), Variant(int32_t{1}));
  EXPECT_EQ(Scalar(*c, "SELECT n + 1 FROM t"), Variant(int32_t{5}));

  // Both forms of DROP INDEX remove it: creating it again succeeds.
  for (const char* drop : {"DROP INDEX t.ix_b", "DROP INDEX ix_b ON dbo.t"}) {
    c->Execute("CREATE INDEX ix_b ON t (b)");
    c->Execute(drop);
    EXPECT_EQ(Scalar(*c, "SELECT count(*) FROM sqlite_schema WHERE name = 'ix_b'"), Variant(int32_t{0})) << drop;
  }
}

// Every form of a getdate() default is stored as SQLite's own local time now, in the canonical
// form, so a row added by any SQLite host gets it; information_schema reports (getdate()). A
// database stored with the engine's older default, sqlserver_getdate(), works the same.
TEST(Translator, ClockDefaultsAreLocalTimeInTheCanonicalForm) {
  // A zone five hours from UTC, so that local time and UTC differ.
  quillon::testing::ScopedEnvironment zone("TZ", "QST-5", tzset);
  testing::TempDatabase db;
  const char* forms[] = {"DEFAULT getdate()",     "DEFAULT GetDate()",         "DEFAULT (getdate())",
                         "DEFAULT ((getdate()))", "DEFAULT CURRENT_TIMESTAMP", "CONSTRAINT df_t DEFAULT getdate()"};
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(db.Path().c_str(), &raw), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(raw, "CREATE TABLE old (n int, at datetime DEFAULT (sqlserver_getdate()))", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
  }
  auto c = Open(db.ConnectionString());
  std::vector<std::string> tables{"old"};
  for (const char* form : forms) {
    tables.push_back("t" + std::to_string(tables.size()));
    c->Execute("CREATE TABLE " + tables.back() + " (n int, at datetime NOT NULL " + form + ")");
  }
  const Date before = regional::Now();
  for (const std::string& t : tables) c->Execute("INSERT INTO " + t + " (n) VALUES (1)");
  const Date after{regional::Now().serial + 1.0 / 86400};
  for (size_t i = 0; i < tables.size(); ++i) {
    const std::string& t = tables[i];
    SCOPED_TRACE(i ? forms[i - 1] : "sqlserver_getdate()");
    const Variant at = Scalar(*c, "SELECT at FROM " + t);
    ASSERT_EQ(at.type(), VarType::Date);
    EXPECT_GE(at.ToDate().serial, before.serial);
    EXPECT_LT(at.ToDate().serial, after.serial);
    EXPECT_EQ(Scalar(*c, "SELECT count(*) FROM " + t +
                             " WHERE at LIKE '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] "
                             "[0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9]'"),
              Variant(int32_t{1}));
    EXPECT_EQ(Scalar(*c, "SELECT column_default FROM information_schema.columns WHERE table_name = '" + t +
                             "' AND column_name = 'at'"),
              Variant("(getdate())"));
    if (i) {
      EXPECT_EQ(Scalar(*c, "SELECT count(*) FROM sqlite_schema WHERE name = '" + t + "' AND sql LIKE '%sqlserver_%'"),
                Variant(int32_t{0}))
          << "the stored table calls an engine function";
    }
  }
}

// information_schema.columns reports defaults and lengths as SQL Server does, a (max) type
// (created or added) as -1; information_schema.tables lists tables and views.
TEST(Translator, InformationSchemaAsSqlServerReportsIt) {
  testing::TempDatabase db;
  auto c = Open(db.ConnectionString());
  c->Execute(
      "CREATE TABLE Notes (id int IDENTITY(1,1) PRIMARY KEY, body varchar(max), wide NVARCHAR(MAX) NULL, "
      "code char(3) DEFAULT 'abc', n int DEFAULT 0, m int DEFAULT (-1), f float DEFAULT 1.5, s varchar(5) DEFAULT "
      "NULL)");
  c->Execute("ALTER TABLE Notes ADD later varchar(max) NULL");
  c->Execute("CREATE VIEW note_bodies AS SELECT body FROM Notes");
  c->Execute("INSERT INTO Notes (body, wide, later) VALUES ('Some Text', 'More', 'Later')");
  EXPECT_EQ(Scalar(*c, "SELECT count(*) FROM Notes WHERE body = 'SOME TEXT' AND wide = 'more' AND later = 'LATER'"),
            Variant(int32_t{1}))
      << "a (max) text column compares without regard to letter case";

  const auto columns = Rows(*c,
                            "SELECT column_name, data_type, character_maximum_length, column_default FROM "
                            "information_schema.columns WHERE table_name = 'NOTES' ORDER BY ordinal_position");
  const std::vector<std::vector<Variant>> expected = {
      {Variant("id"), Variant("int"), Variant::Null(), Variant::Null()},
      {Variant("body"), Variant("varchar"), Variant(int32_t{-1}), Variant::Null()},
      {Variant("wide"), Variant("nvarchar"), Variant(int32_t{-1}), Variant::Null()},
      {Variant("code"), Variant("char"), Variant(int32_t{3}), Variant("('abc')")},
      {Variant("n"), Variant("int"), Variant::Null(), Variant("((0))")},
      {Variant("m"), Variant("int"), Variant::Null(), Variant("((-1))")},
      {Variant("f"), Variant("float"), Variant::Null(), Variant("((1.5))")},
      {Variant("s"), Variant("varchar"), Variant(int32_t{5}), Variant("(NULL)")},
      {Variant("later"), Variant("varchar"), Variant(int32_t{-1}), Variant::Null()},
  };
  EXPECT_EQ(columns, expected);

  const auto tables = Rows(*c,
                           "SELECT table_schema, table_name, table_type FROM information_schema.tables WHERE "
                           "table_name IN ('notes', 'NOTE_BODIES') ORDER BY table_name");
  const std::vector<std::vector<Variant>> expectedTables = {
      {Variant("dbo"), Variant("note_bodies"), Variant("VIEW")},
      {Variant("dbo"), Variant("Notes"), Variant("BASE TABLE")},
  };
  EXPECT_EQ(tables, expectedTables);
  EXPECT_EQ(Scalar(*c,
                   "SELECT count(*) FROM INFORMATION_SCHEMA.TABLES t WHERE t.TABLE_TYPE = 'base table' AND "
                   "t.TABLE_NAME = 'notes'"),
            Variant(int32_t{1}));
}

}  // namespace
}  // namespace quillon::db::sqlite
