// The ODBC backend for real through unixODBC, against Debian's SQLite ODBC driver (registered
// as "SQLite3"). That driver runs one statement per call and knows no stored procedures;
// batches and procedure calls are covered against the scripted driver.
#include "db/odbc/odbc_command.hpp"
#include "db/odbc/odbc_connection.hpp"
#include "db/odbc/odbc_result.hpp"
#include "db/sqlite/sqlite_test_support.hpp"
#include "core/regional.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <dlfcn.h>
#include <clocale>
#include <filesystem>
#include <thread>
#include <unistd.h>
#include "testing/errors.hpp"
#include "testing/odbc_drivers.hpp"

namespace quillon::db::odbc {
namespace {

namespace fs = std::filesystem;

using quillon::testing::OdbcDriverRegistered;
using quillon::testing::SqliteOdbcConnectionString;

// Counts the process's open descriptors by listing /proc/self/fd. The listing opens a descriptor
// of its own, which is counted too, so compare one result with another rather than with a fixed
// number.
size_t OpenFiles() {
  return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{}));
}

// Gives each test a database path of its own and removes the file afterwards. Tests open their own
// connections from ConnectionString(), so several connections can share one file.
class SqliteDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp before path_ is set and keeps the test body from running.
    // TearDown still runs, which is why it checks for an empty path.
    if (!OdbcDriverRegistered("SQLite3"))
      GTEST_SKIP() << "the SQLite ODBC driver is not registered as \"SQLite3\" (package libsqliteodbc)";
    // The process id keeps test programs running at the same time apart, and the counter keeps the
    // tests within one program apart.
    static std::atomic<int> counter{0};
    path_ = fs::temp_directory_path() /
            ("quillon_odbc_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + ".db");
    // A file left by an earlier process with the same id would make CREATE TABLE fail. Removing a
    // file that does not exist is not an error.
    fs::remove(path_);
  }
  void TearDown() override {
    if (!path_.empty()) fs::remove(path_);
  }
  std::string ConnectionString(const fs::path& p) const { return "Driver=SQLite3;Database=" + p.string() + ";"; }
  std::string ConnectionString() const { return ConnectionString(path_); }

  // Inserts three rows, numbered 1 to 3 by autoincrement: Smith with every column filled, Jones
  // with a negative number, a false bit and an empty text, and a row with nothing but its key.
  // Tests rely on these numbers and on this order.
  void CreateMembers(OdbcConnection& c) {
    c.Execute(
        "CREATE TABLE member (member_ref integer primary key autoincrement, name varchar(50), "
        "head_count int, big bigint, score float, joined datetime, active bit, notes text)");
    c.Execute(
        "INSERT INTO member (name, head_count, big, score, joined, active, notes) VALUES "
        "('Smith', 3, 5000000000, 2.5, '2020-03-04 05:06:07', 1, 'first')");
    c.Execute(
        "INSERT INTO member (name, head_count, big, score, joined, active, notes) VALUES "
        "('Jones', -4, 12, 0.125, '1999-12-31 23:59:59', 0, '')");
    c.Execute("INSERT INTO member (name) VALUES (NULL)");
  }

  fs::path path_;
};

