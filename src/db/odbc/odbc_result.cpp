// Reading ODBC result sets into Variants.
#include "db/odbc/odbc_result.hpp"

#include "core/regional.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace quillon::db::odbc {

namespace {

// Runs SQL text through ODBC and turns the rows that come back into Variants. ExecDirect sends the
// text, FirstRowSet or NextRowSet moves the statement to a result that has columns, and a
// CursorState then takes the statement over. Describe settles a ColumnKind per column, which
// decides how ReadValue fetches it; ReadRow builds a row from those values and MoveNext makes it
// current. Rows come from pending_ first and from the live statement only when that is empty. A
// null stmt_ means nothing more can be fetched, so later result sets then come from later_.
constexpr SQLSMALLINT kSsTime2 = -154;  // SQL Server "time"

Error NoCurrentRow() {
  return Error(err::kNoCurrentRecord,
               "Either BOF or EOF is True, or the current record has been deleted. Requested operation "
               "requires a current record.",
               kSource);
}
Error ClosedResult() {
  return Error(err::kObjectClosed, "Operation is not allowed when the object is closed.", kSource);
}

// Integral values within the int32 range become an integer and the rest stay double: 42.0 gives
// 42, while 2.5 and 3000000000.0 are returned as they are.
Variant WholeOrDouble(double v) {
  if (std::nearbyint(v) == v && v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
    return Variant(static_cast<int32_t>(v));
  return Variant(v);
}

Date TimestampToDate(const SQL_TIMESTAMP_STRUCT& ts) {
  regional::Civil c;
  c.year = ts.year;
  c.month = ts.month;
  c.day = ts.day;
  c.hour = ts.hour;
  c.minute = ts.minute;
  c.second = ts.second;
  Date d = regional::ToSerial(c);
  double frac = ts.fraction / 1e9 / 86400.0;  // nanoseconds
  // In a negative serial the time of day counts away from zero, so the fraction of a second has to
  // be subtracted. Half a second is about 0.0000058 of a day and takes -1.25 to -1.2500058; adding
  // it would move the time backwards.
  d.serial += d.serial < 0 ? -frac : frac;
  return d;
}

}  // namespace

// Scale matters only for decimals: DECIMAL(10,0) becomes Numeric and is read as text,
// DECIMAL(10,2) becomes Double. Date, time and timestamp codes appear twice because ODBC 2 and
// ODBC 3 number them differently. A plain date shares the Timestamp kind, its time part being
// zero.
ColumnKind KindOf(SQLSMALLINT sqlType, SQLSMALLINT scale) {
  switch (sqlType) {
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
      return ColumnKind::Integer;
    case SQL_BIT:
      return ColumnKind::Bit;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
      return ColumnKind::Double;
    case SQL_DECIMAL:
    case SQL_NUMERIC:
      return scale == 0 ? ColumnKind::Numeric : ColumnKind::Double;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_DATE:
      return ColumnKind::Timestamp;
    case SQL_TYPE_TIME:
    case SQL_TIME:
    case kSsTime2:
      return ColumnKind::Time;
    default:
      // Character, GUID, binary (as hexadecimal text) and anything unknown.
      return ColumnKind::Text;
  }
}

// SQL_NTS makes the driver stop at the first NUL, so text holding one would run cut short; that is
// why it is refused before either entry point is chosen.
SQLRETURN ExecDirect(Session& s, SQLHSTMT h, std::string_view sql) {
  // Both entry points take the text null-terminated.
  if (const size_t nul = sql.find('\0'); nul != std::string_view::npos)
    throw Error(err::kDatabase,
                "The SQL text holds a NUL character (at byte " + std::to_string(nul) + "); it was not run.", kSource);
  if (s.encoding == Encoding::Wide) {
    WideString wide = WidenExact(sql, "The SQL text");
    return s.api->ExecDirectW(h, wide.data(), SQL_NTS);
  }
  // A byte with its high bit set is outside ASCII. Pure ASCII text passes here even when the
  // encoding is unknown.
  if (s.encoding == Encoding::Unknown && std::any_of(sql.begin(), sql.end(), [](char c) { return c & 0x80; }))
    throw Error(err::kDatabase, "The driver's character set is not known; SQL text beyond ASCII was not run.", kSource);
  // The copy supplies the terminator that a string_view lacks and the non-const buffer that the
  // call asks for.
  std::string narrow(sql);
  return s.api->ExecDirect(h, reinterpret_cast<SQLCHAR*>(narrow.data()), SQL_NTS);
}

// For a batch such as an INSERT followed by a SELECT, the first result has zero columns, so the
// search goes on in NextRowSet and returns the column count of the SELECT.
SQLSMALLINT FirstRowSet(Session& s, SQLHSTMT h, SQLRETURN rc) {
  s.Check(rc, SQL_HANDLE_STMT, h, "SQLExecDirect");
  // SQL_NO_DATA from SQLExecDirect: a first statement that touched no rows.
  if (rc != SQL_NO_DATA) {
    SQLSMALLINT cols = 0;
    s.Check(s.api->NumResultCols(h, &cols), SQL_HANDLE_STMT, h, "SQLNumResultCols");
    if (cols > 0) return cols;
  }
  return NextRowSet(s, h);
}

SQLSMALLINT NextRowSet(Session& s, SQLHSTMT h) {
  for (;;) {
    SQLRETURN rc = s.api->MoreResults(h);
    // Zero tells the callers that the batch is used up and the statement can be freed.
    if (rc == SQL_NO_DATA) return 0;
    s.Check(rc, SQL_HANDLE_STMT, h, "SQLMoreResults");
    SQLSMALLINT cols = 0;
    s.Check(s.api->NumResultCols(h, &cols), SQL_HANDLE_STMT, h, "SQLNumResultCols");
    if (cols > 0) return cols;
  }
}

void DrainResults(Session& s, SQLHSTMT h) {
  for (SQLRETURN rc = s.api->MoreResults(h); rc != SQL_NO_DATA; rc = s.api->MoreResults(h))
    s.Check(rc, SQL_HANDLE_STMT, h, "SQLMoreResults");
}

CursorState::CursorState(std::shared_ptr<Session> session, std::unique_ptr<Statement> stmt, SQLSMALLINT columns,
                         bool buffered)
    : session_(std::move(session)), stmt_(std::move(stmt)), buffered_(buffered) {
  if (columns == 0) {
    stmt_.reset();  // FirstRowSet has consumed every result
    eof_ = true;
    // A forward-only cursor keeps -1 here, meaning the count is not known.
    if (buffered) rowCount_ = 0;
    return;
  }
  Enter(columns);
}

std::vector<Column> CursorState::Describe(SQLHSTMT h, SQLSMALLINT count) const {
  const Api& api = *session_->api;
  std::vector<Column> columns;
  // ODBC numbers result columns from 1.
  for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(count); ++i) {
    SQLSMALLINT nameLength = 0, type = 0, scale = 0, nullable = 0;
    SQLULEN size = 0;
    std::string columnName;
    // Anything but Narrow, an unknown encoding included, is described through the wide entry
    // point.
    if (session_->encoding == Encoding::Narrow) {
      SQLCHAR name[512] = {};
      session_->Check(api.DescribeCol(h, i, name, static_cast<SQLSMALLINT>(std::size(name)), &nameLength, &type, &size,
                                      &scale, &nullable),
                      SQL_HANDLE_STMT, h, "SQLDescribeCol");
      // The driver reports the full name length even when it had to cut the name to fit. A
      // 600-byte name therefore yields the 511 bytes that are in the buffer, not a read past its
      // end.
      size_t bytes = nameLength < 0 ? 0 : std::min<size_t>(static_cast<size_t>(nameLength), std::size(name) - 1);
      columnName.assign(reinterpret_cast<const char*>(name), bytes);
    } else {
      SQLWCHAR name[256] = {};
      session_->Check(api.DescribeColW(h, i, name, static_cast<SQLSMALLINT>(std::size(name)), &nameLength, &type, &size,
                                       &scale, &nullable),
                      SQL_HANDLE_STMT, h, "SQLDescribeCol");
      size_t units = nameLength < 0 ? 0 : std::min<size_t>(static_cast<size_t>(nameLength), std::size(name) - 1);
      columnName = Narrow(name, units);
    }
    columns.push_back(Column{std::move(columnName), type, KindOf(type, scale)});
  }
  return columns;
}

