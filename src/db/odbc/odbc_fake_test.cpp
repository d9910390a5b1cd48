// The backend's batch, procedure and failure handling against a scripted driver: result
// sequences a SQL Server batch produces (row counts before the row set, SQL_NO_DATA for a
// first statement that touched nothing, failures after the rows), return values that arrive
// only after the last result, lost links and diagnostics that would leak a password.
#include "db/odbc/odbc_command.hpp"
#include "db/odbc/odbc_connection.hpp"
#include "db/odbc/odbc_result.hpp"
#include "core/settings.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace quillon::db::odbc {
namespace {

// Plays an ODBC driver from a script and checks what OdbcConnection and its results make of it. A
// test fills the FakeDriver's steps, and the functions gathered in kFake reach that driver through
// g, which the fixture sets. Executed enters the first step, MoreResults moves to the next, and
// the column, fetch and data functions read whichever step is current. On the way the driver
// records statements, bound input, handle counts and calls through the wrong entry point, so a
// test can check both the values returned and the calls made. The script has to be in place before
// the statement runs.
struct FakeColumn {
  std::string name;
  SQLSMALLINT type = SQL_WVARCHAR;
  SQLSMALLINT scale = 0;
};
using Row = std::vector<std::optional<std::string>>;
struct Diag {
  std::string state, message;
};
// What SQLExecDirect (first step) or one SQLMoreResults call (later steps) returns.
struct Step {
  SQLRETURN rc = SQL_SUCCESS;
  // Without columns the step is a bare row count. With columns but no rows it is an empty row set,
  // which NextResultSet still stops at.
  std::vector<FakeColumn> columns;
  std::vector<Row> rows;
  std::vector<Diag> diags;
};
// One SQLBindParameter call. The buffer and the indicator stay the caller's: Executed reads
// through them and MoreResults writes through them, so those of an output parameter must live
// until the last result is consumed.
struct Bound {
  SQLSMALLINT io, cType, sqlType;
  SQLULEN size;
  SQLPOINTER buffer;
  SQLLEN* indicator;
  // Input as the driver saw it at execution (the buffers are gone after the call).
  SQLINTEGER integer = 0;
  // Copy of the indicator: the byte count of a text, or SQL_NULL_DATA for a null value.
  SQLLEN length = 0;
  std::string bytes;  // the bound text's bytes (UTF-16 units as two bytes each, low first)
};

struct FakeDriver {
  SQLRETURN connectRc = SQL_SUCCESS;
  std::vector<Diag> connectDiags;
  std::vector<Step> steps;
  std::vector<Bound> bound;
  SQLINTEGER returnValue = 0;  // written into a bound output when the last result is consumed
  bool returnWritten = false;
  // Answer to SQL_ATTR_CONNECTION_DEAD. It plays a link that went down without any call having
  // failed.
  bool dead = false;
  SQLUINTEGER loginTimeout = 0;
  Encoding encoding = Encoding::Wide;  // which entry points the driver has
  std::string dbms = "Microsoft SQL Server";
  // Observations.
  std::string lastSql;
  WideString lastWide;              // the text the W entry point received
  std::vector<std::string> events;  // statements, autocommit changes and transaction ends, in order
  int wrongEntry = 0;               // calls of entry points the driver does not have
  // Handles allocated minus handles freed. It must be back at 0 when a test ends.
  int handles = 0;
  // SQLMoreResults calls made after the driver had already answered that nothing is left. The
  // tests that look at it expect 0.
  int moreResultsAfterEnd = 0;
  // Cursor position.
  size_t step = 0, row = 0;
  // Until the first Fetch sets started, the cursor stands before the first row. drained is set
  // when MoreResults finds no further step, and is cleared by the next execution.
  bool started = false, drained = false;
  // How much of the text column textColumn has been handed out, in bytes for SQL_C_CHAR and in
  // UTF-16 units for SQL_C_WCHAR. SIZE_MAX means that the last part has been given.
  size_t textOffset = 0;
  int textColumn = -1;
  std::vector<Diag> diags;
};
// The functions below have ODBC's signatures, which leave no room for a context argument, so they
// find their driver here. The pointer is null outside a running test and on other threads.
thread_local FakeDriver* g = nullptr;

// Addresses in this array serve as handles. They only have to be non-null, since DiagnosticError
// reads no records for a null handle, and no function here looks at the handle it is given.
int dummy[64];

SQLRETURN AllocHandle(SQLSMALLINT type, SQLHANDLE, SQLHANDLE* out) {
  if (type == SQL_HANDLE_STMT) g->bound.clear();  // a new statement has no parameters bound
  *out = &dummy[g->handles++ % 64];
  return SQL_SUCCESS;
}
SQLRETURN FreeHandle(SQLSMALLINT, SQLHANDLE) {
  --g->handles;
  return SQL_SUCCESS;
}
SQLRETURN SetEnvAttr(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER) { return SQL_SUCCESS; }
SQLRETURN DriverConnectW(SQLHDBC, SQLHWND, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLUSMALLINT) {
  g->diags = g->connectDiags;
  return g->connectRc;
}
SQLRETURN SetConnectAttr(SQLHDBC, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER) {
  // Integer attributes travel in the pointer argument itself, so the pointer is converted to a
  // number and not dereferenced.
  if (attr == SQL_ATTR_LOGIN_TIMEOUT) g->loginTimeout = static_cast<SQLUINTEGER>(reinterpret_cast<SQLULEN>(value));
  if (attr == SQL_ATTR_AUTOCOMMIT)
    g->events.push_back(reinterpret_cast<SQLULEN>(value) == SQL_AUTOCOMMIT_OFF ? "autocommit off" : "autocommit on");
  return SQL_SUCCESS;
}
SQLRETURN Disconnect(SQLHDBC) { return SQL_SUCCESS; }
SQLRETURN GetConnectAttr(SQLHDBC, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER, SQLINTEGER*) {
  if (attr != SQL_ATTR_CONNECTION_DEAD) return SQL_ERROR;
  *static_cast<SQLUINTEGER*>(value) = g->dead ? SQL_CD_TRUE : SQL_CD_FALSE;
  return SQL_SUCCESS;
}
// Makes a step the current result. Row and started are reset so that the next Fetch yields row 0,
// and the diagnostics are replaced so that a failed step is reported with its own records.
void Enter(size_t step) {
  g->step = step;
  g->row = 0;
  g->started = false;
  g->diags = g->steps[step].diags;
}
// Common end of both execution entry points; the text arrives here as UTF-8 bytes. Input is copied
// now, then the script restarts at step 0, so running a second statement replays the same steps.
SQLRETURN Executed(const std::string& sql) {
  g->lastSql = sql;
  g->events.push_back("exec " + sql);
  g->drained = false;
  for (Bound& b : g->bound) {
    b.length = *b.indicator;
    if (b.cType == SQL_C_SLONG) b.integer = *static_cast<SQLINTEGER*>(b.buffer);
    // A null value has a negative length and its buffer must not be read, so bytes stays empty for
    // it.
    if ((b.cType == SQL_C_CHAR || b.cType == SQL_C_WCHAR) && b.length >= 0)
      b.bytes.assign(static_cast<const char*>(b.buffer), static_cast<size_t>(b.length));
  }
  // An empty script stands for one successful statement without rows. The step is stored because
  // the later functions index steps without checking for an empty list.
  if (g->steps.empty()) g->steps.push_back(Step{});
  Enter(0);
  return g->steps[0].rc;
}
SQLRETURN ExecDirectW(SQLHSTMT, SQLWCHAR* sql, SQLINTEGER len) {
  if (g->encoding != Encoding::Wide) ++g->wrongEntry;
  // The length argument counts UTF-16 units. With SQL_NTS the text ends at its first zero unit
  // instead.
  size_t n = 0;
  if (len == SQL_NTS)
    while (sql[n]) ++n;
  else
    n = static_cast<size_t>(len);
  g->lastWide.assign(sql, n);
  return Executed(Narrow(sql, n));
}
SQLRETURN ExecDirect(SQLHSTMT, SQLCHAR* sql, SQLINTEGER len) {
  if (g->encoding != Encoding::Narrow) ++g->wrongEntry;
  const char* text = reinterpret_cast<const char*>(sql);
  return Executed(len == SQL_NTS ? std::string(text) : std::string(text, static_cast<size_t>(len)));
}
SQLRETURN NumResultCols(SQLHSTMT, SQLSMALLINT* n) {
  *n = static_cast<SQLSMALLINT>(g->steps[g->step].columns.size());
  return SQL_SUCCESS;
}
SQLRETURN DescribeColW(SQLHSTMT, SQLUSMALLINT col, SQLWCHAR* name, SQLSMALLINT cap, SQLSMALLINT* len, SQLSMALLINT* type,
                       SQLULEN* size, SQLSMALLINT* scale, SQLSMALLINT* nullable) {
  if (g->encoding != Encoding::Wide) ++g->wrongEntry;
  // ODBC numbers columns from 1. Column 0 wraps around to a huge index, so at() throws for it as
  // it does for a column past the end.
  const FakeColumn& c = g->steps[g->step].columns.at(col - 1);
  WideString w = Widen(c.name);
  // The capacity counts UTF-16 units, and one of them is kept for the terminating zero.
  w.resize(std::min<size_t>(w.size(), static_cast<size_t>(cap - 1)));
  std::copy(w.begin(), w.end(), name);
  name[w.size()] = 0;
  *len = static_cast<SQLSMALLINT>(w.size());
  *type = c.type;
  *size = 255;
  *scale = c.scale;
  *nullable = SQL_NULLABLE;
  return SQL_SUCCESS;
}
SQLRETURN DescribeCol(SQLHSTMT, SQLUSMALLINT col, SQLCHAR* name, SQLSMALLINT cap, SQLSMALLINT* len, SQLSMALLINT* type,
                      SQLULEN* size, SQLSMALLINT* scale, SQLSMALLINT* nullable) {
  if (g->encoding != Encoding::Narrow) ++g->wrongEntry;
  const FakeColumn& c = g->steps[g->step].columns.at(col - 1);
  const size_t n = std::min<size_t>(c.name.size(), static_cast<size_t>(cap - 1));
  std::copy_n(c.name.data(), n, reinterpret_cast<char*>(name));
  name[n] = 0;
  *len = static_cast<SQLSMALLINT>(c.name.size());
  *type = c.type;
  *size = 255;
  *scale = c.scale;
  *nullable = SQL_NULLABLE;
  return SQL_SUCCESS;
}
SQLRETURN Fetch(SQLHSTMT) {
  Step& s = g->steps[g->step];
  // The first call stays on row 0 and later ones advance. With two rows the calls answer success,
  // success and SQL_NO_DATA.
  if (g->started) ++g->row;
  g->started = true;
  // Forgets the partly read text; otherwise reading the same column of the next row would carry on
  // at the old offset.
  g->textColumn = -1;
  return g->row < s.rows.size() ? SQL_SUCCESS : SQL_NO_DATA;
}
SQLRETURN GetData(SQLHSTMT, SQLUSMALLINT col, SQLSMALLINT cType, SQLPOINTER buf, SQLLEN len, SQLLEN* ind) {
  const std::optional<std::string>& v = g->steps[g->step].rows.at(g->row).at(col - 1);
  if (!v) {
    *ind = SQL_NULL_DATA;
    return SQL_SUCCESS;
  }
  switch (cType) {
    // Scripted values are text and are converted to the type asked for. stoll throws beyond 64
    // bits, so 12345678901234567890 cannot be read this way.
    case SQL_C_SBIGINT:
      *static_cast<SQLBIGINT*>(buf) = std::stoll(*v);
      *ind = 8;
      return SQL_SUCCESS;
    case SQL_C_DOUBLE:
      *static_cast<double*>(buf) = std::stod(*v);
      *ind = 8;
      return SQL_SUCCESS;
    case SQL_C_BIT:
      *static_cast<unsigned char*>(buf) = *v == "1";
      *ind = 1;
      return SQL_SUCCESS;
    // Repeated calls for one column continue its text, and a call for another column starts over.
    // Ten bytes read with a buffer of 5 come as 4, 4 and 2 bytes with indicators 10, 6 and 2; the
    // first two calls return SQL_SUCCESS_WITH_INFO, the third SQL_SUCCESS, and a fourth
    // SQL_NO_DATA.
    case SQL_C_CHAR: {
      if (g->textColumn != col) {
        g->textColumn = col;
        g->textOffset = 0;
      } else if (g->textOffset == SIZE_MAX)
        return SQL_NO_DATA;
      size_t rest = v->size() - g->textOffset;
      size_t n = std::min(rest, static_cast<size_t>(len - 1));
      std::copy_n(v->data() + g->textOffset, n, static_cast<char*>(buf));
      static_cast<char*>(buf)[n] = 0;
      *ind = static_cast<SQLLEN>(rest);
      g->textOffset = n < rest ? g->textOffset + n : SIZE_MAX;
      return n < rest ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    }
    case SQL_C_WCHAR: {
      if (g->encoding != Encoding::Wide) ++g->wrongEntry;
      // Long texts come in parts, as drivers hand them out.
      if (g->textColumn != col) {
        g->textColumn = col;
        g->textOffset = 0;
      } else if (g->textOffset == SIZE_MAX)
        return SQL_NO_DATA;
      WideString w = Widen(*v);
      // Offset and rest count UTF-16 units, not bytes of the scripted text. A part may therefore
      // end between the two halves of a surrogate pair, and the reader has to join the parts
      // before converting them.
      size_t rest = w.size() - g->textOffset;
      // Buffer length and indicator are in bytes for wide text too: a buffer of 8 bytes holds
      // three units and the terminating zero.
      size_t cap = static_cast<size_t>(len) / sizeof(SQLWCHAR) - 1;
      size_t n = std::min(rest, cap);
      auto* out = static_cast<SQLWCHAR*>(buf);
      std::copy_n(w.data() + g->textOffset, n, out);
      out[n] = 0;
      *ind = static_cast<SQLLEN>(rest * sizeof(SQLWCHAR));
      g->textOffset = n < rest ? g->textOffset + n : SIZE_MAX;
      return n < rest ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    }
    // A C type that the cases above do not serve fails, so a new conversion in the backend shows
    // up as an error and not as a wrong value.
    default:
      return SQL_ERROR;
  }
}
SQLRETURN MoreResults(SQLHSTMT) {
  if (g->drained) {
    ++g->moreResultsAfterEnd;
    return SQL_NO_DATA;
  }
  if (g->step + 1 < g->steps.size()) {
    // The next statement's own return code is passed on, which is how a later failure surfaces.
    // SQL_NO_DATA would read as the end of the batch while drained stays false, so the scripts use
    // that code for a first step only.
    Enter(g->step + 1);
    return g->steps[g->step].rc;
  }
  g->drained = true;
  // Output parameters arrive with the end of the call's results.
  for (const Bound& b : g->bound)
    if (b.io == SQL_PARAM_OUTPUT) {
      *static_cast<SQLINTEGER*>(b.buffer) = g->returnValue;
      *b.indicator = sizeof(SQLINTEGER);
      g->returnWritten = true;
    }
  return SQL_NO_DATA;
}
SQLRETURN BindParameter(SQLHSTMT, SQLUSMALLINT pos, SQLSMALLINT io, SQLSMALLINT cType, SQLSMALLINT sqlType,
                        SQLULEN size, SQLSMALLINT, SQLPOINTER buf, SQLLEN, SQLLEN* ind) {
  // Positions count from 1 and may be bound in any order, since the list grows to the highest one
  // seen.
  if (g->bound.size() < pos) g->bound.resize(pos);
  g->bound[pos - 1] = Bound{io, cType, sqlType, size, buf, ind, 0, 0, {}};
  return SQL_SUCCESS;
}
SQLRETURN GetDiagRec(SQLSMALLINT, SQLHANDLE, SQLSMALLINT rec, SQLCHAR* state, SQLINTEGER* native, SQLCHAR* msg,
                     SQLSMALLINT cap, SQLSMALLINT* len) {
  if (g->encoding != Encoding::Narrow) ++g->wrongEntry;
  if (rec < 1 || static_cast<size_t>(rec) > g->diags.size()) return SQL_NO_DATA;
  const Diag& d = g->diags[static_cast<size_t>(rec - 1)];
  // Five characters are copied whatever the length of the state, so a scripted state must have at
  // least five.
  std::copy_n(d.state.data(), 5, reinterpret_cast<char*>(state));
  state[5] = 0;
  *native = 0;
  // The text is cut to the buffer while the length reported stays that of the whole message, as
  // ODBC defines it. DiagnosticError has to clamp that length.
  size_t n = std::min<size_t>(d.message.size(), static_cast<size_t>(cap - 1));
  std::copy_n(d.message.data(), n, reinterpret_cast<char*>(msg));
  msg[n] = 0;
  *len = static_cast<SQLSMALLINT>(d.message.size());
  return SQL_SUCCESS;
}
SQLRETURN GetInfo(SQLHDBC, SQLUSMALLINT what, SQLPOINTER value, SQLSMALLINT cap, SQLSMALLINT* len) {
  // The DBMS name is the only information served. Each request for it is logged, which lets a test
  // see how often the connection asks.
  if (what != SQL_DBMS_NAME) return SQL_ERROR;
  const size_t n = std::min<size_t>(g->dbms.size(), static_cast<size_t>(cap - 1));
  std::copy_n(g->dbms.data(), n, static_cast<char*>(value));
  static_cast<char*>(value)[n] = 0;
  *len = static_cast<SQLSMALLINT>(g->dbms.size());
  g->events.push_back("dbms name");
  return SQL_SUCCESS;
}
SQLRETURN EndTran(SQLSMALLINT, SQLHANDLE, SQLSMALLINT how) {
  g->events.push_back(how == SQL_COMMIT ? "commit" : "rollback");
  return SQL_SUCCESS;
}
Encoding DriverEncoding(SQLHDBC, std::string_view) { return g->encoding; }
// Does not count wrong entries, unlike GetDiagRec: DiagnosticError also reads through the W
// function while the driver's encoding is unknown, for example when connecting fails.
SQLRETURN GetDiagRecW(SQLSMALLINT, SQLHANDLE, SQLSMALLINT rec, SQLWCHAR* state, SQLINTEGER* native, SQLWCHAR* msg,
                      SQLSMALLINT cap, SQLSMALLINT* len) {
  if (rec < 1 || static_cast<size_t>(rec) > g->diags.size()) return SQL_NO_DATA;
  const Diag& d = g->diags[static_cast<size_t>(rec - 1)];
  WideString s = Widen(d.state), m = Widen(d.message);
  std::copy_n(s.data(), 5, state);
  state[5] = 0;
  *native = 0;
  size_t n = std::min<size_t>(m.size(), static_cast<size_t>(cap - 1));
  std::copy_n(m.data(), n, msg);
  msg[n] = 0;
  *len = static_cast<SQLSMALLINT>(m.size());
  return SQL_SUCCESS;
}

// The entries are matched to the members of Api by position. Fetch and MoreResults have the same
// signature, so swapping those two would still compile.
const Api kFake{AllocHandle, FreeHandle,    SetEnvAttr,   DriverConnectW, SetConnectAttr, Disconnect,  GetConnectAttr,
                ExecDirectW, NumResultCols, DescribeColW, Fetch,          GetData,        MoreResults, BindParameter,
                GetDiagRecW, ExecDirect,    DescribeCol,  GetDiagRec,     GetInfo,        EndTran,     DriverEncoding};

class FakeDriverTest : public ::testing::Test {
 protected:
  void SetUp() override { g = &driver; }
  // Runs after the locals of the test body are destroyed, so connections and results have had
  // their chance to free their handles.
  void TearDown() override {
    EXPECT_EQ(driver.handles, 0) << "every handle is freed";
    EXPECT_EQ(driver.wrongEntry, 0) << "text crossed only through the entry points the driver has";
    g = nullptr;
  }
  // Tests start afresh by assigning a new FakeDriver, which leaves g valid because the object
  // stays in place. An earlier connection must be gone by then, or its handles would be taken off
  // the new count.
  FakeDriver driver;
};

// A statement that succeeded without producing a row set, such as an INSERT.
const Step kRowCount{SQL_SUCCESS, {}, {}, {}};

TEST_F(FakeDriverTest, BatchResultIsTheFirstRowSet) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  Step ident{SQL_SUCCESS, {{"IDENT", SQL_NUMERIC, 0}}, {{"17"}}, {}};
  // A second row set with another value, so that a result taken from the wrong step would show.
  Step later{SQL_SUCCESS, {{"other", SQL_INTEGER}}, {{"99"}}, {}};
  const Case cases[] = {
      {"row counts before the row set", {kRowCount, kRowCount, ident, later}},
      {"first statement touched no rows", {Step{SQL_NO_DATA, {}, {}, {}}, ident}},
      {"row set first", {ident, kRowCount, later}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    driver.steps = c.steps;
    OdbcConnection conn("Driver=Fake;", kFake);
    auto r = conn.Execute("SET NOCOUNT ON\r\nINSERT INTO t VALUES (1)\r\nSELECT SCOPE_IDENTITY() as IDENT");
    EXPECT_EQ(driver.lastSql, "SET NOCOUNT ON\r\nINSERT INTO t VALUES (1)\r\nSELECT SCOPE_IDENTITY() as IDENT");
    ASSERT_FALSE(r->Eof());
    ASSERT_EQ(r->FieldCount(), 1);
    EXPECT_EQ(r->FieldName(0), "IDENT");
    EXPECT_EQ(r->Field(0), Variant(int32_t{17}));
    // The current row is still being read, so the steps behind the row set have not been asked for
    // yet.
    EXPECT_FALSE(driver.drained);
    r->MoveNext();
    EXPECT_TRUE(r->Eof());
    EXPECT_TRUE(driver.drained) << "the rest of the batch runs once the rows are read";
    // The result object is still in scope here: the statement is released when the batch ends, not
    // when the result is destroyed.
    EXPECT_EQ(conn.OpenStatements(), 0u);
  }
}

TEST_F(FakeDriverTest, BatchWithoutRowsConsumesEveryResult) {
  driver.steps = {Step{SQL_NO_DATA, {}, {}, {}}, kRowCount, kRowCount};
  OdbcConnection conn("Driver=Fake;", kFake);
  // Both cursors run the same script, since an execution goes back to step 0 and clears drained.
  for (Cursor cursor : {Cursor::ForwardOnly, Cursor::Static}) {
    auto r = conn.Execute("UPDATE t SET a = 1 WHERE 1 = 0\r\nDELETE FROM t\r\nINSERT INTO t VALUES (2)", cursor);
    EXPECT_TRUE(r->Eof());
    EXPECT_EQ(r->FieldCount(), 0);
    // A static cursor knows its number of rows, here 0, while a forward-only one answers -1 for
    // unknown.
    EXPECT_EQ(r->RowCount(), cursor == Cursor::Static ? 0 : -1);
    EXPECT_TRUE(driver.drained);
    EXPECT_EQ(driver.moreResultsAfterEnd, 0);
  }
}

TEST_F(FakeDriverTest, FailureOfALaterStatementIsReported) {
  Step rows{SQL_SUCCESS, {{"a", SQL_INTEGER}}, {{"1"}}, {}};
  Step failing{SQL_ERROR, {}, {}, {{"23000", "[FreeTDS][SQL Server]Violation of PRIMARY KEY constraint"}}};
  driver.steps = {rows, failing};
  OdbcConnection conn("Driver=Fake;", kFake);
  {
    auto r = conn.Execute("SELECT a FROM t\r\nINSERT INTO t VALUES (1)");
    EXPECT_EQ(r->Field(0), Variant(int32_t{1}));
    try {
      // Moving past the only row makes the result look for further results, and that runs into the
      // failing step.
      r->MoveNext();
      FAIL() << "the failing statement must raise";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), err::kDatabase);
      EXPECT_EQ(e.description(), "[23000] [FreeTDS][SQL Server]Violation of PRIMARY KEY constraint");
      EXPECT_EQ(e.source(), "quillon.db.odbc");
    }
    EXPECT_EQ(conn.OpenStatements(), 0u);
  }
  // Static: the same failure surfaces at execution.
  EXPECT_THROW(conn.Execute("SELECT a FROM t\r\nINSERT INTO t VALUES (1)", Cursor::Static), Error);
  // The state 23000 is not of class 08, so Session::Fail leaves the session unbroken and the
  // connection stays usable.
  EXPECT_TRUE(conn.IsAlive());
}