TEST_F(SqliteDriverTest, PlainStatementsAndEveryType) {
  OdbcConnection c(ConnectionString());
  EXPECT_EQ(c.Backend(), "odbc");
  CreateMembers(c);
  auto upd = c.Execute("UPDATE member SET head_count = head_count + 1 WHERE name = 'Smith'");
  // A statement that returns no rows still yields a result object: it has no columns and is at its
  // end from the start.
  EXPECT_TRUE(upd->Eof());
  EXPECT_EQ(upd->FieldCount(), 0);

  auto r = c.Execute(
      "SELECT member_ref, name, head_count, big, score, joined, active, notes FROM member "
      "ORDER BY member_ref");
  ASSERT_EQ(r->FieldCount(), 8);
  EXPECT_EQ(r->FieldName(1), "name");
  // A forward-only result reports -1 because its rows have not been counted; the static cursor in
  // StaticCursorCountsRows gives the real number.
  EXPECT_EQ(r->RowCount(), -1);
  ASSERT_FALSE(r->Eof());
  // Fields in any order, more than once.
  EXPECT_EQ(r->Field(7), Variant("first"));
  EXPECT_EQ(r->Field(0), Variant(int32_t{1}));
  EXPECT_EQ(r->Field(1), Variant("Smith"));
  // Smith was inserted with 3 and the UPDATE above added 1.
  EXPECT_EQ(r->Field(2), Variant(int32_t{4}));
  // 5000000000 exceeds the int32 maximum of 2147483647, so the value arrives as a double. The 12
  // in the same column of the next row fits and arrives as an int32, so the variant's type depends
  // on the value and not on the column.
  EXPECT_EQ(r->Field(3), Variant(5000000000.0)) << "bigint outside 32 bits";
  EXPECT_EQ(r->Field(4), Variant(2.5));
  EXPECT_EQ(r->Field(5), Variant(regional::ToSerial({2020, 3, 4, 5, 6, 7})));
  EXPECT_EQ(r->Field(6), Variant(true));
  EXPECT_EQ(r->Field(1), Variant("Smith"));
  r->MoveNext();
  EXPECT_EQ(r->Field(2), Variant(int32_t{-4}));
  EXPECT_EQ(r->Field(3), Variant(int32_t{12}));
  EXPECT_EQ(r->Field(5), Variant(regional::ToSerial({1999, 12, 31, 23, 59, 59})));
  EXPECT_EQ(r->Field(6), Variant(false));
  // An empty text stays an empty string and is not turned into null; the third row covers real
  // nulls.
  EXPECT_EQ(r->Field(7), Variant(""));
  r->MoveNext();
  // Starts at 1 because column 0 is the autoincrement key, which has a value even in this row.
  for (int i = 1; i < 8; ++i) EXPECT_TRUE(r->Field(i).IsNull()) << "column " << i;
  r->MoveNext();
  EXPECT_TRUE(r->Eof());
}

TEST_F(SqliteDriverTest, FieldAccessErrors) {
  OdbcConnection c(ConnectionString());
  CreateMembers(c);
  auto r = c.Execute("SELECT name FROM member WHERE member_ref = 1");
  struct Case {
    const char* what;
    std::function<void()> call;
    int32_t number;
  };
  // These calls are made while the result stands on its only row, so the error comes from the bad
  // position alone and not from the end of the rows.
  const Case before[] = {
      {"position past the end", [&] { r->Field(1); }, err::kSubscript},
      {"negative position", [&] { r->Field(-1); }, err::kSubscript},
      {"name of a missing column", [&] { r->FieldName(3); }, err::kSubscript},
  };
  for (const Case& k : before) {
    SCOPED_TRACE(k.what);
    try {
      k.call();
      FAIL();
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), k.number);
    }
  }
  // Steps past the only row. From here both reading a field and moving on raise 3021, the number
  // for having no current row.
  r->MoveNext();
  ASSERT_TRUE(r->Eof());
  try {
    r->Field(0);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 3021);
  }
  try {
    r->MoveNext();
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 3021);
  }
  // Closing changes the error: a closed result raises 3704 for the same read that raised 3021 at
  // the end of the rows.
  r->Close();
  try {
    r->Field(0);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 3704);
  }
}

TEST_F(SqliteDriverTest, StaticCursorCountsRows) {
  OdbcConnection c(ConnectionString());
  CreateMembers(c);
  auto r = c.Execute("SELECT name FROM member ORDER BY member_ref", Cursor::Static);
  EXPECT_EQ(r->RowCount(), 3);
  EXPECT_EQ(c.OpenStatements(), 0u) << "a static result holds no statement";
  std::vector<Variant> names;
  // The rows are still readable although the statement is already gone, so they must have been
  // fetched into the result beforehand.
  for (; !r->Eof(); r->MoveNext()) names.push_back(r->Field(0));
  EXPECT_EQ(names, (std::vector<Variant>{Variant("Smith"), Variant("Jones"), Variant::Null()}));
  EXPECT_EQ(c.Execute("SELECT name FROM member WHERE 1 = 0", Cursor::Static)->RowCount(), 0);
}

