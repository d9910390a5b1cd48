// The backend's batch, procedure and failure handling against a scripted driver: result
// sequences a SQL Server batch produces (row counts before the row set, SQL_NO_DATA for a
// first statement that touched nothing, failures after the rows), return values that arrive
// only after the last result, lost links and diagnostics that would leak a password.
#include "core/db/odbc/odbc_command.hpp"
#include "core/db/odbc/odbc_connection.hpp"
#include "core/db/odbc/odbc_result.hpp"
#include "core/settings.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace quillon::db::odbc {
namespace {

// Plays a scripted ODBC driver and checks how the backend reads it. A test fills a FakeDriver with
// steps, one for each result of a batch; the functions in kFake reach it through the pointer g,
// move its position forward and record what the backend sent. Executing starts at the first step,
// MoreResults goes to the next, and Fetch and GetData read the rows of the current one. The
// fixture sets g before a test and afterwards checks that handles were freed and the right entry
// points used, so connections must be gone by then.
struct FakeColumn {
  std::string name;
  SQLSMALLINT type = SQL_WVARCHAR;
  SQLSMALLINT scale = 0;
};
using Row = std::vector<std::optional<std::string>>;
// state needs at least five characters, because the functions that hand out records copy exactly
// five.
struct Diag {
  std::string state, message;
};
// What SQLExecDirect (first step) or one SQLMoreResults call (later steps) returns.
struct Step {
  SQLRETURN rc = SQL_SUCCESS;
  // No columns means a step that produced no row set, such as the row count of an INSERT.
  std::vector<FakeColumn> columns;
  std::vector<Row> rows;
  std::vector<Diag> diags;
};
// buffer and indicator point into the caller's memory. As in ODBC, they are read when the
// statement executes and written when its results end, not at binding.
struct Bound {
  SQLSMALLINT io, cType, sqlType;
  SQLULEN size;
  SQLPOINTER buffer;
  SQLLEN* indicator;
  // Input as the driver saw it at execution (the buffers are gone after the call).
  SQLINTEGER integer = 0;
  // Copy of the indicator at execution: a byte count for text, or SQL_NULL_DATA for null.
  SQLLEN length = 0;
  std::string bytes;  // the bound text's bytes (UTF-16 units as two bytes each, low first)
};

// Script, log and position in one. Assigning a fresh FakeDriver resets all three, which is right
// only while no connection is open, because handles is a running balance.
struct FakeDriver {
  SQLRETURN connectRc = SQL_SUCCESS;
  std::vector<Diag> connectDiags;
  // Stays in place after a run, so executing again replays it from the first step.
  std::vector<Step> steps;
  std::vector<Bound> bound;
  SQLINTEGER returnValue = 0;  // written into a bound output when the last result is consumed
  bool returnWritten = false;
  bool dead = false;
  SQLUINTEGER loginTimeout = 0;
  Encoding encoding = Encoding::Wide;  // which entry points the driver has
  std::string dbms = "Microsoft SQL Server";
  // Observations.
  std::string lastSql;
  // Kept beside lastSql so that a test can look at the units themselves, before conversion to
  // UTF-8.
  WideString lastWide;              // the text the W entry point received
  std::vector<std::string> events;  // statements, autocommit changes and transaction ends, in order
  int wrongEntry = 0;               // calls of entry points the driver does not have
  // Allocated minus freed; the fixture expects 0 at the end.
  int handles = 0;
  // Calls of SQLMoreResults made although it had already answered SQL_NO_DATA.
  int moreResultsAfterEnd = 0;
  // Cursor position.
  size_t step = 0, row = 0;
  // started lets the first Fetch stay on row 0; drained says that the last step has been left.
  bool started = false, drained = false;
  // Position within the text column being read, in bytes for SQL_C_CHAR and in units for
  // SQL_C_WCHAR. SIZE_MAX marks a text handed out in full.
  size_t textOffset = 0;
  int textColumn = -1;
  std::vector<Diag> diags;
};
// The entry points are plain functions without a context argument, so they find the running test's
// driver here.
thread_local FakeDriver* g = nullptr;

// The addresses serve as non-null handles; the numbers themselves are never read.
int dummy[64];

SQLRETURN AllocHandle(SQLSMALLINT, SQLHANDLE, SQLHANDLE* out) {
  *out = &dummy[g->handles++ % 64];
  return SQL_SUCCESS;
}
SQLRETURN FreeHandle(SQLSMALLINT, SQLHANDLE) {
  --g->handles;
  return SQL_SUCCESS;
}
SQLRETURN SetEnvAttr(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER) { return SQL_SUCCESS; }
SQLRETURN DriverConnectW(SQLHDBC, SQLHWND, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLUSMALLINT) {
  // Set even when connecting succeeds; they matter once the backend asks for records after a
  // failure.
  g->diags = g->connectDiags;
  return g->connectRc;
}
SQLRETURN SetConnectAttr(SQLHDBC, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER) {
  // ODBC passes integer attributes inside the pointer argument itself, so the pointer is cast and
  // not followed.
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
// Makes a step current, with the position before its first row and its own diagnostics in place of
// the earlier ones. The step must exist.
void Enter(size_t step) {
  g->step = step;
  g->row = 0;
  g->started = false;
  g->diags = g->steps[step].diags;
}
// Common part of both execute entry points: logs the text, copies the bound inputs while their
// buffers are still valid, and starts the script at step 0.
SQLRETURN Executed(const std::string& sql) {
  g->lastSql = sql;
  g->events.push_back("exec " + sql);
  g->drained = false;
  for (Bound& b : g->bound) {
    b.length = *b.indicator;
    if (b.cType == SQL_C_SLONG) b.integer = *static_cast<SQLINTEGER*>(b.buffer);
    // A null parameter has a negative length and is skipped, as it has no bytes to copy.
    if ((b.cType == SQL_C_CHAR || b.cType == SQL_C_WCHAR) && b.length >= 0)
      b.bytes.assign(static_cast<const char*>(b.buffer), static_cast<size_t>(b.length));
  }
  // Without a script a statement succeeds and returns no columns.
  if (g->steps.empty()) g->steps.push_back(Step{});
  Enter(0);
  return g->steps[0].rc;
}
SQLRETURN ExecDirectW(SQLHSTMT, SQLWCHAR* sql, SQLINTEGER len) {
  if (g->encoding != Encoding::Wide) ++g->wrongEntry;
  size_t n = 0;
  // With SQL_NTS the length is found by counting up to the terminator.
  if (len == SQL_NTS) while (sql[n]) ++n;
  else n = static_cast<size_t>(len);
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
  // ODBC numbers columns from 1. A column outside the step makes at() throw.
  const FakeColumn& c = g->steps[g->step].columns.at(col - 1);
  WideString w = Widen(c.name);
  // cap includes the terminator, so at most cap - 1 units of the name are kept.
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
  // Enter left the position at row 0, so the first call stays there and later ones advance.
  if (g->started) ++g->row;
  g->started = true;
  // Forgets the text being read, so that the same column starts from its beginning in the new row.
  g->textColumn = -1;
  return g->row < s.rows.size() ? SQL_SUCCESS : SQL_NO_DATA;
}
SQLRETURN GetData(SQLHSTMT, SQLUSMALLINT col, SQLSMALLINT cType, SQLPOINTER buf, SQLLEN len, SQLLEN* ind) {
  const std::optional<std::string>& v = g->steps[g->step].rows.at(g->row).at(col - 1);
  // Null shows in the indicator alone; the buffer is left untouched.
  if (!v) {
    *ind = SQL_NULL_DATA;
    return SQL_SUCCESS;
  }
  switch (cType) {
    // Numbers are scripted as text and converted on request, so a cell that does not parse throws
    // here.
    case SQL_C_SBIGINT: *static_cast<SQLBIGINT*>(buf) = std::stoll(*v); *ind = 8; return SQL_SUCCESS;
    case SQL_C_DOUBLE: *static_cast<double*>(buf) = std::stod(*v); *ind = 8; return SQL_SUCCESS;
    case SQL_C_BIT: *static_cast<unsigned char*>(buf) = *v == "1"; *ind = 1; return SQL_SUCCESS;
    case SQL_C_CHAR: {
      if (g->textColumn != col) { g->textColumn = col; g->textOffset = 0; }
      else if (g->textOffset == SIZE_MAX) return SQL_NO_DATA;
      // The indicator reports what was left before this call, not what was copied, so the caller
      // can tell that more follows.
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
      if (g->textColumn != col) { g->textColumn = col; g->textOffset = 0; }
      else if (g->textOffset == SIZE_MAX) return SQL_NO_DATA;
      WideString w = Widen(*v);
      size_t rest = w.size() - g->textOffset;
      // A buffer of 8 bytes holds 3 units and the terminator. A text of 5 units then arrives as 3
      // with indicator 10 and SQL_SUCCESS_WITH_INFO, next as 2 with indicator 4 and SQL_SUCCESS; a
      // further call gets SQL_NO_DATA.
      size_t cap = static_cast<size_t>(len) / sizeof(SQLWCHAR) - 1;
      size_t n = std::min(rest, cap);
      auto* out = static_cast<SQLWCHAR*>(buf);
      std::copy_n(w.data() + g->textOffset, n, out);
      out[n] = 0;
      *ind = static_cast<SQLLEN>(rest * sizeof(SQLWCHAR));
      g->textOffset = n < rest ? g->textOffset + n : SIZE_MAX;
      return n < rest ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    }
    // A target type outside the five above fails, so a backend asking for another one is noticed.
    default: return SQL_ERROR;
  }
}
// Moves to the next step while there is one. Past the last it sets drained, writes the output
// parameters and returns SQL_NO_DATA; calls after that are merely counted.
SQLRETURN MoreResults(SQLHSTMT) {
  if (g->drained) {
    ++g->moreResultsAfterEnd;
    return SQL_NO_DATA;
  }
  if (g->step + 1 < g->steps.size()) {
    Enter(g->step + 1);
    // The scripted code of the step, which is how a later statement of a batch fails.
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
  // Positions start at 1 and may arrive in any order; binding a position again replaces the
  // earlier entry.
  if (g->bound.size() < pos) g->bound.resize(pos);
  g->bound[pos - 1] = Bound{io, cType, sqlType, size, buf, ind};
  return SQL_SUCCESS;
}
SQLRETURN GetDiagRec(SQLSMALLINT, SQLHANDLE, SQLSMALLINT rec, SQLCHAR* state, SQLINTEGER* native, SQLCHAR* msg,
                     SQLSMALLINT cap, SQLSMALLINT* len) {
  if (g->encoding != Encoding::Narrow) ++g->wrongEntry;
  // Records are numbered from 1, and SQL_NO_DATA behind the last one ends the reader's loop.
  if (rec < 1 || static_cast<size_t>(rec) > g->diags.size()) return SQL_NO_DATA;
  const Diag& d = g->diags[static_cast<size_t>(rec - 1)];
  std::copy_n(d.state.data(), 5, reinterpret_cast<char*>(state));
  state[5] = 0;
  *native = 0;
  // The copy is cut to fit, while the length reported below is that of the whole message, so the
  // reader has to cap it.
  size_t n = std::min<size_t>(d.message.size(), static_cast<size_t>(cap - 1));
  std::copy_n(d.message.data(), n, reinterpret_cast<char*>(msg));
  msg[n] = 0;
  *len = static_cast<SQLSMALLINT>(d.message.size());
  return SQL_SUCCESS;
}
SQLRETURN GetInfo(SQLHDBC, SQLUSMALLINT what, SQLPOINTER value, SQLSMALLINT cap, SQLSMALLINT* len) {
  if (what != SQL_DBMS_NAME) return SQL_ERROR;
  const size_t n = std::min<size_t>(g->dbms.size(), static_cast<size_t>(cap - 1));
  std::copy_n(g->dbms.data(), n, static_cast<char*>(value));
  static_cast<char*>(value)[n] = 0;
  *len = static_cast<SQLSMALLINT>(g->dbms.size());
  // Logged among the statements, so a test can see when the name was asked for.
  g->events.push_back("dbms name");
  return SQL_SUCCESS;
}
SQLRETURN EndTran(SQLSMALLINT, SQLHANDLE, SQLSMALLINT how) {
  g->events.push_back(how == SQL_COMMIT ? "commit" : "rollback");
  return SQL_SUCCESS;
}
// Ignores its arguments and answers with the encoding the test has scripted.
Encoding DriverEncoding(SQLHDBC, std::string_view) { return g->encoding; }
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

const Api kFake{AllocHandle,   FreeHandle,   SetEnvAttr,  DriverConnectW, SetConnectAttr, Disconnect,    GetConnectAttr,
                ExecDirectW,   NumResultCols, DescribeColW, Fetch,         GetData,        MoreResults,   BindParameter,
                GetDiagRecW,   ExecDirect,   DescribeCol, GetDiagRec,     GetInfo,        EndTran,       DriverEncoding};

// Connections call through g even in their destructors, so a test must let them go out of scope
// before TearDown clears it. The test bodies hold them as locals.
class FakeDriverTest : public ::testing::Test {
 protected:
  void SetUp() override { g = &driver; }
  void TearDown() override {
    EXPECT_EQ(driver.handles, 0) << "every handle is freed";
    EXPECT_EQ(driver.wrongEntry, 0) << "text crossed only through the entry points the driver has";
    g = nullptr;
  }
  FakeDriver driver;
};

// A statement that succeeded without a row set.
const Step kRowCount{SQL_SUCCESS, {}, {}, {}};

// The first step that has columns becomes the result, whatever came before it. A later row set is
// run through but never shown.
TEST_F(FakeDriverTest, BatchResultIsTheFirstRowSet) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  Step ident{SQL_SUCCESS, {{"IDENT", SQL_NUMERIC, 0}}, {{"17"}}, {}};
  Step later{SQL_SUCCESS, {{"other", SQL_INTEGER}}, {{"99"}}, {}};
  const Case cases[] = {
      {"row counts before the row set", {kRowCount, kRowCount, ident, later}},
      {"first statement touched no rows", {Step{SQL_NO_DATA, {}, {}, {}}, ident}},
      {"row set first", {ident, kRowCount, later}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    driver.steps = c.steps;
    // Created anew in each round and destroyed at its end, so the handle balance returns to 0
    // between cases.
    OdbcConnection conn("Driver=Fake;", kFake);
    auto r = conn.Execute("SET NOCOUNT ON\r\nINSERT INTO t VALUES (1)\r\nSELECT SCOPE_IDENTITY() as IDENT");
    EXPECT_EQ(driver.lastSql, "SET NOCOUNT ON\r\nINSERT INTO t VALUES (1)\r\nSELECT SCOPE_IDENTITY() as IDENT");
    ASSERT_FALSE(r->Eof());
    ASSERT_EQ(r->FieldCount(), 1);
    EXPECT_EQ(r->FieldName(0), "IDENT");
    EXPECT_EQ(r->Field(0), Variant(int32_t{17}));
    // The first row is still current, and nothing has yet asked for the results behind it.
    EXPECT_FALSE(driver.drained);
    r->MoveNext();
    EXPECT_TRUE(r->Eof());
    EXPECT_TRUE(driver.drained) << "the rest of the batch runs once the rows are read";
    // Reaching the end gives up the statement although r itself is still alive.
    EXPECT_EQ(conn.OpenStatements(), 0u);
  }
}

TEST_F(FakeDriverTest, BatchWithoutRowsConsumesEveryResult) {
  driver.steps = {Step{SQL_NO_DATA, {}, {}, {}}, kRowCount, kRowCount};
  OdbcConnection conn("Driver=Fake;", kFake);
  for (Cursor cursor : {Cursor::ForwardOnly, Cursor::Static}) {
    auto r = conn.Execute("UPDATE t SET a = 1 WHERE 1 = 0\r\nDELETE FROM t\r\nINSERT INTO t VALUES (2)", cursor);
    EXPECT_TRUE(r->Eof());
    EXPECT_EQ(r->FieldCount(), 0);
    // A static cursor knows it holds 0 rows; a forward-only one reports -1 for unknown.
    EXPECT_EQ(r->RowCount(), cursor == Cursor::Static ? 0 : -1);
    // With no row set to stop at, Execute itself has gone through all three steps, without a call
    // of MoveNext.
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
      // There is no second row, so MoveNext goes on to the next step and meets its SQL_ERROR.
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
  // State 23000 is not of class 08, so the failed statement leaves the connection usable.
  EXPECT_TRUE(conn.IsAlive());
}

TEST_F(FakeDriverTest, ValuesByColumnType) {
  Step s{SQL_SUCCESS,
         {{"num0", SQL_NUMERIC, 0}, {"bignum", SQL_DECIMAL, 0}, {"num2", SQL_DECIMAL, 2}, {"big", SQL_BIGINT},
          {"small", SQL_BIGINT}, {"flag", SQL_BIT}, {"txt", SQL_WLONGVARCHAR}, {"nul", SQL_INTEGER}},
         {{"42", "12345678901234567890", "2.5", "5000000000", "-7", "1", std::string(5000, 'x') + "\xce\xb1", std::nullopt}},
         {}};
  driver.steps = {s};
  OdbcConnection conn("Driver=Fake;", kFake);
  auto r = conn.Execute("SELECT ...");
  EXPECT_EQ(r->Field(0), Variant(int32_t{42}));
  // The value exceeds even a signed 64-bit integer, so a NUMERIC of scale 0 comes back as Double
  // here, while 42 above stays an integer.
  EXPECT_EQ(r->Field(1).type(), VarType::Double);
  EXPECT_DOUBLE_EQ(r->Field(1).ToDouble(), 12345678901234567890.0);
  EXPECT_EQ(r->Field(2), Variant(2.5));
  // Too large for 32 bits and therefore a Double; the -7 of the same column type fits and stays an
  // integer.
  EXPECT_EQ(r->Field(3), Variant(5000000000.0));
  EXPECT_EQ(r->Field(4), Variant(int32_t{-7}));
  EXPECT_EQ(r->Field(5), Variant(true));
  EXPECT_EQ(r->Field(6), Variant(std::string(5000, 'x') + "\xce\xb1")) << "text read in parts";
  EXPECT_TRUE(r->Field(7).IsNull());
}

TEST_F(FakeDriverTest, ProcedureReturnValueArrivesAfterTheLastResult) {
  for (bool wantResult : {false, true}) {
    SCOPED_TRACE(wantResult ? "with result" : "without result");
    // Resets script and log for the second round; the connection of the first has already been
    // destroyed.
    driver = FakeDriver{};
    Step rows{SQL_SUCCESS, {{"page_ref", SQL_INTEGER}, {"title", SQL_WVARCHAR}}, {{"1", "One"}, {"2", "Two"}}, {}};
    // A row count on either side of the row set: the backend has to skip the first and also
    // consume the last before the return value is written.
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
    // The return value takes the marker before the call, and the four inputs take those in the
    // parentheses.
    EXPECT_EQ(driver.lastSql, "{? = call usp_GetPages(?, ?, ?, ?)}");
    ASSERT_EQ(driver.bound.size(), 5u);
    EXPECT_EQ(driver.bound[0].io, SQL_PARAM_OUTPUT);
    EXPECT_EQ(driver.bound[0].sqlType, SQL_INTEGER);
    EXPECT_EQ(driver.bound[1].sqlType, SQL_INTEGER);
    EXPECT_EQ(driver.bound[1].integer, 12);
    EXPECT_EQ(driver.bound[2].sqlType, SQL_WVARCHAR);
    EXPECT_EQ(driver.bound[2].size, 255u);
    EXPECT_EQ(driver.bound[3].sqlType, SQL_BIT);
    // The name has 7 units, the space and the omega add 2, and each unit takes two bytes: 9 * 2 =
    // 18.
    EXPECT_EQ(driver.bound[2].length, 18) << "nine UTF-16 units";
    EXPECT_EQ(driver.bound[4].length, SQL_NULL_DATA);
    EXPECT_TRUE(driver.returnWritten);
    // Already present when CallProcedure returns, with or without a result, so the results were
    // consumed within the call.
    EXPECT_EQ(params[0].value, Variant(int32_t{5}));
    if (!wantResult) {
      EXPECT_EQ(r, nullptr);
      continue;
    }
    ASSERT_NE(r, nullptr);
    // The count is known, not -1, because the rows were read ahead to reach the return value.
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
    OdbcConnection conn("Driver=SQL Server;server=db1;uid=web;pwd=Secret123;database=members;", kFake);
    FAIL() << "connect must fail";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), err::kDatabase);
    // Both records appear in order, joined by a semicolon, with the password masked inside the
    // first.
    EXPECT_EQ(e.description(),
              "[28000] [FreeTDS][SQL Server]Login failed for user 'web' (pwd=***); "
              "[08001] [FreeTDS][SQL Server]Unable to connect to data source");
    EXPECT_EQ(std::string(e.what()).find("Secret123"), std::string::npos);
  }
  // TearDown checks that the environment and connection handles were freed.
}

TEST_F(FakeDriverTest, LostLinkMakesTheConnectionUnusable) {
  driver.steps = {Step{SQL_ERROR, {}, {}, {{"08S01", "[FreeTDS][SQL Server]Communication link failure"}}}};
  OdbcConnection conn("Driver=Fake;", kFake);
  EXPECT_TRUE(conn.IsAlive());
  EXPECT_THROW(conn.Execute("SELECT 1"), Error);
  // driver.dead is still false, so this answer comes from the mark that the 08S01 failure left on
  // the session.
  EXPECT_FALSE(conn.IsAlive());
  EXPECT_FALSE(conn.Reusable());

  // A new connection has its own session, which the earlier failure did not mark. What makes it
  // unusable is the driver's report alone.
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
  // Not a number, so the constructor throws after both handles were allocated; TearDown then
  // checks that they were freed.
  settings::Override("odbc_login_timeout", "soon");
  try {
    OdbcConnection c("Driver=Fake;", kFake);
    ADD_FAILURE() << "a bad setting must raise";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), err::kInvalidCall);
  }
  // Removes the override, so that later tests see the default again.
  settings::Override("odbc_login_timeout", std::nullopt);
}

