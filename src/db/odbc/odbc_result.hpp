// Private header: results of the ODBC backend.
//
// A Cursor reads the current result set of an executed statement. Every row is read whole
// (SQLGetData column by column, in order) when the cursor moves onto it, so fields can be read
// in any order and any number of times. A static cursor reads all rows at once and frees the
// statement; a forward-only cursor keeps the statement until its last row is read. When the
// last row has been read, the rest of the batch is consumed, so that statements after the
// first row-returning one still run and their failures are reported; the rows of later
// result sets are read into memory then, for NextResultSet. NextResultSet before the last row
// lets the driver discard the rest of the current result set and reads the next one live.
//
// The connection keeps a weak reference to each cursor: before it runs another statement it
// detaches the open ones (their remaining rows are buffered), and when it closes it abandons
// them. A closed result is at its end; reading a field of it raises 3704.
#pragma once

#include "db/database.hpp"
#include "db/odbc/odbc_error.hpp"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace quillon::db::odbc {

enum class ColumnKind { Integer, Numeric, Double, Text, Timestamp, Time, Bit };

struct Column {
  std::string name;
  SQLSMALLINT sqlType = SQL_UNKNOWN_TYPE;
  ColumnKind kind = ColumnKind::Text;
};

// The Variant kind for a column's SQL type and scale.
ColumnKind KindOf(SQLSMALLINT sqlType, SQLSMALLINT scale);

// Runs SQL text on a statement through the entry point of the driver's encoding. Text that
// cannot reach the driver exactly (a NUL, invalid UTF-8 for a wide driver, anything but ASCII
// while the encoding is unknown) raises before anything is sent.
SQLRETURN ExecDirect(Session& session, SQLHSTMT h, std::string_view sql);

// Moves a statement that SQLExecDirect returned `rc` for onto its first result set with
// columns; returns its column count, or 0 when the batch returned no rows (all of its
// results are then consumed).
SQLSMALLINT FirstRowSet(Session& session, SQLHSTMT h, SQLRETURN rc);
// As FirstRowSet for the results after the current one (SQLMoreResults, skipping results
// without columns).
SQLSMALLINT NextRowSet(Session& session, SQLHSTMT h);
// Consumes the remaining results of a batch, raising the first failure.
void DrainResults(Session& session, SQLHSTMT h);

class CursorState {
 public:
  // Takes over an executed statement positioned on a result set with `columns` columns
  // (0 for an empty result). A `buffered` (static) cursor reads every row at once.
  CursorState(std::shared_ptr<Session> session, std::unique_ptr<Statement> stmt, SQLSMALLINT columns, bool buffered);

  bool Eof() const { return closed_ || eof_; }
  void MoveNext();
  int FieldCount() const { return static_cast<int>(columns_.size()); }
  std::string FieldName(int index) const;
  Variant Field(int index) const;
  int64_t RowCount() const { return rowCount_; }
  bool NextResultSet();
  bool Closed() const { return closed_; }
  bool HoldsStatement() const { return stmt_ != nullptr; }

  // Reads the remaining rows into memory and frees the statement.
  void Detach();
  // Frees the statement and drops all rows.
  void Abandon();

 private:
  using Rows = std::deque<std::vector<Variant>>;
  struct RowSet {
    std::vector<Column> columns;
    Rows rows;
  };

  std::vector<Column> Describe(SQLHSTMT h, SQLSMALLINT columns) const;
  // Makes the row set the statement is on (`columns` > 0) the current one and reads its first row.
  void Enter(SQLSMALLINT columns);
  bool ReadRow(SQLHSTMT h, const std::vector<Column>& columns, std::vector<Variant>& row);
  Variant ReadValue(SQLHSTMT h, SQLUSMALLINT col, const Column& c);
  // Frees the statement after reading the later row sets into `later_`.
  void Finish();

  std::shared_ptr<Session> session_;
  std::unique_ptr<Statement> stmt_;  // null once every row is read, or when detached/closed
  std::vector<Column> columns_;
  Rows pending_;
  std::deque<RowSet> later_;  // the batch's row sets after the current one, once the statement is freed
  std::vector<Variant> current_;
  bool buffered_ = false;
  int64_t rowCount_ = -1;
  bool eof_ = false;
  bool closed_ = false;
};

class OdbcResult final : public Result {
 public:
  explicit OdbcResult(std::shared_ptr<CursorState> state) : state_(std::move(state)) {}
  ~OdbcResult() override { state_->Abandon(); }
  bool Eof() const override { return state_->Eof(); }
  void MoveNext() override { state_->MoveNext(); }
  int FieldCount() const override { return state_->FieldCount(); }
  std::string FieldName(int index) const override { return state_->FieldName(index); }
  Variant Field(int index) const override { return state_->Field(index); }
  using Result::Field;
  int64_t RowCount() const override { return state_->RowCount(); }
  void Close() override { state_->Abandon(); }
  bool NextResultSet() override { return state_->NextResultSet(); }

 private:
  std::shared_ptr<CursorState> state_;
};

}  // namespace quillon::db::odbc