// The rows of the current result set from its current row on, as "a=1,b=x" lines after a line
// of the column names, as far as the result reads.
std::string RowSetText(Result& r) {
  // Rows are set off by a bar: column a with the rows 1, 2 and 3 gives "a|1|2|3", and a row set
  // without rows gives its column names alone.
  std::string out;
  for (int i = 0; i < r.FieldCount(); ++i) out += (i ? "," : "") + r.FieldName(i);
  for (; !r.Eof(); r.MoveNext()) {
    out += "|";
    for (int i = 0; i < r.FieldCount(); ++i) out += (i ? "," : "") + r.Field(i).ToString();
  }
  return out;
}

TEST_F(FakeDriverTest, NextResultSetMovesThroughTheBatchsRowSets) {
  Step first{SQL_SUCCESS, {{"a", SQL_INTEGER}}, {{"1"}, {"2"}, {"3"}}, {}};
  Step second{SQL_SUCCESS, {{"b", SQL_WVARCHAR}, {"c", SQL_BIT}}, {{"x", "1"}, {"y", "0"}}, {}};
  Step empty{SQL_SUCCESS, {{"d", SQL_INTEGER}}, {}, {}};
  Step third{SQL_SUCCESS, {{"e", SQL_INTEGER}}, {{"7"}}, {}};
  struct Case {
    const char* what;
    Cursor cursor;
    bool readFirst;  // read the first row set to its end before moving on
    // Expected RowCount after Execute and after each of the three successful moves.
    std::vector<int64_t> rowCounts;
  };
  const Case cases[] = {
      {"forward-only, read to the end", Cursor::ForwardOnly, true, {-1, -1, -1, -1}},
      {"forward-only, moved on at the first row", Cursor::ForwardOnly, false, {-1, -1, -1, -1}},
      {"static", Cursor::Static, true, {3, 2, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    driver = FakeDriver{};
    // The row sets are steps 1, 3, 4 and 6. The steps around them have no columns and must be
    // skipped, both between two row sets and after the last one.
    driver.steps = {Step{SQL_NO_DATA, {}, {}, {}}, first, kRowCount, second, empty, kRowCount, third, kRowCount};
    OdbcConnection conn("Driver=Fake;", kFake);
    auto r = conn.Execute("batch", c.cursor);
    EXPECT_EQ(r->RowCount(), c.rowCounts[0]);
    // When the first set is not read to its end, the rows 2 and 3 are still pending, and the move
    // below has to drop them.
    EXPECT_EQ(c.readFirst ? RowSetText(*r) : r->Field(0).ToString(), c.readFirst ? "a|1|2|3" : "1");
    ASSERT_TRUE(r->NextResultSet());
    EXPECT_EQ(r->RowCount(), c.rowCounts[1]);
    EXPECT_EQ(RowSetText(*r), "b,c|x,True|y,False");
    ASSERT_TRUE(r->NextResultSet()) << "a row set without rows counts";
    EXPECT_EQ(r->RowCount(), c.rowCounts[2]);
    EXPECT_EQ(RowSetText(*r), "d");
    ASSERT_TRUE(r->NextResultSet());
    EXPECT_EQ(r->RowCount(), c.rowCounts[3]);
    EXPECT_EQ(r->Field(0), Variant(int32_t{7}));
    // Only a row count is left behind this set. The call has to consume it before it can answer
    // false, which is why the driver counts as drained below.
    EXPECT_FALSE(r->NextResultSet()) << "the rest of this one is discarded";
    EXPECT_TRUE(r->Eof());
    EXPECT_FALSE(r->NextResultSet());
    EXPECT_TRUE(driver.drained);
    EXPECT_EQ(driver.moreResultsAfterEnd, 0);
    EXPECT_EQ(conn.OpenStatements(), 0u);
  }
}

TEST_F(FakeDriverTest, NextResultSetKeepsTheBatchsBehaviour) {
  Step first{SQL_SUCCESS, {{"a", SQL_INTEGER}}, {{"1"}, {"2"}}, {}};
  Step second{SQL_SUCCESS, {{"b", SQL_INTEGER}}, {{"5"}}, {}};
  Step failing{SQL_ERROR, {}, {}, {{"22012", "[FreeTDS][SQL Server]Divide by zero error encountered."}}};
  {
    SCOPED_TRACE("a result with one row set has no next one");
    driver.steps = {kRowCount, first, kRowCount};
    OdbcConnection conn("Driver=Fake;", kFake);
    auto r = conn.Execute("one");
    EXPECT_FALSE(r->NextResultSet());
    EXPECT_TRUE(r->Eof());
    EXPECT_TRUE(driver.drained) << "the statements after the row set still ran";
    EXPECT_EQ(conn.OpenStatements(), 0u);
    auto none = conn.Execute("none");
    EXPECT_FALSE(none->NextResultSet()) << "a batch without rows";
  }
  {
    SCOPED_TRACE("a failure between the row sets");
    driver = FakeDriver{};
    // The failing step lies between two row sets, so the second one is never reached.
    driver.steps = {first, failing, second};
    OdbcConnection conn("Driver=Fake;", kFake);
    auto r = conn.Execute("failing");
    EXPECT_THROW(r->NextResultSet(), Error) << "moving on runs the failing statement";
    EXPECT_TRUE(r->Eof());
    EXPECT_EQ(conn.OpenStatements(), 0u);
  }
  {
    SCOPED_TRACE("the later row sets outlive the next statement on the connection");
    driver = FakeDriver{};
    driver.steps = {first, second};
    OdbcConnection conn("Driver=Fake;", kFake);
    auto r = conn.Execute("two");
    // The fake keeps one cursor for all statements, and this execution takes it back to step 0.
    // The texts below come out right only if r no longer depends on that cursor and has its
    // remaining rows and its second row set in memory.
    auto other = conn.Execute("two again");
    EXPECT_EQ(RowSetText(*r), "a|1|2");
    ASSERT_TRUE(r->NextResultSet());
    EXPECT_EQ(RowSetText(*r), "b|5");
    EXPECT_EQ(RowSetText(*other), "a|1|2");
    r->Close();
    EXPECT_FALSE(r->NextResultSet()) << "a closed result";
  }
}

TEST_F(FakeDriverTest, ValuesByColumnType) {
  Step s{SQL_SUCCESS,
         {{"num0", SQL_NUMERIC, 0},
          {"bignum", SQL_DECIMAL, 0},
          {"num2", SQL_DECIMAL, 2},
          {"big", SQL_BIGINT},
          {"small", SQL_BIGINT},
          {"flag", SQL_BIT},
          {"txt", SQL_WLONGVARCHAR},
          {"nul", SQL_INTEGER}},
         {{"42", "12345678901234567890", "2.5", "5000000000", "-7", "1", std::string(5000, 'x') + "\xce\xb1",
           std::nullopt}},
         {}};
  driver.steps = {s};
  OdbcConnection conn("Driver=Fake;", kFake);
  auto r = conn.Execute("SELECT ...");
  // A NUMERIC with scale 0 becomes an integer when it fits.
  EXPECT_EQ(r->Field(0), Variant(int32_t{42}));
  EXPECT_EQ(r->Field(1).type(), VarType::Double);
  // Twenty digits exceed the largest signed 64-bit integer, 9223372036854775807, so the value is
  // given as a Double.
  EXPECT_DOUBLE_EQ(r->Field(1).ToDouble(), 12345678901234567890.0);
  EXPECT_EQ(r->Field(2), Variant(2.5));
  // A BIGINT beyond 32 bits becomes a Double, while -7 from the same column type stays an int32.
  EXPECT_EQ(r->Field(3), Variant(5000000000.0));
  EXPECT_EQ(r->Field(4), Variant(int32_t{-7}));
  EXPECT_EQ(r->Field(5), Variant(true));
  EXPECT_EQ(r->Field(6), Variant(std::string(5000, 'x') + "\xce\xb1")) << "text read in parts";
  EXPECT_TRUE(r->Field(7).IsNull());
}

TEST_F(FakeDriverTest, ProcedureReturnValueArrivesAfterTheLastResult) {
  for (bool wantResult : {false, true}) {
    SCOPED_TRACE(wantResult ? "with result" : "without result");
    driver = FakeDriver{};
    // The procedure's rows lie between two row counts, so the return value comes only after one
    // more result has been consumed behind them.
    Step rows{SQL_SUCCESS, {{"page_ref", SQL_INTEGER}, {"title", SQL_WVARCHAR}}, {{"1", "One"}, {"2", "Two"}}, {}};
    driver.steps = {kRowCount, rows, kRowCount};
    driver.returnValue = 5;
    OdbcConnection conn("Driver=Fake;", kFake);
    std::vector<Parameter> params{
        {"@RETURN_VALUE", ParamType::Integer, ParamDirection::ReturnValue, 4, {}},
        {"@theReportRef", ParamType::Integer, ParamDirection::Input, 4, Variant(int32_t{12})},
        {"@theName", ParamType::VarChar, ParamDirection::Input, 255, Variant("O'Brien \xce\xa9")},
        {"@theFlag", ParamType::Boolean, ParamDirection::Input, 0, Variant(true)},
        {"@theNote", ParamType::VarChar, ParamDirection::Input, 255, Variant::Null()},
    };
    auto r = conn.CallProcedure("usp_GetPages", params, wantResult);
    // The return value takes the first question mark. It is therefore bound[0], and the four
    // inputs follow in bound[1] to bound[4].
    EXPECT_EQ(driver.lastSql, "{? = call usp_GetPages(?, ?, ?, ?)}");
    ASSERT_EQ(driver.bound.size(), 5u);
    EXPECT_EQ(driver.bound[0].io, SQL_PARAM_OUTPUT);
    EXPECT_EQ(driver.bound[0].sqlType, SQL_INTEGER);
    EXPECT_EQ(driver.bound[1].sqlType, SQL_INTEGER);
    EXPECT_EQ(driver.bound[1].integer, 12);
    EXPECT_EQ(driver.bound[2].sqlType, SQL_WVARCHAR);
    EXPECT_EQ(driver.bound[2].size, 255u);
    EXPECT_EQ(driver.bound[3].sqlType, SQL_BIT);
    // Indicators count bytes: the omega takes two bytes in UTF-8 but is a single unit here, and
    // nine units make 18 bytes.
    EXPECT_EQ(driver.bound[2].length, 18) << "nine UTF-16 units";
    EXPECT_EQ(driver.bound[4].length, SQL_NULL_DATA);
    // Checked before any row is read. With a result wanted, the rows must already be held in
    // memory, because the driver writes the return value only at the end of the batch.
    EXPECT_TRUE(driver.returnWritten);
    EXPECT_EQ(params[0].value, Variant(int32_t{5}));
    if (!wantResult) {
      EXPECT_EQ(r, nullptr);
      continue;
    }
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->RowCount(), 2);
    EXPECT_EQ(r->Field(1), Variant("One"));
    r->MoveNext();
    EXPECT_EQ(r->Field(0), Variant(int32_t{2}));
    r->MoveNext();
    EXPECT_TRUE(r->Eof());
  }
}

TEST_F(FakeDriverTest, ConnectFailureMasksThePassword) {
  driver.connectRc = SQL_ERROR;
  driver.connectDiags = {{"28000", "[FreeTDS][SQL Server]Login failed for user 'web' (pwd=Secret123)"},
                         {"08001", "[FreeTDS][SQL Server]Unable to connect to data source"}};
  try {
    // A destructor does not run for an object whose constructor threw, so the constructor has to
    // see to it that the handles it had allocated are freed.
    OdbcConnection conn("Driver=SQL Server;server=db1;uid=web;pwd=Secret123;database=members;", kFake);
    FAIL() << "connect must fail";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), err::kDatabase);
    EXPECT_EQ(e.description(),
              "[28000] [FreeTDS][SQL Server]Login failed for user 'web' (pwd=***); "
              "[08001] [FreeTDS][SQL Server]Unable to connect to data source");
    // what() is a second way out for the text, so the password must be missing there as well.
    EXPECT_EQ(std::string(e.what()).find("Secret123"), std::string::npos);
  }
  // TearDown checks that the environment and connection handles were freed.
}

