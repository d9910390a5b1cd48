// The shape read from a statement's text: its literals taken out in order and marked in the
// key, everything else kept as written; texts whose comments or variables the reader does not
// follow have no shape.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <string>
#include <vector>

#include "db/sqlite/sqlite_connection.hpp"
#include "db/sqlite/sqlite_shapes.hpp"
#include "db/sqlite/sqlite_test_support.hpp"

namespace quillon::db::sqlite {
namespace {

TEST(Shapes, KeysMarkEachLiteralAndKeepTheRestAsWritten) {
  struct Case {
    const char* sql;
    const char* key;  // nullptr: no shape
    std::vector<std::string> literals;
  } cases[] = {
      {"SELECT a FROM t WHERE n = 42 AND s = 'it''s'", "SELECT a FROM t WHERE n = \x01I AND s = \x01S", {"42", "it's"}},
      {"  select x from t where y=N'abc'", "select x from t where y=\x01N", {"abc"}},
      // Not literals: numbers inside words or names, decimals, numbers past an int, quoted names.
      {"SELECT t.a1, [n 5], \"m 6\" FROM t2 WHERE a = 1.5 OR b = 2147483648 OR c = 7",
       "SELECT t.a1, [n 5], \"m 6\" FROM t2 WHERE a = 1.5 OR b = 2147483648 OR c = \x01I",
       {"7"}},
      // An N ending a word is no national prefix; a word of UTF-8 letters keeps its digits.
      {"UPDATE t SET colN='x', \xc3\xa9t\xc3\xa9"
       "2 = 3",
       "UPDATE t SET colN=\x01S, \xc3\xa9t\xc3\xa9"
       "2 = \x01I",
       {"x", "3"}},
      {"DELETE FROM t WHERE a = 'x' - 1 / 2", "DELETE FROM t WHERE a = \x01S - \x01I / \x01I", {"x", "1", "2"}},
      {"SELECT a FROM t WHERE n = 1 -- note", nullptr, {}},
      {"SELECT a FROM t /* note */ WHERE n = 1", nullptr, {}},
      {"SELECT a FROM t WHERE n = @n OR m = 1", nullptr, {}},
      {"SELECT a FROM t WHERE s = 'open", nullptr, {}},
      {"SELECT a FROM t", nullptr, {}},
      {"EXEC p 1", nullptr, {}},
  };
  for (const Case& c : cases) {
    const auto shape = ReadShape(c.sql);
    if (!c.key) {
      EXPECT_FALSE(shape) << c.sql;
      continue;
    }
    ASSERT_TRUE(shape) << c.sql;
    EXPECT_EQ(shape->key, c.key) << c.sql;
    std::vector<std::string> literals;
    for (const ShapeLiteral& l : shape->literals) literals.push_back(l.value);
    EXPECT_EQ(literals, c.literals) << c.sql;
  }
}

int Statements(sqlite3* db) {
  int n = 0;
  for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s)) ++n;
  return n;
}

// A text of a learned shape met once keeps no prepared statement once its result has ended
// (texts of members' values come once each); met again, it is kept and served as it is.
TEST(Shapes, TextsOfALearnedShapeAreKeptFromTheirSecondRunOn) {
  testing::TempDatabase db;
  SqliteConnection c(db.ConnectionString());
  c.Execute("CREATE TABLE t (n int, s varchar(10))");
  c.Execute("INSERT INTO t (n, s) VALUES (1, 'a')");
  c.Execute("INSERT INTO t (n, s) VALUES (2, 'b')");
  const auto run = [&](int n) { return c.Execute("SELECT s FROM t WHERE n = " + std::to_string(n))->Field(0); };
  EXPECT_EQ(run(1), Variant("a"));  // learns the shape
  const int before = Statements(c.Handle());
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(run(2), Variant("b"));
    const int kept = Statements(c.Handle()) - before;
    EXPECT_EQ(kept, round == 0 ? 0 : 1) << "round " << round;
  }
}

}  // namespace
}  // namespace quillon::db::sqlite