// Expects stmt_ to be set and the cursor not closed. eof_ must be cleared before MoveNext, which
// raises otherwise; if the set has no rows, MoveNext sets it again.
void CursorState::Enter(SQLSMALLINT columns) {
  columns_ = Describe(stmt_->get(), columns);
  eof_ = false;
  if (buffered_) {
    Detach();
    // Counted before MoveNext takes the first row out of pending_.
    rowCount_ = static_cast<int64_t>(pending_.size());
  }
  MoveNext();
}

// Must run only after the current set's rows have been read, since moving to the next result
// discards what is left of them. Sets stored in later_ before a failure stay there.
void CursorState::Finish() {
  if (!stmt_) return;
  std::unique_ptr<Statement> stmt = std::move(stmt_);  // freed even when a later statement fails
  SQLHSTMT h = stmt->get();
  for (SQLSMALLINT cols = NextRowSet(*session_, h); cols > 0; cols = NextRowSet(*session_, h)) {
    RowSet set{Describe(h, cols), {}};
    std::vector<Variant> row;
    while (ReadRow(h, set.columns, row)) set.rows.push_back(std::move(row));
    later_.push_back(std::move(set));
  }
}

// current_ is left alone, so the row the cursor stands on can still be read. Buffered rows keep
// their order, and MoveNext serves them next.
void CursorState::Detach() {
  if (!stmt_ || closed_) return;
  std::vector<Variant> row;
  while (ReadRow(stmt_->get(), columns_, row)) pending_.push_back(std::move(row));
  Finish();
}

