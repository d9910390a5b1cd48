// The embedded translator's batch splitting, and the DDL that the library's own scripts do
// not run (ALTER TABLE ... ADD, DROP INDEX), against a real database.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/sqlite/sqlite_test_support.hpp"
#include "db/sqlite/sqlite_translator.hpp"

namespace quillon::db::sqlite {
namespace {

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

}  // namespace
}  // namespace quillon::db::sqlite