TEST_F(FakeDriverTest, LostLinkMakesTheConnectionUnusable) {
  // The state is of class 08, so Session::Fail marks the session broken before it throws.
  driver.steps = {Step{SQL_ERROR, {}, {}, {{"08S01", "[FreeTDS][SQL Server]Communication link failure"}}}};
  OdbcConnection conn("Driver=Fake;", kFake);
  EXPECT_TRUE(conn.IsAlive());
  EXPECT_THROW(conn.Execute("SELECT 1"), Error);
  EXPECT_FALSE(conn.IsAlive());
  EXPECT_FALSE(conn.Reusable());

  // A second connection has a session of its own and is not affected by the failure of the first.
  // None of its calls has failed, so only the driver's dead flag can make it unusable.
  OdbcConnection other("Driver=Fake;", kFake);
  driver.dead = true;  // the driver noticed the link went down
  EXPECT_FALSE(other.Reusable());
}

TEST_F(FakeDriverTest, LoginTimeoutSetting) {
  { OdbcConnection c("Driver=Fake;", kFake); }
  EXPECT_EQ(driver.loginTimeout, 15u) << "an unreachable server must not hang a page";
  settings::Override("odbc_login_timeout", "3");
  { OdbcConnection c("Driver=Fake;", kFake); }
  EXPECT_EQ(driver.loginTimeout, 3u);
  // Not a number. It has to be refused with kInvalidCall, not replaced by the default of 15
  // without a word.
  settings::Override("odbc_login_timeout", "soon");
  try {
    OdbcConnection c("Driver=Fake;", kFake);
    ADD_FAILURE() << "a bad setting must raise";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), err::kInvalidCall);
  }
  // SetUp resets only the driver pointer, so the test has to end its own override or later tests
  // would run with it.
  settings::Override("odbc_login_timeout", std::nullopt);
}

