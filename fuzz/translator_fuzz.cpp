// Fuzzes the embedded engine's SQL Server dialect translator with any batch: splitting it and
// translating each statement must give SQLite text or a quillon::Error, and never crash, hang
// or overflow the stack. The first byte chooses the mode: raw text, or (odd) each byte picks a
// piece of the dialect, which reaches the rewrites (TOP WITH TIES, UPDATE ... FROM, chains,
// the function checks) far sooner than random text does. A statement with literals also goes
// through the shapes: its template is learned, and where its literals may be bound is read from
// the translation.
#include <cstddef>
#include <cstdint>
#include <string>

#include <quillon/quillon.hpp>

#include "db/sqlite/sqlite_shapes.hpp"
#include "db/sqlite/sqlite_translator.hpp"
#include "db/sqlite/sqlite_value_slots.hpp"

namespace {

constexpr const char* kTokens[] = {
    "SELECT ", "TOP ",    "2 ",        "(",         ")",      " WITH ",     "TIES ",       "ORDER BY ",  "FROM ",
    "t ",      "u ",      "a ",        "b ",        "JOIN ",  "LEFT ",      "ON ",         "WHERE ",     "= ",
    "+ ",      "- ",      "'x' ",      "N'y' ",     "isnull", "datalength", "stuff",       "replicate",  "datename",
    "convert", "varchar", "cast",      " AS ",      ", ",     "UPDATE ",    "SET ",        "DELETE ",    "INSERT ",
    "INTO ",   "VALUES ", "TRUNCATE ", "TABLE ",    "ALTER ", "ADD ",       "nvarchar",    "max",        "COLLATE ",
    "dbo",     ".",       "CASE ",     "WHEN ",     "THEN ",  "END ",       "@@IDENTITY ", "substr",     "n ",
    "d ",      "s ",      "w ",        "GROUP BY ", "count",  "* ",         "IN ",         "EXISTS ",    "1 ",
    "\r\n",    "GO\r\n",  "; ",        "[x] ",      "month ", "DISTINCT ",  "over ",       "row_number", "UNION ",
    "DESC ",   "INNER ",  "CROSS ",    "OUTER ",    "RIGHT ", "getdate",    "  ",          "200 "};

class FakeSchema : public quillon::db::sqlite::Schema {
 public:
  FakeSchema() {
    for (const char* c : {"n int", "s varchar(10)", "d datetime", "w nvarchar(20)"}) {
      const std::string def(c);
      const size_t blank = def.find(' ');
      table_.columns.push_back({def.substr(0, blank), def.substr(blank + 1)});
    }
    table_.hasIdentity = true;
  }
  const quillon::db::sqlite::TableInfo* Table(std::string_view name) override {
    return name == "t" || name == "u" ? &table_ : nullptr;
  }

 private:
  quillon::db::sqlite::TableInfo table_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string sql;
  if (data[0] & 1) {
    for (size_t i = 1; i < size; ++i) sql += kTokens[data[i] % (sizeof kTokens / sizeof kTokens[0])];
  } else {
    sql.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
  }
  namespace sq = quillon::db::sqlite;
  FakeSchema schema;
  try {
    const auto statements = sq::SplitBatch(sql);
    for (const auto& statement : statements) {
      try {
        const sq::Statement translated = sq::Translate(statement, schema);
        sq::ValueSlots(translated.sql, [](const sq::Token& t) { return t.kind == sq::Token::Number; });
        const auto shape = statements.size() == 1 ? sq::ReadShape(sql) : std::nullopt;
        const auto learned = shape ? sq::LearnShape(statement, *shape, translated, schema) : std::nullopt;
        if (learned && sq::Binds(*learned)) {
          sq::InstantiateBound(*learned, shape->literals);
          sq::BoundValues(*learned, shape->literals);
          sq::BoundKey(*learned, *shape);
        }
      } catch (const quillon::Error&) {
      }
    }
  } catch (const quillon::Error&) {
  }
  return 0;
}
