// The shape read from a statement's text: its literals taken out in order and marked in the
// key, everything else kept as written; texts whose comments or variables the reader does not
// follow have no shape. The statements of a shape share one prepared statement with the
// literals of their conditions bound, and give what their texts give.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "db/sqlite/sqlite_connection.hpp"
#include "db/sqlite/sqlite_shapes.hpp"
#include "db/sqlite/sqlite_test_support.hpp"
#include "testing/scoped_environment.hpp"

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

// The texts of the statements the connection keeps prepared that have parameters.
std::vector<std::string> BoundTexts(sqlite3* db) {
  std::vector<std::string> out;
  for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s; s = sqlite3_next_stmt(db, s))
    if (sqlite3_bind_parameter_count(s) > 0) out.emplace_back(sqlite3_sql(s));
  return out;
}

// A result as text: its column names, then each value with its type.
std::string Dump(Connection& c, const std::string& sql) {
  auto r = c.Execute(sql);
  std::string out;
  for (int i = 0; i < r->FieldCount(); ++i) out += r->FieldName(i) + "|";
  for (; !r->Eof(); r->MoveNext()) {
    out += "\n";
    for (int i = 0; i < r->FieldCount(); ++i) {
      const Variant v = r->Field(i);
      out += std::to_string(static_cast<int>(v.type())) + ":" + (v.IsNull() ? "" : v.ToString()) + "|";
    }
  }
  return out;
}

std::string WithValues(std::string sql, const std::vector<std::string>& values) {
  for (size_t i = values.size(); i-- > 0;) {
    const std::string mark = "$" + std::to_string(i + 1);
    for (size_t at = sql.find(mark); at != std::string::npos; at = sql.find(mark, at + values[i].size()))
      sql.replace(at, mark.size(), values[i]);
  }
  return sql;
}