// Text crosses in the driver's own encoding, never converted by the driver manager: UTF-8
// bytes through the narrow entry points, UTF-16 units through the W ones. TearDown checks
// that no call went through an entry point the driver lacks.
TEST_F(FakeDriverTest, TextCrossesInTheDriversEncoding) {
  // Six characters that take 12 bytes in UTF-8 and 7 units in UTF-16, where the last character
  // before the quote needs a surrogate pair.
  const std::string hostile = "x\xc4\xa7\xc5\x9c\xc4\x80\xf0\x9f\x90\xa7'";  // U+0127 U+015C U+0100 U+1F427
  // The low bytes of 0x0127, 0x015C and 0x0100 are a quote, a backslash and a zero. A conversion
  // that kept only low bytes would change the meaning of the statement.
  const WideString units{'x', 0x0127, 0x015C, 0x0100, 0xD83D, 0xDC27, '\''};
  for (Encoding encoding : {Encoding::Narrow, Encoding::Wide}) {
    SCOPED_TRACE(encoding == Encoding::Wide ? "wide driver" : "narrow driver");
    driver = FakeDriver{};
    driver.encoding = encoding;
    driver.steps = {Step{SQL_SUCCESS, {{"n" + hostile, SQL_WVARCHAR}}, {{std::string(3000, 'a') + hostile}}, {}}};
    OdbcConnection conn("Driver=Fake;", kFake);
    auto r = conn.Execute("SELECT '" + hostile + "'");
    // ExecDirectW converts its text back to UTF-8, so this holds for both encodings. The exact
    // units a wide driver received are compared separately below.
    EXPECT_EQ(driver.lastSql, "SELECT '" + hostile + "'");
    if (encoding == Encoding::Wide) {
      EXPECT_EQ(driver.lastWide, Widen("SELECT '") + units + Widen("'"));
    }
    EXPECT_EQ(r->FieldName(0), "n" + hostile);
    EXPECT_EQ(r->Field(0), Variant(std::string(3000, 'a') + hostile)) << "read in parts";

    driver.steps = {Step{SQL_ERROR, {}, {}, {{"42S02", "no such table: " + hostile}}}};
    try {
      conn.Execute("SELECT * FROM t");
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.description(), "[42S02] no such table: " + hostile);
    }

    // With no steps left Executed supplies a plain success, which is enough for a call whose
    // result is not wanted.
    driver.steps = {};
    std::vector<Parameter> params{{"@a", ParamType::VarChar, ParamDirection::Input, 10, Variant(hostile)}};
    conn.CallProcedure("usp_a", params, false);
    ASSERT_EQ(driver.bound.size(), 1u);
    EXPECT_EQ(driver.bound[0].cType, encoding == Encoding::Wide ? SQL_C_WCHAR : SQL_C_CHAR);
    EXPECT_EQ(driver.bound[0].bytes, encoding == Encoding::Wide
                                         ? std::string(reinterpret_cast<const char*>(units.data()), units.size() * 2)
                                         : hostile);
    // The parameter is declared with size 10. Seven units fit into that, but the narrow form has
    // 12 bytes and raises the size to 12.
    EXPECT_EQ(driver.bound[0].size, encoding == Encoding::Wide ? 10u : 12u) << "never shorter than the text";

    // Invalid UTF-8 has no exact UTF-16 form: refused before the wide driver sees anything. A
    // narrow driver takes the bytes as they are.
    driver.events.clear();
    // Bytes are counted from 0: SELECT, the space, the quote and the letter a take 0 to 8, so the
    // first invalid byte is at 9.
    const std::string invalid = "SELECT 'a\xff\xc4'";
    if (encoding == Encoding::Wide) {
      try {
        conn.Execute(invalid);
        ADD_FAILURE() << "no error";
      } catch (const Error& e) {
        EXPECT_EQ(e.number(), err::kInvalidCall);
        EXPECT_NE(e.description().find("not valid UTF-8 (at byte 9)"), std::string::npos) << e.description();
      }
      // The log was cleared just before, so an empty one shows that the statement never reached
      // the driver.
      EXPECT_TRUE(driver.events.empty());
    } else {
      conn.Execute(invalid);
      EXPECT_EQ(driver.lastSql, invalid);
    }
  }
}