TEST(OdbcCallText, Forms) {
  using P = Parameter;
  P ret{"@RETURN_VALUE", ParamType::Integer, ParamDirection::ReturnValue, 4, {}};
  P in{"@theRef", ParamType::Integer, ParamDirection::Input, 4, Variant(int32_t{1})};
  EXPECT_EQ(CallText("usp_a", {}), "{call usp_a}");
  EXPECT_EQ(CallText("usp_a", {ret}), "{? = call usp_a}");
  EXPECT_EQ(CallText("usp_a", {in, in}), "{call usp_a(?, ?)}");
  EXPECT_EQ(CallText("dbo.usp_a", {ret, in, in, in}), "{? = call dbo.usp_a(?, ?, ?)}");
  // Brackets allow a space in the name, and the name enters the call text as written.
  EXPECT_EQ(CallText("[dbo].[usp a]", {ret, in}), "{? = call [dbo].[usp a](?)}");
  // The name becomes part of the call text, so anything that could end it or start another
  // statement has to be refused, as must an empty name.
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
  // The high half is followed by a plain b and the low half has nothing matching before it. Each
  // is replaced alone, and the b must survive.
  const SQLWCHAR lone[] = {'a', 0xD800, 'b', 0xDC00};
  EXPECT_EQ(Narrow(lone, 4), "a\xef\xbf\xbd" "b\xef\xbf\xbd") << "unpaired surrogates become U+FFFD";
}

TEST(OdbcPasswords, FoundInEveryForm) {
  EXPECT_EQ(PasswordValues("Driver=SQL Server;server=s;uid=u;pwd=Secret123;database=d;"),
            std::vector<std::string>{"Secret123"});
  // Keys match in any case and with spaces around them. The semicolon in the braces does not end
  // the value, and the PWD item behind it is still found.
  EXPECT_EQ(PasswordValues("DSN=x; PASSWORD = {a;b}}c} ;PWD=zz"), (std::vector<std::string>{"a;b}c", "zz"}));
  EXPECT_TRUE(PasswordValues("Driver=SQLite3;Database=/tmp/x.db;").empty());
  EXPECT_EQ(MaskSecrets("pwd Secret123 and Secret123", {"Secret123"}), "pwd *** and ***");
}

}  // namespace
}  // namespace quillon::db::odbc