TEST_F(SqliteDriverTest, WideTextRoundTrip) {
  OdbcConnection c(ConnectionString());
  // SQLite does not enforce the declared length, so the last text, 3000 + 1 + 3000 = 6001
  // characters, is stored whole in an nvarchar(4000) column.
  c.Execute("CREATE TABLE note (id integer primary key, body nvarchar(4000))");
  // Characters outside the basic plane are left out here: the driver manager converts for
  // this ANSI driver through UCS-2, which has no surrogate pairs. The conversion of the
  // backend itself is checked in WideConversion.
  const std::string texts[] = {
      "O'Brien's \"quoted\" text",
      "\xce\x9a\xce\xb1\xce\xbb\xce\xb7\xce\xbc\xce\xad\xcf\x81\xce\xb1",  // Greek
      "\xe6\x9d\xb1\xe4\xba\xac\xe9\x83\xbd \xe4\xbc\x9a\xe5\x93\xa1",     // CJK
      std::string(3000, 'a') + "\xce\xa9" + std::string(3000, 'z'),        // longer than one read
  };
  for (size_t i = 0; i < std::size(texts); ++i) {
    std::string quoted;
    // Doubles each single quote for the SQL literal, so O'Brien's is sent as O''Brien''s and must
    // come back with single quotes. Working byte by byte is fine for UTF-8, since no byte of a
    // multibyte character equals an ASCII quote.
    for (char ch : texts[i]) quoted += ch == '\'' ? std::string("''") : std::string(1, ch);
    c.Execute("INSERT INTO note (id, body) VALUES (" + std::to_string(i) + ", '" + quoted + "')");
    auto r = c.Execute("SELECT body FROM note WHERE id = " + std::to_string(i));
    ASSERT_FALSE(r->Eof());
    EXPECT_EQ(r->Field(0), Variant(texts[i])) << i;
  }
  // Text in the SQL itself, compared by the database.
  auto r = c.Execute("SELECT count(*) FROM note WHERE body = '" + texts[1] + "'");
  // A count of 1 shows that the Greek text in the statement and the stored one reached the
  // database as the same characters; a text damaged the same way on writing and reading would pass
  // the loop above but could still match here, so both checks are kept.
  EXPECT_EQ(r->Field(0), Variant(int32_t{1}));
}

TEST_F(SqliteDriverTest, ParametersBindByPosition) {
  OdbcConnection c(ConnectionString());
  c.Execute("CREATE TABLE p (i int, s nvarchar(255), b bit, n int, long_text text)");
  // The order of this list is the order of the question marks in the INSERT; the names play no
  // part there. The list covers a negative number, text outside ASCII, a null, and 600 characters
  // against a declared size of 255.
  std::vector<Parameter> params{
      {"@i", ParamType::Integer, ParamDirection::Input, 4, Variant(int32_t{-42})},
      {"@s", ParamType::VarChar, ParamDirection::Input, 255,
       Variant("Caf\xc3\xa9 O'Neil \xce\xa3 \xc4\xa7\xf0\x9f\x90\xa7")},
      {"@b", ParamType::Boolean, ParamDirection::Input, 0, Variant(true)},
      {"@n", ParamType::Integer, ParamDirection::Input, 4, Variant::Null()},
      {"@t", ParamType::VarChar, ParamDirection::Input, 255, Variant(std::string(600, 'q'))},
  };
  // The binding a procedure call uses, on a parameterised INSERT the driver can run.
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHENV env = SQL_NULL_HENV;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  // The ODBC version has to be set on the environment before a connection handle is allocated from
  // it; the driver manager refuses the allocation otherwise.
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  WideString cs = Widen(ConnectionString());
  ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnectW(dbc, nullptr, cs.data(), static_cast<SQLSMALLINT>(cs.size()), nullptr, 0,
                                              nullptr, SQL_DRIVER_NOPROMPT)));
  SQLHSTMT h = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h);
  Session session{&DriverManager(), {}, false};
  // The encoding has to be known before Bind and ExecDirect, which take it from the session to
  // pass text and SQL to the driver.
  session.encoding = DriverManager().DriverEncoding(dbc, ConnectionString());
  EXPECT_EQ(session.encoding, Encoding::Narrow) << "the driver has no W entry points";
  {
    // ODBC keeps the addresses of bound parameters and reads them when the statement executes, so
    // the buffers have to live until ExecDirect returns.
    ParameterBuffers buffers;
    buffers.Bind(session, h, params);
    SQLRETURN rc = ExecDirect(session, h, "INSERT INTO p (i, s, b, n, long_text) VALUES (?, ?, ?, ?, ?)");
    // Records the failure without leaving the test, so that the handles below are still freed.
    if (!SQL_SUCCEEDED(rc))
      ADD_FAILURE()
          << DiagnosticError(DriverManager(), SQL_HANDLE_STMT, h, "exec", {}, nullptr, Encoding::Narrow).what();
  }
  // Handles go in reverse order of allocation: the statement, then the connection after its
  // disconnect, then the environment. The driver manager rejects freeing a connection that is
  // still connected or an environment that still has connections.
  SQLFreeHandle(SQL_HANDLE_STMT, h);
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);

  // Reads through the other connection. The row is visible there because an ODBC connection starts
  // in autocommit mode, so the INSERT was committed when it ran.
  auto r = c.Execute("SELECT i, s, b, n, long_text FROM p");
  ASSERT_FALSE(r->Eof());
  EXPECT_EQ(r->Field(0), Variant(int32_t{-42}));
  EXPECT_EQ(r->Field(1), Variant("Caf\xc3\xa9 O'Neil \xce\xa3 \xc4\xa7\xf0\x9f\x90\xa7"));
  EXPECT_EQ(r->Field(2), Variant(true));
  EXPECT_TRUE(r->Field(3).IsNull());
  EXPECT_EQ(r->Field(4), Variant(std::string(600, 'q'))) << "a text longer than the declared size is not cut";
}

