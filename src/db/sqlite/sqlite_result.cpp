/*
 * Hands the rows of a prepared SQLite statement to callers as Result objects. A streaming result
 * reads from the live statement as the caller moves, while a materialized one holds rows that were
 * read beforehand. Both ways in expect the statement to have been stepped once, with `eof` telling
 * that this step gave no row. Describe must have run by then, because ColumnValue is given the
 * kinds and widths it fills in. The streaming result marks the statement busy until it reaches the
 * end, fails or is closed.
 */
#include "db/sqlite/sqlite_result.hpp"

#include <sqlite3.h>

#include "db/sqlite/sqlite_error.hpp"
#include "core/text.hpp"
#include "db/sqlite/sqlite_functions.hpp"
#include "db/sqlite/sqlite_types.hpp"

namespace quillon::db::sqlite {
namespace {

Error OutOfRange() { return Error(err::kSubscript, {}, kSource); }

// `width` has two meanings: the length to pad to for Char and the number of decimals for Decimal.
// The other kinds leave it untouched, so the caller sets it beforehand.
ColumnKind KindOfType(const translation::SqlType& t, int& width) {
  using translation::SqlType;
  if (t.base == SqlType::Bit) return ColumnKind::Boolean;
  if (t.IsDate() || t.base == SqlType::Time) return ColumnKind::Date;
  if ((t.base == SqlType::Char || t.base == SqlType::NChar) && t.length > 1) {
    width = t.length;
    return ColumnKind::Char;
  }
  if (t.IsText()) return ColumnKind::Text;
  if (t.base == SqlType::Decimal || t.base == SqlType::Money || t.base == SqlType::SmallMoney) {
    width = t.scale;
    return ColumnKind::Decimal;
  }
  return ColumnKind::Plain;
}

// A forward-only view of the statement's current row. It shares ownership of the
// PreparedStatement, so the statement outlives the connection's own reference to it.
class StreamingResult final : public Result {
 public:
  StreamingResult(sqlite3* db, std::shared_ptr<PreparedStatement> ps, bool eof)
      : db_(db), ps_(std::move(ps)), eof_(eof) {
    ps_->busy = true;
    // An empty result has nothing to read, so the statement is released at once instead of at
    // Close.
    if (eof_) Finish();
  }
  ~StreamingResult() override { Close(); }
  bool Eof() const override { return eof_; }
  void MoveNext() override {
    if (eof_)
      throw Error(err::kDatabase, "Either BOF or EOF is True, or the current record has been deleted.", kSource);
    const int rc = sqlite3_step(ps_->stmt);
    // The new row stays in the statement, where Field reads it on demand.
    if (rc == SQLITE_ROW) return;
    if (rc == SQLITE_DONE) {
      eof_ = true;
      Finish();
      return;
    }
    // Built before Finish, because the reset there can change the error state of the connection.
    Error e = SqliteError(db_, rc);
    eof_ = true;
    Finish();
    throw e;
  }
  int FieldCount() const override { return static_cast<int>(ps_->names.size()); }
  std::string FieldName(int i) const override {
    if (i < 0 || i >= FieldCount()) throw OutOfRange();
    return ps_->names[static_cast<size_t>(i)];
  }
  Variant Field(int i) const override {
    if (i < 0 || i >= FieldCount()) throw OutOfRange();
    if (eof_)
      throw Error(err::kDatabase, "Either BOF or EOF is True, or the current record has been deleted.", kSource);
    return ColumnValue(ps_->stmt, i, ps_->kinds[static_cast<size_t>(i)], ps_->widths[static_cast<size_t>(i)]);
  }
  // The number of rows is unknown until the last one has been stepped, so -1 stands for it.
  int64_t RowCount() const override { return -1; }
  void Close() override {
    eof_ = true;
    Finish();
  }