TEST_F(FakeDriverTest, ConnectionRefusedWhenTextCouldNotCrossExactly) {
  struct Case {
    const char* what;
    std::string connectionString;
    Encoding encoding;
    const char* message;
  };
  const Case cases[] = {
      {"non-ASCII connection string", "Driver=Fake;pwd=s\xc4\xa7;", Encoding::Narrow, "beyond ASCII"},
      {"driver of unknown encoding", "Driver=Fake;", Encoding::Unknown, "narrow or wide"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    driver = FakeDriver{};
    driver.encoding = c.encoding;
    try {
      OdbcConnection conn(c.connectionString, kFake);
      ADD_FAILURE() << "connected";
    } catch (const Error& e) {
      EXPECT_NE(e.description().find(c.message), std::string::npos) << e.description();
      EXPECT_EQ(e.description().find("s\xc4\xa7"), std::string::npos) << "no secret in the text";
    }
    // Checked inside the loop because the next case resets the driver, and its handle count with
    // it, before TearDown could see it.
    EXPECT_EQ(driver.handles, 0);
  }
}

// SQL Server: autocommit off, an application lock owned by the transaction with the
// resource bound as a parameter, SQLEndTran, autocommit back on; the DBMS is asked once.
TEST_F(FakeDriverTest, SqlServerTransactionHoldsAnApplicationLock) {
  settings::Override("odbc_lock_timeout_ms", "2500");
  OdbcConnection conn("Driver=Fake;", kFake);
  // The quote and the comment marker would end a literal if the name were pasted into the
  // statement. The logged text must hold only question marks.
  const std::string resource = "individual_loc:42'; --";
  const std::vector<std::string> begin = {"autocommit off", "exec {? = call sp_getapplock(?, ?, ?, ?)}"};
  conn.BeginExclusive(resource);
  ASSERT_EQ(driver.bound.size(), 5u);
  const WideString wide = Widen(resource);
  EXPECT_EQ(driver.bound[1].bytes, std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2));
  // The length is given explicitly, since the literal contains zero bytes that would otherwise end
  // it: nine letters of two bytes make 18, and the eleven of the next line make 22.
  EXPECT_EQ(driver.bound[2].bytes, std::string("E\0x\0c\0l\0u\0s\0i\0v\0e\0", 18));
  EXPECT_EQ(driver.bound[3].bytes, std::string("T\0r\0a\0n\0s\0a\0c\0t\0i\0o\0n\0", 22));
  EXPECT_EQ(driver.bound[4].integer, 2500);
  // The refusal happens before any driver call. The list of events compared below has no entry for
  // it.
  EXPECT_THROW(conn.BeginExclusive("other"), Error) << "one transaction at a time";
  conn.EndTransaction(true);
  conn.BeginExclusive(resource);
  conn.EndTransaction(false);
  // Two transactions follow each other on this connection, yet the DBMS name stands only once at
  // the front.
  std::vector<std::string> expected = {"dbms name"};
  for (const char* end : {"commit", "rollback"}) {
    expected.insert(expected.end(), begin.begin(), begin.end());
    expected.insert(expected.end(), {end, "autocommit on"});
  }
  EXPECT_EQ(driver.events, expected);

  // A refused lock is an error, and the transaction is rolled back.
  for (SQLINTEGER refused : {-1, -3, -999}) {
    driver.events.clear();
    // The lock procedure's return value decides. Negative values are refusals, while the 0 used so
    // far and the 1 further down are grants.
    driver.returnValue = refused;
    try {
      conn.BeginExclusive(resource);
      ADD_FAILURE() << "lock refused with " << refused << " but no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), err::kDatabase);
      EXPECT_NE(e.description().find("returned " + std::to_string(refused)), std::string::npos) << e.description();
      if (refused == -1) {
        EXPECT_NE(e.description().find("timed out after 2500 ms"), std::string::npos);
      }
    }
    // The lock is requested inside the transaction, so a refusal still has to roll back and switch
    // autocommit on again. The name of the DBMS is known by now and is not asked for.
    EXPECT_EQ(driver.events, (std::vector<std::string>{begin[0], begin[1], "rollback", "autocommit on"}));
  }
  // A transaction left open is rolled back before the connection serves again.
  driver.returnValue = 1;  // granted after waiting
  conn.BeginExclusive(resource);
  driver.events.clear();
  // Asking whether the connection can be reused is what rolls back the open transaction, so this
  // call changes state and its place in the order matters.
  EXPECT_TRUE(conn.Reusable());
  EXPECT_EQ(driver.events, (std::vector<std::string>{"rollback", "autocommit on"}));
  EXPECT_THROW(conn.EndTransaction(true), Error) << "nothing left to end";
  settings::Override("odbc_lock_timeout_ms", std::nullopt);
}