TEST_F(SqliteDriverTest, ErrorsCarryTheDriverMessageAndNoPassword) {
  OdbcConnection c(ConnectionString());
  try {
    c.Execute("SELECT * FROM no_such_table");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), err::kDatabase);
    EXPECT_EQ(e.source(), "quillon.db.odbc");
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // description begins with the SQLSTATE in brackets.
    EXPECT_EQ(e.description().rfind("[HY000] ", 0), 0u) << e.description();
    EXPECT_NE(e.description().find("no such table"), std::string::npos) << e.description();
  }
  EXPECT_TRUE(c.IsAlive()) << "a failing statement leaves the connection usable";
  EXPECT_EQ(c.Execute("SELECT 7")->Field(0), Variant(int32_t{7}));
  // Stored procedures are a SQL Server feature; the driver refuses the call cleanly.
  std::vector<Parameter> params{{"@RETURN_VALUE", ParamType::Integer, ParamDirection::ReturnValue, 4, {}}};
  EXPECT_THROW(c.CallProcedure("usp_missing", params, false), Error);
  // The refused procedure call must not leave the connection stuck: the next statement runs as
  // usual.
  EXPECT_EQ(c.Execute("SELECT 8")->Field(0), Variant(int32_t{8}));

  // Three ways for a connect to fail: a driver that is not registered, a registered driver given a
  // file in a missing directory, and an unknown data source. The password appears both plain and
  // in braces, since both spellings must stay out of the error.
  const std::string bad[] = {
      "Driver=No Such Driver;server=db;uid=web;pwd=Secret123;database=members;",
      "Driver=SQLite3;Database=/nonexistent/dir/x.db;NoCreat=1;pwd=Secret123;",
      "DSN=no_such_dsn;PWD={Secret123};",
  };
  for (const std::string& cs : bad) {
    SCOPED_TRACE(cs);
    try {
      OdbcConnection broken(cs);
      FAIL() << "connect must fail";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), err::kDatabase);
      EXPECT_EQ(e.description().front(), '[') << e.description();
      // A bracketed five-character state and a space take 8 characters, as in "[HY000] ", so more
      // than 10 means that message text follows the state.
      EXPECT_GT(e.description().size(), 10u);
      EXPECT_EQ(std::string(e.what()).find("Secret123"), std::string::npos) << e.what();
    }
  }
}

