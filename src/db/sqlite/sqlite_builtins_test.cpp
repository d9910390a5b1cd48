// Which calls a statement may make on the embedded engine: T-SQL's built-ins run, SQLite's own
// functions fail as SQL Server fails an unknown name, and groups after table names, CTEs and
// type names are no calls.
#include <gtest/gtest.h>

#include "db/sqlite/sqlite_test_support.hpp"

namespace quillon::db::sqlite {
namespace {

using testing::Scalar;

// Runs statements through a real connection to a temporary database and checks which function
// names the engine accepts. Each test starts from three rows, numbered 1 to 3 by the identity
// column. One test expects a refusal for each foreign name and an unchanged table, the other
// compares results with values worked out from those rows.
class Builtins : public ::testing::Test {
 protected:
  void SetUp() override {
    c_ = Open(db_.ConnectionString());
    c_->Execute("CREATE TABLE item (item_ref int IDENTITY(1,1) PRIMARY KEY, code varchar(10) NULL, qty int NULL)");
    c_->Execute("INSERT INTO item (code, qty) VALUES ('a', 1), ('b', 2), ('b', 3)");
  }
  testing::TempDatabase db_;
  // Declared after db_, so it is destroyed first and the connection closes before its database
  // goes away.
  std::unique_ptr<Connection> c_;
};

TEST_F(Builtins, SqliteFunctionsAreUnknownNames) {
  for (const char* fn : {"substr(code, 1, 1)", "instr(code, 'a')", "group_concat(code)", "ifnull(code, '')",
                         "strftime('%Y', 'now')", "printf('%d', qty)", "random()", "total(qty)", "typeof(qty)",
                         "sqlserver_len(code)", "glob('a', code)", "nosuchfunction(1)"}) {
    // Two statements in one batch: the INSERT is valid by itself, so a name check made only on
    // reaching the SELECT would leave extra rows behind.
    const std::string sql = std::string("INSERT INTO item (code) VALUES ('x') SELECT ") + fn + " FROM item";
    // Keeps the characters before the first parenthesis, "substr" from "substr(code, 1, 1)", so
    // every entry above needs one.
    const std::string name(fn, std::string_view(fn).find('('));
    try {
      c_->Execute(sql);
      ADD_FAILURE() << "ran: " << sql;
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), err::kDatabase) << sql;
      EXPECT_EQ(e.description(), "'" + name + "' is not a recognized built-in function name.") << sql;
    }
  }
  // The refusal came before the INSERT of the batch ran.
  EXPECT_EQ(Scalar(*c_, "SELECT count(*) FROM item"), Variant(int32_t{3}));
}

TEST_F(Builtins, TsqlFunctionsAndCallShapedClausesRun) {
  // The first sum is 2 + 8 - 1 + 1 + 2 = 12; the CTE case adds the two 'b' rows, 2 + 3 = 5.
  struct Case {
    const char* sql;
    Variant expected;
  } cases[] = {
      {"SELECT abs(-2) + power(2, 3) + sign(-1) + floor(1.5) + ceiling(1.5)", Variant(12.0)},
      {"SELECT iif(qty > 1, 'many', 'one') FROM item WHERE item_ref = 1", Variant("one")},
      {"SELECT max(rn) FROM (SELECT row_number() OVER (PARTITION BY code ORDER BY qty) AS rn FROM item) AS x",
       Variant(int32_t{2})},
      {"SELECT count(*) FROM item WHERE code IN ('a') OR EXISTS (SELECT 1 FROM item WHERE qty > 2)",
       Variant(int32_t{3})},
      {"WITH totals (code, total) AS (SELECT code, sum(qty) FROM item GROUP BY code) SELECT total FROM totals WHERE "
       "code = 'b'",
       Variant(int32_t{5})},
      {"SELECT CAST(qty AS varchar(10)) + convert(char(2), code) + coalesce(nullif(code, 'b'), '-') FROM item WHERE "
       "item_ref = 2",
       Variant("2b -")},
      {"SELECT upper(ltrim(rtrim(replace('  x y ', 'y', 'z'))))", Variant("X Z")},
  };
  for (const Case& c : cases) EXPECT_EQ(Scalar(*c_, c.sql), c.expected) << c.sql;
  // The column list after item follows INTO, so it is not taken for a call. This runs after the
  // loop because its cases count three rows.
  c_->Execute("INSERT INTO item (code, qty) SELECT code, qty FROM item WHERE item_ref = 1");
  EXPECT_EQ(Scalar(*c_, "SELECT count(*) FROM item"), Variant(int32_t{4}));
}

}  // namespace
}  // namespace quillon::db::sqlite