TEST_F(FakeDriverTest, TransactionsByDbms) {
  struct Case {
    const char* dbms;
    std::vector<std::string> events;  // after BeginExclusive and EndTransaction(true)
    // Error number expected, or 0 when the transaction must succeed.
    int error;
  };
  // SQLite is driven by SQL statements alone, with no autocommit change and no SQLEndTran. For
  // PostgreSQL the name is the last thing asked before the refusal.
  const Case cases[] = {
      {"SQLite", {"dbms name", "exec BEGIN IMMEDIATE", "exec COMMIT"}, 0},
      {"PostgreSQL", {"dbms name"}, err::kNotSupported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dbms);
    driver = FakeDriver{};
    driver.dbms = c.dbms;
    OdbcConnection conn("Driver=Fake;", kFake);
    try {
      conn.BeginExclusive("individual_loc:1");
      conn.EndTransaction(true);
      // Reached only when nothing was thrown, so a DBMS that should have been refused fails here.
      EXPECT_EQ(c.error, 0);
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), c.error) << e.what();
    }
    EXPECT_EQ(driver.events, c.events) << "nothing changed before a refusal";
  }
}

TEST(OdbcCallText, Forms) {
  using P = Parameter;
  P ret{"@RETURN_VALUE", ParamType::Integer, ParamDirection::ReturnValue, 4, {}};
  P in{"@theRef", ParamType::Integer, ParamDirection::Input, 4, Variant(int32_t{1})};
  // Without inputs the parentheses are left out altogether, also when there is a return value.
  EXPECT_EQ(CallText("usp_a", {}), "{call usp_a}");
  EXPECT_EQ(CallText("usp_a", {ret}), "{? = call usp_a}");
  EXPECT_EQ(CallText("usp_a", {in, in}), "{call usp_a(?, ?)}");
  EXPECT_EQ(CallText("dbo.usp_a", {ret, in, in, in}), "{? = call dbo.usp_a(?, ?, ?)}");
  // A bracketed name may contain a space. The unclosed bracket in the list below is refused.
  EXPECT_EQ(CallText("[dbo].[usp a]", {ret, in}), "{? = call [dbo].[usp a](?)}");
  // The procedure name becomes part of the call text and cannot be bound, so characters that could
  // close or extend the call escape must be turned down.
  for (const char* bad : {"", "usp_a; DROP TABLE t", "usp_a}", "x(1)", "[unclosed", "a'b"}) {
    SCOPED_TRACE(bad);
    try {
      CallText(bad, {in});
      FAIL();
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), err::kInvalidCall);
    }
  }
  EXPECT_THROW(CallText("usp_a", {in, ret}), Error) << "a return value after the inputs cannot be placed";
}