TEST_F(SqliteDriverTest, CloseEndsOpenResults) {
  auto c = std::make_unique<OdbcConnection>(ConnectionString());
  CreateMembers(*c);
  auto open = c->Execute("SELECT name FROM member ORDER BY member_ref");
  // A forward-only result keeps its statement while rows remain to be read.
  EXPECT_EQ(c->OpenStatements(), 1u);
  // A second statement while the first result is open: the first keeps its rows.
  auto second = c->Execute("SELECT count(*) FROM member");
  EXPECT_EQ(second->Field(0), Variant(int32_t{3}));
  // Running the second statement moved the remaining rows of this result into memory without
  // changing its position: it still stands on Smith, and MoveNext goes on to Jones.
  EXPECT_EQ(open->Field(0), Variant("Smith"));
  open->MoveNext();
  EXPECT_EQ(open->Field(0), Variant("Jones"));

  auto third = c->Execute("SELECT name FROM member");
  // Only the newest result holds a statement; the earlier ones gave theirs up when the next
  // statement ran.
  EXPECT_EQ(c->OpenStatements(), 1u);
  EXPECT_TRUE(c->Reusable()) << "the pool's check ends open results";
  EXPECT_EQ(c->OpenStatements(), 0u);
  // Reusable() ends a result instead of buffering it, so the unread rows of this one are gone.
  EXPECT_TRUE(third->Eof());

  auto last = c->Execute("SELECT name FROM member");
  c->Close();
  EXPECT_FALSE(c->IsAlive());
  EXPECT_TRUE(last->Eof());
  try {
    last->Field(0);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 3704);
  }
  try {
    c->Execute("SELECT 1");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 3704);
  }
  c.reset();  // results may outlive their connection
  // This result stood on Jones with another row to come, yet it is at its end now: rows already
  // buffered do not survive the end of their connection.
  EXPECT_TRUE(open->Eof());
}

TEST_F(SqliteDriverTest, ManyOpensLeaveNothingBehind) {
  {
    // The first connect may open descriptors that stay for the life of the process. Connecting
    // once before the count puts them in the baseline, so that only growth per connection shows
    // up.
    OdbcConnection warm(ConnectionString());
    warm.Execute("SELECT 1");
  }
  size_t files = OpenFiles();
  // Odd rounds close the connection while r is still open. In even rounds the destructors do the
  // work, and r, declared later, goes before c. A single descriptor left per round would add up to
  // 200.
  for (int i = 0; i < 200; ++i) {
    OdbcConnection c(ConnectionString());
    auto r = c.Execute("SELECT 1");
    if (i % 2) c.Close();  // closed explicitly or by the destructor, result still held
  }
  EXPECT_EQ(OpenFiles(), files);
}

TEST_F(SqliteDriverTest, ThreadsWithTheirOwnConnections) {
  constexpr int kThreads = 8, kRows = 50;
  std::vector<fs::path> paths;
  // One database file for each thread, made by adding the thread's number to the fixture's path,
  // so the threads share the driver and the driver manager but no database.
  for (int t = 0; t < kThreads; ++t) paths.push_back(path_.string() + "." + std::to_string(t));
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  // t is captured by value because the loop goes on changing it while the threads run. The rest is
  // captured by reference and stays valid, since the threads are joined before the locals go out
  // of scope.
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      try {
        OdbcConnection writer(ConnectionString(paths[t]));
        writer.Execute("CREATE TABLE t (n int, label nvarchar(20))");
        for (int i = 0; i < kRows; ++i)
          writer.Execute("INSERT INTO t VALUES (" + std::to_string(i) + ", '\xce\xb8" + std::to_string(t) + "')");
        OdbcConnection reader(ConnectionString(paths[t]));
        auto r = reader.Execute("SELECT n, label FROM t ORDER BY n", Cursor::Static);
        // Serves both as the value expected in the current row and as the number of rows read.
        // With 50 rows n runs from 0 to 49, and the counter has to end at 50.
        int expected = 0;
        bool ok = r->RowCount() == kRows;
        for (; !r->Eof(); r->MoveNext(), ++expected)
          ok =
              ok && r->Field(0) == Variant(int32_t{expected}) && r->Field(1) == Variant("\xce\xb8" + std::to_string(t));
        if (!ok || expected != kRows) ++failures;
      } catch (const Error& e) {
        // An exception leaving a thread function would terminate the whole test program, so an
        // Error is recorded here instead.
        ADD_FAILURE() << e.what();
        ++failures;
      }
    });
  for (auto& th : threads) th.join();
  // TearDown removes only path_ itself, so the files with a number added are removed here, once
  // the threads have closed their connections.
  for (const auto& p : paths) fs::remove(p);
  EXPECT_EQ(failures.load(), 0);
}

