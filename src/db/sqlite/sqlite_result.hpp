// Private header: results of the embedded backend. A forward-only result reads rows straight
// from its prepared statement; a static result (or one of a batch that goes on running)
// holds its rows in memory.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "db/database.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace quillon::db::sqlite {

// How a column's values read: Plain as stored (a canonical datetime text of an expression as a
// date), Date, Boolean, Text (never a date), Char (padded with blanks to its width), Decimal
// (a fraction rounded to its scale, the width).
enum class ColumnKind { Plain, Date, Boolean, Text, Char, Decimal };

// A prepared statement owned by a connection's cache (or by one result when the cached one
// is busy). Finalized when the last owner lets go.
struct PreparedStatement {
  sqlite3_stmt* stmt = nullptr;
  bool busy = false;  // a forward-only result is reading from it
  bool described = false;
  std::vector<std::string> names;
  std::vector<ColumnKind> kinds;
  std::vector<int> widths;  // Char: the width; Decimal: the scale
  PreparedStatement() = default;
  PreparedStatement(const PreparedStatement&) = delete;
  PreparedStatement& operator=(const PreparedStatement&) = delete;
  ~PreparedStatement();
  // Fills names and kinds from the statement's columns and `types`, the SQL Server types of
  // the result columns the translator knows (once, when prepared).
  void Describe(const std::vector<std::string>& types);
};

// The value of column `i` of the statement's current row.
Variant ColumnValue(sqlite3_stmt* stmt, int i, ColumnKind kind, int width = 0);

// Forward-only result over a statement that has just produced its first step (`eof` when
// that step found no row).
std::unique_ptr<Result> MakeStreamingResult(sqlite3* db, std::shared_ptr<PreparedStatement> ps, bool eof);
// The column names and rows of one result set, read whole.
struct ResultSet {
  std::vector<std::string> names;
  std::vector<std::vector<Variant>> rows;
};
// Reads every remaining row (the current one first unless `eof`) and resets the statement.
ResultSet ReadResultSet(sqlite3* db, PreparedStatement& ps, bool eof);
std::unique_ptr<Result> MakeMaterializedResult(sqlite3* db, PreparedStatement& ps, bool eof, Cursor cursor);
// A result over the result sets of a batch, the first one current (Result::NextResultSet moves
// on); an empty result when there is none.
std::unique_ptr<Result> MakeMaterializedResult(std::vector<ResultSet> sets, Cursor cursor);
std::unique_ptr<Result> MakeEmptyResult(Cursor cursor);

}  // namespace quillon::db::sqlite