// Each statement runs on a connection that binds the literals of its shape's conditions and on
// one that prepares every text as translated (no cache): the same columns, names, types and
// rows. The first statement of a shape teaches it; the last set of values runs twice, the
// second time on the statement the connection kept, whose text shows what was bound.
TEST(Shapes, BoundLiteralsGiveWhatTheTextGives) {
  testing::TempDatabase db;
  std::unique_ptr<SqliteConnection> plain;
  {
    quillon::testing::ScopedEnvironment noCache("QUILLON_SQLITE_STATEMENT_CACHE", "0");
    plain = std::make_unique<SqliteConnection>(db.ConnectionString());
  }
  plain->Execute("CREATE TABLE t (n int, code varchar(10), name nvarchar(20))");
  for (const char* row : {"1, '007', 'Ann'", "7, '7', 'bob'", "2, 'a%b', 'Cy'", "3, 'x', 'Dee'", "7, 'a%', 'ann'"})
    plain->Execute(std::string("INSERT INTO t (n, code, name) VALUES (") + row + ")");
  struct Case {
    const char* sql;
    std::vector<std::vector<std::string>> values;
    const char* prepared;  // nullptr: nothing is bound
  } cases[] = {
      // Texts bound as texts ('007' is no 7), numbers as integers (n + 0 has no affinity).
      {"SELECT n FROM t WHERE 1=1 AND code = '$1' AND name = N'$2'",
       {{"7", "BOB"}, {"007", "Ann"}, {"a%b", "cy"}},
       "SELECT n FROM t WHERE ?2=?3 AND code = ?4 AND name = ?5"},
      {"SELECT n FROM t WHERE name IN ('$1', N'$2') OR n + 0 IN ($3, 15 / 2) OR n <> 2.5",
       {{"Ann", "x", "2"}, {"nobody", "none", "3"}},
       "SELECT n FROM t WHERE name IN (?2, ?3) OR (sqlserver_checked_int(n + ?4)) IN (?5, ?6 / ?7) OR n <> 2.5"},
      // A select list names its columns, ORDER BY 1 is a position, TOP a count.
      {"SELECT TOP 2 'x' AS tag, 'y', n FROM t WHERE n > $1 ORDER BY 1, 3",
       {{"0"}, {"2"}},
       "SELECT ('x') COLLATE sqlserver_ci AS tag, 'y', n FROM t WHERE n > ?2 ORDER BY 1, 3 LIMIT 2"},
      {"SELECT (SELECT max(n) FROM t WHERE n < $1), n FROM t WHERE n = $2",
       {{"5", "7"}, {"5", "1"}},
       "SELECT (SELECT max(n) FROM t WHERE n < 5), n FROM t WHERE n = ?2"},
      {"SELECT TOP 1 WITH TIES n FROM t WHERE n > $1 ORDER BY code",
       {{"0"}, {"2"}},
       "SELECT n FROM t WHERE n > ?2 ORDER BY code LIMIT (SELECT count(*) FROM (SELECT rank() OVER (ORDER BY code) AS "
       "q__rank FROM t WHERE n > 2) WHERE q__rank <= 1)"},
      {"SELECT TOP 3 n FROM t ORDER BY 1", {{}}, nullptr},
      // A literal the translation puts inside another token ('varchar(2)'): nothing is bound.
      {"SELECT n FROM t WHERE convert(varchar(2), n) = '$1' AND n > $2", {{"7", "0"}, {"1", "0"}}, nullptr},
      // Either side of LIKE stays in the text.
      {"SELECT n FROM t WHERE name LIKE '$1%' AND n < $2",
       {{"a", "5"}, {"A", "9"}},
       "SELECT n FROM t WHERE name LIKE 'A%' AND n < ?2"},
      {"SELECT n FROM t WHERE code LIKE 'a!%%' ESCAPE '!' AND n < $1",
       {{"5"}, {"9"}},
       "SELECT n FROM t WHERE code LIKE 'a!%%' ESCAPE '!' AND n < ?2"},
      // CASE, HAVING, a derived table, a join's ON and an EXISTS subquery.
      {"SELECT code, count(*) FROM t WHERE CASE WHEN n > $1 THEN 'big' ELSE 'small' END = '$2' GROUP BY code "
       "HAVING count(*) >= $3",
       {{"1", "big", "1"}, {"2", "SMALL", "1"}},
       "SELECT code, count(*) FROM t WHERE (CASE WHEN n > ?2 THEN ?3 ELSE ?4 END) COLLATE sqlserver_ci = ?5 GROUP BY "
       "code HAVING count(*) >= ?6"},
      {"SELECT a.n FROM t a JOIN (SELECT n FROM t WHERE code <> '$1') b ON b.n = a.n AND a.n > $2",
       {{"x", "1"}, {"7", "0"}},
       "SELECT a.n FROM t a JOIN (SELECT n FROM t WHERE code <> ?2) b ON b.n = a.n AND a.n > ?3"},
      {"SELECT n FROM t WHERE EXISTS (SELECT 1 FROM t u WHERE u.n = t.n AND u.code = '$1')",
       {{"x"}, {"7"}},
       "SELECT n FROM t WHERE EXISTS (SELECT 1 FROM t u WHERE u.n = t.n AND u.code = ?2)"},
  };
  for (const Case& c : cases) {
    SqliteConnection shared(db.ConnectionString());
    shared.Execute("SELECT count(*) FROM t");  // the connection's first look at the schema
    for (const auto& values : c.values) {
      const std::string sql = WithValues(c.sql, values);
      EXPECT_EQ(Dump(shared, sql), Dump(*plain, sql)) << sql;
    }
    const std::string last = WithValues(c.sql, c.values.back());
    EXPECT_EQ(Dump(shared, last), Dump(*plain, last)) << last;
    const std::vector<std::string> texts = BoundTexts(shared.Handle());
    if (c.prepared)
      EXPECT_NE(std::find(texts.begin(), texts.end(), c.prepared), texts.end()) << c.sql << " kept " << texts.size();
    else
      EXPECT_TRUE(texts.empty()) << c.sql << ": " << texts.front();
  }
}