// Two connections asking for a resource: the second BeginExclusive waits until the first
// transaction ends, and then sees what it committed. A transaction left open is rolled back
// when the connection is handed back.
TEST_F(SqliteDriverTest, ExclusiveTransactionsTakeTurns) {
  {
    OdbcConnection setup(ConnectionString());
    setup.Execute("CREATE TABLE log (who varchar(10))");
  }
  std::atomic<bool> firstHolds{false}, firstEnded{false}, secondSawEnd{false};
  std::atomic<int> secondRows{-1};
  std::thread second([&] {
    OdbcConnection c(ConnectionString());
    while (!firstHolds) std::this_thread::yield();
    // On SQLite this runs BEGIN IMMEDIATE, which asks for the database's single write lock, so it
    // waits while the first connection holds its transaction.
    c.BeginExclusive("individual_loc:42");
    secondSawEnd = firstEnded.load();
    // Counted before this thread inserts its own row, so the result is 1 when the first
    // transaction's commit is visible and 0 when it is not.
    secondRows = c.Execute("SELECT count(*) FROM log")->Field(0).ToLong();
    c.Execute("INSERT INTO log VALUES ('second')");
    c.EndTransaction(true);
  });
  {
    OdbcConnection first(ConnectionString());
    first.BeginExclusive("individual_loc:42");
    // Set only once the lock is held; the second thread spins on this flag, so it cannot take the
    // lock first.
    firstHolds = true;
    // Gives the second thread time to reach BeginExclusive and wait there while the transaction is
    // still open.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    first.Execute("INSERT INTO log VALUES ('first')");
    // Has to be set before EndTransaction. The commit releases the second thread at once, and it
    // could read the flag as false if the flag were set afterwards.
    firstEnded = true;
    first.EndTransaction(true);
  }
  second.join();
  EXPECT_TRUE(secondSawEnd) << "the second transaction began before the first ended";
  EXPECT_EQ(secondRows.load(), 1);

  OdbcConnection c(ConnectionString());
  c.BeginExclusive("individual_loc:42");
  c.Execute("DELETE FROM log");
  EXPECT_TRUE(c.Reusable());
  // The DELETE was undone by Reusable(), so both rows, 'first' and 'second', are back.
  EXPECT_EQ(c.Execute("SELECT count(*) FROM log")->Field(0), Variant(int32_t{2})) << "rolled back";
  // SQLite rejects a BEGIN inside an open transaction, so this call succeeds only if Reusable()
  // really ended the previous one.
  c.BeginExclusive("individual_loc:42");  // no transaction is left open
  c.EndTransaction(false);
}

// A database the embedded engine made, through the SQLite ODBC driver with the extension
// loaded: text compares and orders without regard to letter case or trailing blanks, and a
// row takes its datetime default in the engine's canonical form. Without the extension the
// driver cannot compare those columns at all.
TEST(SqliteDriverWithExtension, TextComparesAsInTheEngine) {
  if (!OdbcDriverRegistered("SQLite3"))
    GTEST_SKIP() << "the SQLite ODBC driver is not registered as \"SQLite3\" (package libsqliteodbc)";
  sqlite::testing::TempDatabase db;
  Open(db.ConnectionString())
      ->Execute(
          "CREATE TABLE member (member_ref int IDENTITY(1,1) PRIMARY KEY, name varchar(50), joined datetime "
          "DEFAULT getdate())\r\nCREATE INDEX ix_member_name ON member (name)\r\n"
          "INSERT INTO member (name) VALUES ('smith'), ('Jones'), ('ADAMS')");
  ClearThreadPool();

  OdbcConnection c(SqliteOdbcConnectionString(db.Path()));
  // Matches the stored 'smith' despite the capitals and the two trailing blanks.
  EXPECT_EQ(c.Execute("SELECT count(*) FROM member WHERE name = 'SMITH  '")->Field(0), Variant(int32_t{1}));
  c.Execute("INSERT INTO member (name) VALUES ('brown')");
  std::vector<std::string> names;
  for (auto r = c.Execute("SELECT name FROM member WHERE name > 'B' ORDER BY name"); !r->Eof(); r->MoveNext())
    names.push_back(r->Field(0).ToString());
  // ADAMS sorts before 'B' and drops out. A plain byte comparison would put capitals first and
  // give Jones, brown, smith; this order shows that case is ignored.
  EXPECT_EQ(names, (std::vector<std::string>{"brown", "Jones", "smith"}));
  // Finds the row inserted through ODBC, written there as 'brown'. The pattern demands the form
  // yyyy-mm-dd hh:mm:ss.mmm for the date that the column's default filled in.
  EXPECT_EQ(c.Execute("SELECT count(*) FROM member WHERE name = 'Brown' AND joined GLOB "
                      "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9].[0-9][0-9][0-9]'")
                ->Field(0),
            Variant(int32_t{1}));
  // The check also compares the index on name with the table. It would report a problem if the row
  // added through the driver had been filed in a different order than the engine uses.
  EXPECT_EQ(c.Execute("PRAGMA integrity_check")->Field(0), Variant("ok"));

  OdbcConnection plain("Driver=SQLite3;Database=" + db.Path() + ";");
  const Error e = quillon::testing::CaughtError([&] { plain.Execute("SELECT count(*) FROM member WHERE name = 'x'"); });
  EXPECT_EQ(e.number(), err::kDatabase);
  EXPECT_NE(e.description().find("no such collation sequence: sqlserver_ci"), std::string::npos) << e.description();
}