// columns_ and rowCount_ survive, so field names and counts can still be asked for after closing.
void CursorState::Abandon() {
  stmt_.reset();
  pending_.clear();
  later_.clear();
  current_.clear();
  closed_ = true;
}

void CursorState::MoveNext() {
  if (closed_) throw ClosedResult();
  if (eof_) throw NoCurrentRow();
  if (!pending_.empty()) {
    current_ = std::move(pending_.front());
    pending_.pop_front();
    return;
  }
  if (stmt_ && ReadRow(stmt_->get(), columns_, current_)) return;
  current_.clear();
  // Set before Finish, which may raise an error from a later statement; the cursor is then already
  // at its end.
  eof_ = true;
  Finish();
}

bool CursorState::NextResultSet() {
  if (closed_) return false;
  pending_.clear();
  current_.clear();
  // If moving on fails or finds nothing, the cursor is left at its end and not on a row of the old
  // set.
  eof_ = true;
  if (stmt_) {
    // Still on the current row set: the driver discards its rest when it moves on.
    std::unique_ptr<Statement> stmt = std::move(stmt_);  // freed when the move fails or finds nothing
    const SQLSMALLINT cols = NextRowSet(*session_, stmt->get());
    if (cols == 0) return false;
    // Handed back before Enter, which describes and reads through stmt_.
    stmt_ = std::move(stmt);
    Enter(cols);
    return true;
  }
  // Reached once the statement has been freed; the remaining sets, if there are any, are already
  // in memory.
  if (later_.empty()) return false;
  columns_ = std::move(later_.front().columns);
  pending_ = std::move(later_.front().rows);
  later_.pop_front();
  if (buffered_) rowCount_ = static_cast<int64_t>(pending_.size());
  eof_ = false;
  MoveNext();
  return true;
}

std::string CursorState::FieldName(int index) const {
  if (index < 0 || index >= FieldCount()) throw Error(err::kSubscript, {}, kSource);
  return columns_[static_cast<size_t>(index)].name;
}

Variant CursorState::Field(int index) const {
  if (closed_) throw ClosedResult();
  if (index < 0 || index >= FieldCount()) throw Error(err::kSubscript, {}, kSource);
  if (eof_) throw NoCurrentRow();
  // While neither closed_ nor eof_ is set, current_ has one value per column, so the index check
  // against columns_ covers it too.
  return current_[static_cast<size_t>(index)];
}

bool CursorState::ReadRow(SQLHSTMT h, const std::vector<Column>& columns, std::vector<Variant>& row) {
  SQLRETURN rc = session_->api->Fetch(h);
  if (rc == SQL_NO_DATA) return false;
  session_->Check(rc, SQL_HANDLE_STMT, h, "SQLFetch");
  // The callers move the row away after each read; clearing makes the vector usable again.
  row.clear();
  row.reserve(columns.size());
  // Columns are fetched in ascending order, because ODBC drivers need not support SQLGetData in
  // any other.
  for (size_t i = 0; i < columns.size(); ++i) row.push_back(ReadValue(h, static_cast<SQLUSMALLINT>(i + 1), columns[i]));
  return true;
}

