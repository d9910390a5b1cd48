// Batches with variables and control of flow on the embedded engine: every result set of a
// batch, the blocks SQL Server refuses as syntax, and variables bound to statements the
// connection prepares again after a schema change. What SQL Server answers for such batches is
// in tests/dialect/batches.sql.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/sqlite/sqlite_connection.hpp"
#include "db/sqlite/sqlite_test_support.hpp"
#include "testing/errors.hpp"

namespace quillon::db::sqlite {
namespace {

using quillon::testing::CaughtError;
using testing::Scalar;
using testing::TempDatabase;

// Every result set of a batch: each as its column names, then its rows' values as text.
std::vector<std::string> ResultSets(Connection& c, std::string_view sql, Cursor cursor = Cursor::ForwardOnly) {
  std::vector<std::string> sets;
  auto r = c.Execute(sql, cursor);
  if (r->FieldCount() == 0) return sets;
  do {
    std::string s;
    for (int i = 0; i < r->FieldCount(); ++i) s += (i ? "," : "") + r->FieldName(i);
    for (; !r->Eof(); r->MoveNext()) {
      s += ";";
      for (int i = 0; i < r->FieldCount(); ++i)
        s += (i ? "," : "") + (r->Field(i).IsNull() ? "NULL" : r->Field(i).ToString());
    }
    sets.push_back(s);
  } while (r->NextResultSet());
  EXPECT_TRUE(r->Eof());
  return sets;
}

class Batch : public ::testing::Test {
 protected:
  void SetUp() override {
    c_ = Open(db_.ConnectionString());
    c_->Execute("CREATE TABLE t (n int, s varchar(10))");
    c_->Execute("INSERT INTO t (n, s) VALUES (1, 'a'); INSERT INTO t (n, s) VALUES (2, 'b')");
  }
  TempDatabase db_;
  std::unique_ptr<Connection> c_;
};

TEST_F(Batch, EveryStatementReturningRowsGivesAResultSetInOrder) {
  // An assignment and a condition return none; a query without rows still gives its set.
  const char* batch =
      "DECLARE @m int\r\n"
      "SELECT @m = max(n) FROM t\r\n"
      "SELECT n FROM t ORDER BY n\r\n"
      "SELECT @@ROWCOUNT AS returned, @m AS m\r\n"
      "IF @m = 2 SELECT s FROM t WHERE n > @m\r\n"
      "UPDATE t SET s = upper(s)\r\n"
      "SELECT @@ROWCOUNT AS updated";
  const std::vector<std::string> expected = {"n;1;2", "returned,m;2,2", "s", "updated;2"};
  EXPECT_EQ(ResultSets(*c_, batch), expected);
  // The first set keeps the cursor asked for, and a run starts with every variable null.
  auto r = c_->Execute(batch, Cursor::Static);
  EXPECT_EQ(r->RowCount(), 2);
  ASSERT_TRUE(r->NextResultSet());
  EXPECT_EQ(r->Field("m"), Variant(int32_t{2}));
  EXPECT_EQ(ResultSets(*c_, "DECLARE @n int SET @n = isnull(@n, 0) + 1 SELECT @n AS n"),
            std::vector<std::string>{"n;1"});
  EXPECT_EQ(ResultSets(*c_, "DECLARE @n int SET @n = isnull(@n, 0) + 1 SELECT @n AS n"),
            std::vector<std::string>{"n;1"});
  // A single statement has one set, and a batch of assignments none.
  auto one = c_->Execute("SELECT n FROM t");
  EXPECT_FALSE(one->NextResultSet());
  EXPECT_TRUE(ResultSets(*c_, "DECLARE @n int = 1 SET @n = 2").empty());
}

TEST_F(Batch, MisplacedBlocksAreSyntaxErrorsAndNothingRuns) {
  struct Case {
    const char* sql;
    const char* near;
  } cases[] = {
      {"INSERT INTO t (n) VALUES (9) ELSE SELECT 1", "ELSE"},
      {"INSERT INTO t (n) VALUES (9) END", "END"},
      {"IF 1 = 1 BEGIN INSERT INTO t (n) VALUES (9)", ")"},
      {"IF 1 = 1 BEGIN END", "END"},
      {"INSERT INTO t (n) VALUES (9) IF 1 = 1", "1"},
      {"IF 1 = 1 INSERT INTO t (n) VALUES (9) ELSE", "ELSE"},
      {"DECLARE @a int, INSERT INTO t (n) VALUES (9)", ","},
      {"DECLARE @a int SET @a INSERT INTO t (n) VALUES (9)", "@a"},
  };
  for (const Case& k : cases) {
    const Error e = CaughtError([&] { c_->Execute(k.sql); });
    EXPECT_EQ(e.number(), err::kDatabase) << k.sql << ": " << e.description();
    EXPECT_EQ(e.description(), "Incorrect syntax near '" + std::string(k.near) + "'.") << k.sql;
    EXPECT_EQ(Scalar(*c_, "SELECT count(*) FROM t WHERE n = 9"), Variant(int32_t{0})) << k.sql;
  }
}

TEST_F(Batch, VariablesBindToStatementsPreparedAgainAfterASchemaChange) {
  // The same text twice; between the runs another connection adds a column, so the kept
  // statements are prepared again and must be given the variables again.
  const char* batch =
      "DECLARE @n int = 2, @s varchar(10) = 'B'\r\n"
      "UPDATE t SET n = n + 10 WHERE s = @s\r\n"
      "SELECT n FROM t WHERE s = @s";
  EXPECT_EQ(ResultSets(*c_, batch), std::vector<std::string>{"n;12"});
  SqliteConnection other(db_.ConnectionString());
  other.Execute("ALTER TABLE t ADD extra int");
  EXPECT_EQ(ResultSets(*c_, batch), std::vector<std::string>{"n;22"});
}

}  // namespace
}  // namespace quillon::db::sqlite