// Which entry points each registered driver library has; the SQLite driver has no W ones.
TEST(DriverLibraries, EncodingOfEachRegisteredDriver) {
  struct Case {
    const char* driver;
    Encoding encoding;
  };
  for (const Case& c : {Case{"SQLite3", Encoding::Narrow}, Case{"SQL Server", Encoding::Wide}}) {
    SCOPED_TRACE(c.driver);
    // Goes on with the next driver instead of skipping the test, so each registered driver is
    // checked on its own.
    if (!OdbcDriverRegistered(c.driver)) continue;
    const std::string library = DriverLibrary(std::string("Driver={") + c.driver + "};DSN=nowhere;");
    ASSERT_FALSE(library.empty());
    EXPECT_EQ(DriverLibrary(std::string("DSN=nowhere;Driver={") + c.driver + "};"), "")
        << "the first of DSN= and Driver= decides, as in unixODBC";
    // Debian registers the SQLite driver by file name; unixODBC finds it in its driver folder.
    void* loaded = dlopen(library.find('/') == std::string::npos ? ("/usr/lib/x86_64-linux-gnu/odbc/" + library).c_str()
                                                                 : library.c_str(),
                          RTLD_LAZY | RTLD_LOCAL);
    ASSERT_NE(loaded, nullptr) << dlerror();
    Dl_info info{};
    // Asks the loader which file SQLFetch came from. That gives LibraryEncoding a path to the
    // loaded library even when the registration holds only a bare file name.
    ASSERT_NE(dladdr(dlsym(loaded, "SQLFetch"), &info), 0);
    EXPECT_EQ(LibraryEncoding(info.dli_fname), c.encoding);
    // info.dli_fname points into the loader's record of the library, so it must be used before the
    // library is closed.
    dlclose(loaded);
  }
}

}  // namespace
}  // namespace quillon::db::odbc

namespace quillon::db::odbc {
namespace {

// FreeTDS itself, as far as it goes without a server: a refused connection.
TEST(FreeTdsDriver, RefusedConnectionIsAClearErrorWithoutThePassword) {
  // The driver may be registered under either name; "SQL Server" is preferred when both exist, and
  // an empty string means neither does.
  std::string driver = OdbcDriverRegistered("SQL Server") ? "SQL Server"
                       : OdbcDriverRegistered("FreeTDS")  ? "FreeTDS"
                                                          : "";
  if (driver.empty()) GTEST_SKIP() << "the FreeTDS ODBC driver (package tdsodbc) is not registered";
  const std::string cs = "Driver=" + driver +
                         ";server=127.0.0.1;Port=1;uid=web;pwd=Secret123;database=members;"
                         "TDS_Version=7.4;";
  // Repeats the attempt to check that a failed connect does not change the error that the next one
  // reports.
  for (int i = 0; i < 3; ++i) {
    try {
      OdbcConnection c(cs);
      FAIL() << "nothing listens on port 1";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), err::kDatabase);
      EXPECT_EQ(e.source(), "quillon.db.odbc");
      // Only the class is checked, not the full state: 08 stands for connection errors, so 08001
      // would pass while HY000 would not.
      EXPECT_EQ(e.description().rfind("[08", 0), 0u) << e.description();
      // The tag shows that the message came from the driver itself and not from the driver
      // manager, which would mean the driver had not been reached.
      EXPECT_NE(e.description().find("[FreeTDS]"), std::string::npos) << e.description();
      EXPECT_EQ(std::string(e.what()).find("Secret123"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace quillon::db::odbc