Variant CursorState::ReadValue(SQLHSTMT h, SQLUSMALLINT col, const Column& c) {
  const Api& api = *session_->api;
  SQLLEN ind = 0;
  // Sets the shared `ind`, which has to be compared with SQL_NULL_DATA before the buffer is used:
  // for a null the driver stores no value.
  auto get = [&](SQLSMALLINT cType, SQLPOINTER buf, SQLLEN len) {
    SQLRETURN rc = api.GetData(h, col, cType, buf, len, &ind);
    session_->Check(rc, SQL_HANDLE_STMT, h, "SQLGetData");
    return rc;
  };
  switch (c.kind) {
    case ColumnKind::Integer: {
      SQLBIGINT v = 0;
      get(SQL_C_SBIGINT, &v, sizeof v);
      if (ind == SQL_NULL_DATA) return Variant::Null();
      // 2147483647 stays an integer, 2147483648 becomes a double.
      if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
        return Variant(static_cast<int32_t>(v));
      return Variant(static_cast<double>(v));
    }
    case ColumnKind::Double: {
      double v = 0;
      get(SQL_C_DOUBLE, &v, sizeof v);
      if (ind == SQL_NULL_DATA) return Variant::Null();
      return Variant(v);
    }
    case ColumnKind::Numeric: {
      // Whole-number decimals (identity values among them) may exceed 64 bits: read as text.
      char buf[64] = {};
      get(SQL_C_CHAR, buf, sizeof buf);
      if (ind == SQL_NULL_DATA) return Variant::Null();
      // Not strtod: the decimal point must not depend on the process's locale.
      std::string_view digits(buf, std::strlen(buf));
      // from_chars does not accept a leading plus, so "+42" is parsed as "42".
      if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
      double v = 0;
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
      // Text that is not a number from start to end, or is out of range for a double, is returned
      // as the driver gave it.
      if (ec != std::errc() || end != digits.data() + digits.size()) return Variant(std::string(buf));
      return WholeOrDouble(v);
    }
    case ColumnKind::Bit: {
      unsigned char v = 0;
      get(SQL_C_BIT, &v, sizeof v);
      if (ind == SQL_NULL_DATA) return Variant::Null();
      return Variant(v != 0);
    }
    case ColumnKind::Timestamp: {
      SQL_TIMESTAMP_STRUCT ts{};
      get(SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts);
      if (ind == SQL_NULL_DATA) return Variant::Null();
      return Variant(TimestampToDate(ts));
    }
    case ColumnKind::Time: {
      SQL_TIME_STRUCT t{};
      get(SQL_C_TYPE_TIME, &t, sizeof t);
      if (ind == SQL_NULL_DATA) return Variant::Null();
      // The time as a fraction of a day: 18:00:00 is 64800 / 86400 = 0.75.
      return Variant(Date{(t.hour * 3600.0 + t.minute * 60.0 + t.second) / 86400.0});
    }
    case ColumnKind::Text:
      break;
  }
  // Text arrives in parts when it is longer than the buffer: UTF-8 bytes from a narrow
  // driver (taken as they are), UTF-16 from a wide one.
  if (session_->encoding == Encoding::Narrow) {
    std::string text;
    char buf[4096];
    constexpr size_t cap = sizeof buf - 1;  // one byte for the terminator
    for (;;) {
      SQLRETURN rc = api.GetData(h, col, SQL_C_CHAR, buf, sizeof buf, &ind);
      if (rc == SQL_NO_DATA) break;
      session_->Check(rc, SQL_HANDLE_STMT, h, "SQLGetData");
      if (ind == SQL_NULL_DATA) return Variant::Null();
      // `ind` holds the bytes that were left before this call, not those delivered. A 10000-byte
      // value reports 10000, 5905 and 1810, and so adds 4095, 4095 and 1810 bytes. SQL_NO_TOTAL
      // means the driver cannot tell the length and has filled the buffer.
      size_t bytes = (ind == SQL_NO_TOTAL || static_cast<size_t>(ind) > cap) ? cap : static_cast<size_t>(ind);
      text.append(buf, bytes);
      if (rc == SQL_SUCCESS || bytes < cap) break;
    }
    return Variant(std::move(text));
  }
  WideString text;
  SQLWCHAR buf[2048];
  constexpr size_t cap = std::size(buf) - 1;  // one unit for the terminator
  for (;;) {
    SQLRETURN rc = api.GetData(h, col, SQL_C_WCHAR, buf, sizeof buf, &ind);
    if (rc == SQL_NO_DATA) break;  // every part has been read
    session_->Check(rc, SQL_HANDLE_STMT, h, "SQLGetData");
    if (ind == SQL_NULL_DATA) return Variant::Null();
    // The indicator counts bytes even for wide text, hence the division before comparing it with a
    // capacity in units.
    size_t units = (ind == SQL_NO_TOTAL || static_cast<size_t>(ind) / sizeof(SQLWCHAR) > cap)
                       ? cap
                       : static_cast<size_t>(ind) / sizeof(SQLWCHAR);
    text.append(buf, units);
    if (rc == SQL_SUCCESS || units < cap) break;
  }
  // Converted once, after the parts are joined, so a surrogate pair split between two parts is
  // whole again.
  return Variant(Narrow(text));
}

}  // namespace quillon::db::odbc
