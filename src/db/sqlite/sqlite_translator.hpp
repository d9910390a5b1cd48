// Private header: the translator from the SQL Server dialect the library speaks to SQLite, as
// the connection uses it.
//
// A batch is split into statements (at ';', at "GO" lines and where a new statement keyword
// starts at the outer level, as SQL Server reads a batch); each statement is tokenised
// (string literals, comments and bracketed names are never rewritten) and translated. A
// construct the embedded engine cannot run raises err::kNotSupported naming it. The
// translator's parts, internal to it, are sqlite_tokenizer, sqlite_parser, sqlite_schema,
// sqlite_types (SQL Server's types of expressions and the rewrites they call for),
// sqlite_rewriter and sqlite_ddl.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillon::db::sqlite {

struct Token {
  enum Kind { Word, Name, String, Number, Op, Variable };
  Kind kind = Op;
  std::string text;    // as emitted: words as written, names quoted "x", strings quoted 'x'
  std::string key;     // words: lower case; names: the bare name; strings: the value
  bool space = false;  // blank (or comment) before it in the source
  // A string written N'...' (nvarchar).
  bool national = false;
};

struct ColumnInfo {
  std::string name;  // lower case
  std::string type;  // declared type, lower case ("varchar(50)", "datetime", ...)
  bool IsDate() const;
  bool IsText() const;
  bool IsNumber() const;
};

struct TableInfo {
  std::vector<ColumnInfo> columns;
  bool hasIdentity = false;  // an INTEGER PRIMARY KEY column, the identity of the table
  const ColumnInfo* Find(std::string_view name) const;
};

// What the translator may ask about the database's tables.
class Schema {
 public:
  virtual ~Schema() = default;
  // Columns of a table or view (name without regard to case); nullptr when there is none.
  virtual const TableInfo* Table(std::string_view name) = 0;
};

struct Statement {
  enum Kind { Empty, Query, Insert, Write, Ddl, Begin, Commit, Rollback };
  Kind kind = Empty;
  std::string sql;                       // SQLite text
  std::string insertTable;               // Insert: the target table, lower case
  std::vector<std::string> columnTypes;  // Query: SQL Server type of each result column ("" unknown)
  // TRUNCATE TABLE: the table, lower case, whose identity starts again at the seed.
  std::string truncateTable;
};

// The statements of a batch, as tokens (sqlite_parser.cpp). `goLines`, when given, receives
// for each "GO" line the number of statements before it.
std::vector<std::vector<Token>> SplitBatch(std::string_view sql, std::vector<size_t>* goLines = nullptr);
// One statement in SQLite's dialect; `schema` tells the column types some rewrites depend on.
Statement Translate(const std::vector<Token>& statement, Schema& schema);

// The views behind information_schema.columns and information_schema.tables, created per
// connection (sqlite_schema.cpp).
const std::string& InformationSchemaViews();

}  // namespace quillon::db::sqlite