 private:
  void Finish() {
    if (!ps_ || !ps_->busy) return;
    // The reset ends the read and makes the statement ready to run again. It is not finalized
    // here; that is left to the PreparedStatement's destructor.
    sqlite3_reset(ps_->stmt);
    ps_->busy = false;
  }
  sqlite3* db_;
  std::shared_ptr<PreparedStatement> ps_;
  bool eof_;
};

// Rows held in memory, possibly in several result sets. at_ is the current set and pos_ the row in
// it; the statement is no longer needed.
class MaterializedResult final : public Result {
 public:
  MaterializedResult(std::vector<ResultSet> sets, Cursor cursor) : sets_(std::move(sets)), cursor_(cursor) {
    // Keeps sets_[at_] valid in every method. A result without sets then has no fields and is at
    // its end.
    if (sets_.empty()) sets_.emplace_back();
  }
  bool Eof() const override { return pos_ >= Rows().size(); }
  void MoveNext() override {
    if (Eof())
      throw Error(err::kDatabase, "Either BOF or EOF is True, or the current record has been deleted.", kSource);
    ++pos_;
  }
  int FieldCount() const override { return static_cast<int>(sets_[at_].names.size()); }
  std::string FieldName(int i) const override {
    if (i < 0 || i >= FieldCount()) throw OutOfRange();
    return sets_[at_].names[static_cast<size_t>(i)];
  }
  Variant Field(int i) const override {
    if (i < 0 || i >= FieldCount()) throw OutOfRange();
    if (Eof())
      throw Error(err::kDatabase, "Either BOF or EOF is True, or the current record has been deleted.", kSource);
    return Rows()[pos_][static_cast<size_t>(i)];
  }
  // All rows are at hand for either cursor, but only a Static one reports their number.
  int64_t RowCount() const override { return cursor_ == Cursor::Static ? static_cast<int64_t>(Rows().size()) : -1; }
  void Close() override {
    // The names stay, so FieldCount and FieldName still work after Close, while Eof becomes true.
    for (ResultSet& s : sets_) s.rows.clear();
    pos_ = 0;
  }
  bool NextResultSet() override {
    // Frees the rows of the set being left, even when no other follows. In that case the result
    // stays on this set, at its end.
    sets_[at_].rows.clear();
    pos_ = 0;
    if (at_ + 1 >= sets_.size()) return false;
    ++at_;
    return true;
  }