TEST(OdbcText, WideConversion) {
  const std::string texts[] = {"", "plain", "O'Brien \xce\xa9 \xe6\x9d\xb1\xe4\xba\xac", "\xf0\x9f\x98\x80 emoji"};
  for (const std::string& t : texts) EXPECT_EQ(Narrow(Widen(t)), t);
  EXPECT_EQ(Widen("\xf0\x9f\x98\x80").size(), 2u) << "a surrogate pair";
  // 0xD800 opens a pair but is followed by a letter, and 0xDC00 closes one that was never opened.
  // The array has no terminating zero, so the length 4 is passed.
  const SQLWCHAR lone[] = {'a', 0xD800, 'b', 0xDC00};
  EXPECT_EQ(Narrow(lone, 4),
            "a\xef\xbf\xbd"
            "b\xef\xbf\xbd")
      << "unpaired surrogates become U+FFFD";
}

TEST(OdbcPasswords, FoundInEveryForm) {
  // The key here is pwd in lower case; the next check uses PASSWORD and PWD, so case and spelling
  // must not matter.
  EXPECT_EQ(PasswordValues("Driver=SQL Server;server=s;uid=u;pwd=Secret123;database=d;"),
            std::vector<std::string>{"Secret123"});
  // Inside braces a semicolon does not end the value and a doubled closing brace stands for one,
  // so {a;b}}c} is read as a;b}c. Both keys count, in the order they appear.
  EXPECT_EQ(PasswordValues("DSN=x; PASSWORD = {a;b}}c} ;PWD=zz"), (std::vector<std::string>{"a;b}c", "zz"}));
  EXPECT_TRUE(PasswordValues("Driver=SQLite3;Database=/tmp/x.db;").empty());
  // No equals sign follows pwd here, so neither place is the value of a key. Both are masked
  // because the secret is long enough to be hidden as a whole word.
  EXPECT_EQ(MaskSecrets("pwd Secret123 and Secret123", {"Secret123"}), "pwd *** and ***");
}

}  // namespace
}  // namespace quillon::db::odbc