bool RawExec(const std::string& path, const char* sql) {
  sqlite3* raw = nullptr;
  const bool ok =
      sqlite3_open(path.c_str(), &raw) == SQLITE_OK && sqlite3_exec(raw, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(raw);
  return ok;
}

// A query uses a partial index or an index on an expression only when its terms match the
// index's as written, which a parameter does not: while the file has one, nothing is bound.
// The schema is followed as another program changes it, under a kept statement too.
TEST(Shapes, LiteralsStayInTheTextWhileTheSchemaHasIndexesThatMatchThem) {
  testing::TempDatabase db;
  SqliteConnection c(db.ConnectionString());
  c.Execute("CREATE TABLE t (n int, s varchar(10))");
  for (const char* row : {"1, 'a'", "2, 'b'", "12, 'c'"})
    c.Execute(std::string("INSERT INTO t (n, s) VALUES (") + row + ")");
  const auto run = [&](std::initializer_list<int> ns) {
    std::string got;
    for (int n : ns) got += testing::Scalar(c, "SELECT s FROM t WHERE n = " + std::to_string(n)).ToString();
    return got;
  };
  const char* const indexes[][2] = {{"CREATE INDEX i ON t (n) WHERE n < 10", "DROP INDEX i"},
                                    {"CREATE INDEX i ON t (abs(n))", "DROP INDEX i"}};
  for (const auto& [create, drop] : indexes) {
    ASSERT_TRUE(RawExec(db.Path(), create)) << create;
    EXPECT_EQ(run({2, 12, 2, 12}), "bcbc");
    EXPECT_TRUE(BoundTexts(c.Handle()).empty()) << create;
    ASSERT_TRUE(RawExec(db.Path(), drop));
    EXPECT_EQ(run({12, 1, 12, 1, 2}), "cacab");
    EXPECT_EQ(BoundTexts(c.Handle()), std::vector<std::string>{"SELECT s FROM t WHERE n = ?2"}) << create;
  }
  // The table made again with its columns in another order, under the kept statement: the
  // statement run then is the text as written, and the shape is learned again.
  ASSERT_TRUE(RawExec(db.Path(),
                      "DROP TABLE t; CREATE TABLE t (s varchar(10), n int); INSERT INTO t VALUES ('x', 1), "
                      "('y', 2)"));
  EXPECT_EQ(run({2, 1, 2, 1, 2}), "yxyxy");
  EXPECT_EQ(BoundTexts(c.Handle()), std::vector<std::string>{"SELECT s FROM t WHERE n = ?2"});
}

// The conditions of UPDATE and DELETE are bound, what SET stores stays in the text; two live
// results of one shape each read their own rows; a text that reads like a kept shape's key is
// no statement of that shape.
TEST(Shapes, BoundWritesAndLiveResults) {
  testing::TempDatabase db;
  SqliteConnection c(db.ConnectionString());
  c.Execute("CREATE TABLE t (n int, s varchar(10))");
  for (const char* row : {"1, 'a'", "2, 'b'", "3, 'c'", "4, 'd'"})
    c.Execute(std::string("INSERT INTO t (n, s) VALUES (") + row + ")");
  for (int n : {1, 2, 3}) c.Execute("UPDATE t SET s = 'z' WHERE n = " + std::to_string(n));
  for (int n : {1, 4, 3}) c.Execute("DELETE FROM t WHERE n = " + std::to_string(n) + " AND s = 'z'");
  EXPECT_EQ(
      testing::Rows(c, "SELECT n, s FROM t ORDER BY n"),
      (std::vector<std::vector<Variant>>{{Variant(int32_t{2}), Variant("z")}, {Variant(int32_t{4}), Variant("d")}}));
  const std::vector<std::string> texts = BoundTexts(c.Handle());
  for (const char* kept : {"DELETE FROM t WHERE n = ?2 AND s = ?3", "UPDATE t SET s = 'z' WHERE n = ?2"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), kept), texts.end()) << kept;

  for (int n : {2, 4, 2}) testing::Scalar(c, "SELECT s FROM t WHERE n = " + std::to_string(n));
  auto first = c.Execute("SELECT s FROM t WHERE n >= 2");
  auto second = c.Execute("SELECT s FROM t WHERE n >= 4");
  auto third = c.Execute("SELECT s FROM t WHERE n >= 5");
  EXPECT_EQ(first->Field(0), Variant("z"));
  EXPECT_EQ(second->Field(0), Variant("d"));
  EXPECT_TRUE(third->Eof());
  first->MoveNext();
  EXPECT_EQ(first->Field(0), Variant("d"));

  EXPECT_THROW(c.Execute("SELECT s FROM t WHERE n = \x01I"), Error);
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