 private:
  const std::vector<std::vector<Variant>>& Rows() const { return sets_[at_].rows; }
  std::vector<ResultSet> sets_;
  Cursor cursor_;
  size_t at_ = 0;
  size_t pos_ = 0;
};

}  // namespace

PreparedStatement::~PreparedStatement() {
  if (stmt) sqlite3_finalize(stmt);
}

void PreparedStatement::Describe(const std::vector<std::string>& types) {
  // The first call settles the description; types passed later are ignored.
  if (described) return;
  const int n = sqlite3_column_count(stmt);
  names.resize(static_cast<size_t>(n));
  kinds.resize(static_cast<size_t>(n));
  widths.assign(static_cast<size_t>(n), 0);
  // The translator's type of a result column where it knows one, else the declared type of
  // the column it reads (a plain column of '*').
  const bool typed = types.size() == static_cast<size_t>(n);
  for (int i = 0; i < n; ++i) {
    const size_t k = static_cast<size_t>(i);
    const char* name = sqlite3_column_name(stmt, i);
    // SQLite can return a null name when it runs out of memory.
    names[k] = name ? name : "";
    // Null for an expression, which then reads as Plain unless the translator knows its type.
    const char* decl = sqlite3_column_decltype(stmt, i);
    const std::string_view type = typed && !types[k].empty() ? std::string_view(types[k])
                                  : decl                     ? std::string_view(decl)
                                                             : std::string_view();
    kinds[k] = type.empty() ? ColumnKind::Plain : KindOfType(translation::ParseSqlType(type), widths[k]);
  }
  described = true;
}

// Chooses by the storage class of the value in this row first, and by the column's kind second,
// since SQLite may store different classes in one column.
Variant ColumnValue(sqlite3_stmt* stmt, int i, ColumnKind kind, int width) {
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_NULL:
      return Variant::Null();
    case SQLITE_INTEGER: {
      const sqlite3_int64 v = sqlite3_column_int64(stmt, i);
      if (kind == ColumnKind::Boolean) return Variant(v != 0);
      // Whole numbers outside the 32-bit range become doubles: 2147483648 is returned as a double,
      // and beyond 2^53 digits can be lost.
      if (v >= INT32_MIN && v <= INT32_MAX) return Variant(static_cast<int32_t>(v));
      return Variant(static_cast<double>(v));
    }
    case SQLITE_FLOAT:
      if (kind == ColumnKind::Boolean) return Variant(sqlite3_column_double(stmt, i) != 0);
      // Rounds off the binary noise of a decimal stored as a float: with a width of 2, 1.2399999
      // reads as 1.24.
      if (kind == ColumnKind::Decimal) return Variant(RoundHalfAway(sqlite3_column_double(stmt, i), width));
      return Variant(sqlite3_column_double(stmt, i));
    default: {
      const char* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      // The length is asked for after the text, so it counts the bytes of the UTF-8 form just
      // obtained. With it, a zero byte inside the value does not cut it short.
      std::string_view s(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt, i)));
      // Datetime columns, and expressions that yield a stored datetime, read as dates.
      if (kind == ColumnKind::Date ||
          (kind == ColumnKind::Plain && IsCanonical(s) && sqlite3_column_decltype(stmt, i) == nullptr)) {
        // Text that does not parse as a date falls through and is returned as text.
        if (auto d = ParseDateTime(s)) return Variant(ToVariantDate(*d));
      }
      if (kind == ColumnKind::Boolean) {
        if (s == "1" || s == "true" || s == "True") return Variant(true);
        if (s == "0" || s == "false" || s == "False") return Variant(false);
      }
      if (kind == ColumnKind::Char) {
        std::string padded(s);
        // Pads to the declared length: "ab" in a char(5) column gets three blanks. Longer text is
        // not cut.
        const size_t n = text::Length(s);
        if (n < static_cast<size_t>(width)) padded.append(static_cast<size_t>(width) - n, ' ');
        return Variant(std::move(padded));
      }
      return Variant(std::string(s));
    }
  }
}

std::unique_ptr<Result> MakeStreamingResult(sqlite3* db, std::shared_ptr<PreparedStatement> ps, bool eof) {
  return std::make_unique<StreamingResult>(db, std::move(ps), eof);
}

ResultSet ReadResultSet(sqlite3* db, PreparedStatement& ps, bool eof) {
  std::vector<std::vector<Variant>> rows;
  const int n = static_cast<int>(ps.names.size());
  // The first row is already in the statement, so each round reads before it steps. Stepping first
  // would lose that row.
  while (!eof) {
    std::vector<Variant> row;
    row.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
      row.push_back(ColumnValue(ps.stmt, i, ps.kinds[static_cast<size_t>(i)], ps.widths[static_cast<size_t>(i)]));
    rows.push_back(std::move(row));
    const int rc = sqlite3_step(ps.stmt);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      // Made before the reset for the same reason as in MoveNext. The reset must still come before
      // the throw, or the statement would be left in the middle of its run.
      Error e = SqliteError(db, rc);
      sqlite3_reset(ps.stmt);
      throw e;
    }
  }
  sqlite3_reset(ps.stmt);
  // The names are copied, not moved, because the prepared statement keeps them for its next run.
  return ResultSet{ps.names, std::move(rows)};
}

std::unique_ptr<Result> MakeMaterializedResult(sqlite3* db, PreparedStatement& ps, bool eof, Cursor cursor) {
  std::vector<ResultSet> sets;
  sets.push_back(ReadResultSet(db, ps, eof));
  return MakeMaterializedResult(std::move(sets), cursor);
}

std::unique_ptr<Result> MakeMaterializedResult(std::vector<ResultSet> sets, Cursor cursor) {
  return std::make_unique<MaterializedResult>(std::move(sets), cursor);
}

std::unique_ptr<Result> MakeEmptyResult(Cursor cursor) { return MakeMaterializedResult({}, cursor); }

}  // namespace quillon::db::sqlite
