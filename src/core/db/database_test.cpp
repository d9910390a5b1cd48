// The backend-independent database layer: connection strings, backend choice, the per-thread
// pool, results ended by closing, commands and the statement counter.
#include "core/db/database.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "core/db/embedded_procedures.hpp"
#include "core/db/sqlite/sqlite_test_support.hpp"

namespace quillon::db {
namespace {

using sqlite::testing::TempDatabase;

// Exercises the database layer through Open and Command, mostly on temporary SQLite databases, and
// twice with a lambda registered as the "odbc" backend to watch routing and broken links. A
// connection that goes out of scope returns to its thread's pool, so the tests use block scopes to
// decide when one is given back and then probe what the next Open receives. The registry, the pool
// and the statement counter outlive a single test. That is why the counter is compared with an
// earlier reading rather than with a fixed number.
TEST(ConnectionString, OptionsIgnoreKeyCaseAndReadBracedValues) {
  const std::string cs = "Driver={SQL Server};server=db1; UID = sa ;pwd={p;a}}ss};database=members;";
  EXPECT_EQ(ConnectionOption(cs, "driver"), "SQL Server");
  EXPECT_EQ(ConnectionOption(cs, "SERVER"), "db1");
  EXPECT_EQ(ConnectionOption(cs, "uid"), "sa");
  // Inside braces a semicolon is data and a doubled closing brace stands for one, so {p;a}}ss}
  // reads as p;a}ss.
  EXPECT_EQ(ConnectionOption(cs, "PWD"), "p;a}ss");
  EXPECT_EQ(ConnectionOption(cs, "Database"), "members");
  EXPECT_EQ(ConnectionOption(cs, "missing"), "");
  EXPECT_EQ(ConnectionOption("Data Source=/tmp/x.db", "data source"), "/tmp/x.db");
  EXPECT_EQ(ConnectionOption("", "x"), "");
  // Empty items, an item with an empty key and a bare name without an equals sign give an empty
  // value, not an error.
  EXPECT_EQ(ConnectionOption(";;=;a", "a"), "");
}

TEST(ConnectionString, RedactionMasksUsersAndPasswords) {
  const std::string r = RedactConnectionString("Driver=SQL Server;server=db1;uid=sa;pwd=Secret1;database=m;");
  EXPECT_EQ(r, "Driver=SQL Server;server=db1;uid=***;pwd=***;database=m;");
  // The braced value has to be masked as a whole; stopping at its first semicolon would leave b=c}
  // in the output.
  const std::string braced = RedactConnectionString("DSN=x;User ID=bob;Password={a;b=c}");
  EXPECT_EQ(braced.find("bob"), std::string::npos);
  EXPECT_EQ(braced.find("a;b"), std::string::npos);
  EXPECT_EQ(braced, "DSN=x;User ID=***;Password=***");
}

TEST(Open, RefusesStringsThatNameNoDatabase) {
  for (const char* cs : {"", "server=db1;database=m", "Provider=Something"}) {
    try {
      Open(cs);
      // Reached when Open did not throw. ADD_FAILURE, unlike FAIL, lets the loop go on to the
      // other strings.
      ADD_FAILURE() << cs;
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), err::kDatabase);
      // The message must not echo the connection string, since such a string can carry
      // credentials.
      EXPECT_EQ(e.description().find("server=db1"), std::string::npos);
    }
  }
}

TEST(Open, OdbcStringsGoToTheOdbcBackend) {
  // A stand-in registered under the name the real ODBC backend uses.
  std::string seen;
  // The lambda notes the string and throws, so no connection object is needed and Open has to let
  // the Error through.
  RegisterBackend("odbc", [&seen](const std::string& cs) -> std::unique_ptr<Connection> {
    seen = cs;
    throw Error(err::kDatabase, "stand-in", "test");
  });
  // A file path under Data Source does not win over the Driver key, and the backend receives the
  // string unchanged.
  EXPECT_THROW(Open("Driver={SQL Server};server=x;Data Source=/tmp/ignored.db"), Error);
  EXPECT_EQ(seen, "Driver={SQL Server};server=x;Data Source=/tmp/ignored.db");
  EXPECT_THROW(Open("DSN=members"), Error);
  EXPECT_EQ(seen, "DSN=members");
}

TEST(Pool, ClosedConnectionsAreReusedOnTheSameThread) {
  TempDatabase db;
  {
    auto c = Open(db.ConnectionString());
    EXPECT_EQ(c->Backend(), "sqlite");
    // A temporary table lives on one connection only, so it shows which one we get.
    c->Execute("CREATE TEMP TABLE marker (x int)");
  }
  {
    auto c = Open(db.ConnectionString());
    EXPECT_NO_THROW(c->Execute("SELECT x FROM marker"));
    // A second connection open at the same time is another one.
    auto d = Open(db.ConnectionString());
    // While c holds the pooled connection, d has to get a fresh one, which has no marker table.
    EXPECT_THROW(d->Execute("SELECT x FROM marker"), Error);
  }
  // Another thread has its own pool.
  std::thread t([&] {
    auto c = Open(db.ConnectionString());
    EXPECT_THROW(c->Execute("SELECT x FROM marker"), Error);
    // Acts on the calling thread's pool, so the worker empties its own here and the main thread
    // does the same after the join.
    ClearThreadPool();
  });
  t.join();
  ClearThreadPool();
  // Both connections of the block above were in the pool until it was cleared, so this one is new
  // and marker is unknown.
  auto c = Open(db.ConnectionString());
  EXPECT_THROW(c->Execute("SELECT x FROM marker"), Error);
}

TEST(Pool, ClosingTheConnectionEndsItsResults) {
  TempDatabase db;
  auto c = Open(db.ConnectionString());
  c->Execute("CREATE TABLE t (x int)");
  c->Execute("INSERT INTO t (x) VALUES (1)\r\nINSERT INTO t (x) VALUES (2)");
  auto r = c->Execute("SELECT x FROM t ORDER BY x");
  ASSERT_FALSE(r->Eof());
  c->Close();
  EXPECT_THROW(r->Field(0), Error);
  EXPECT_THROW(r->MoveNext(), Error);
  // Closing a result that the connection has already ended must stay harmless, because its owner
  // may still do so.
  EXPECT_NO_THROW(r->Close());
  EXPECT_THROW(c->Execute("SELECT 1"), Error);
  // The connection went back to the pool in a clean state and serves the next user.
  auto again = Open(db.ConnectionString());
  auto rows = sqlite::testing::Rows(*again, "SELECT x FROM t ORDER BY x");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1][0], Variant(int32_t{2}));
}

TEST(Pool, OpenTransactionsAreNotHandedOn) {
  TempDatabase db;
  {
    auto c = Open(db.ConnectionString());
    c->Execute("CREATE TABLE t (x int)");
    c->Execute("BEGIN TRANSACTION");
    c->Execute("INSERT INTO t (x) VALUES (1)");
  }  // closed without COMMIT
  auto c = Open(db.ConnectionString());
  // A connection sees its own uncommitted rows, so a count of 1 would mean the open transaction
  // was handed on. The table was created before BEGIN and therefore still exists.
  EXPECT_EQ(sqlite::testing::Scalar(*c, "SELECT count(*) FROM t"), Variant(int32_t{0}));
}

// A backend whose connections report themselves broken.
class BrokenConnection final : public Connection {
 public:
  // The counter belongs to the test and must outlive the connection, which keeps a bare pointer to
  // it.
  explicit BrokenConnection(int* closed) : closed_(closed) {}
  std::unique_ptr<Result> Execute(std::string_view, Cursor) override { throw Error(err::kDatabase, "link lost", "test"); }
  std::unique_ptr<Result> CallProcedure(const std::string&, std::vector<Parameter>&, bool) override { return nullptr; }
  void Close() override { ++*closed_; }
  std::string_view Backend() const override { return "odbc"; }
  // This answer is what keeps the connection out of the pool.
  bool Reusable() override { return false; }

 private:
  int* closed_;
};

TEST(Pool, BrokenConnectionsAreDropped) {
  int opened = 0, closed = 0;
  RegisterBackend("odbc", [&](const std::string&) -> std::unique_ptr<Connection> {
    ++opened;
    return std::make_unique<BrokenConnection>(&closed);
  });
  for (int i = 0; i < 3; ++i) {
    auto c = Open("DSN=broken");
    EXPECT_THROW(c->Execute("SELECT 1"), Error);
  }
  // Had the pool kept a connection, a later round would have reused it and opened would be below
  // 3. Three closes for three opens show that each dropped connection was closed once.
  EXPECT_EQ(opened, 3);
  EXPECT_EQ(closed, 3);
}

TEST(Command, ParametersInOrderAndValuesByName) {
  Command cmd("usp_test");
  cmd.Append("@RETURN_VALUE", ParamType::Integer, ParamDirection::ReturnValue, 4)
      .Append("@theName", ParamType::VarChar, ParamDirection::Input, 255, Variant("x"));
  ASSERT_EQ(cmd.Parameters().size(), 2u);
  EXPECT_EQ(cmd.Parameters()[1].name, "@theName");
  // Names are matched without regard to case.
  EXPECT_EQ(cmd.Value("@THENAME"), Variant("x"));
  try {
    cmd.Value("@missing");
    FAIL();
  } catch (const Error& e) {
    // Number and wording are those ADO reports for an unknown item.
    EXPECT_EQ(e.number(), 3265);
    EXPECT_EQ(e.description(), "Item cannot be found in the collection corresponding to the requested name or ordinal.");
  }
}

// Sets each return-value parameter to 42, then selects the text of the last parameter if a result
// is wanted. The list must not be empty in that case, because back() is used.
const EmbeddedProcedureRegistration kEcho("usp_DatabaseTestEcho", [](Connection& c, std::vector<Parameter>& params,
                                                                        bool wantResult) -> std::unique_ptr<Result> {
  for (Parameter& p : params)
    if (p.direction == ParamDirection::ReturnValue) p.value = Variant(int32_t{42});
  if (!wantResult) return nullptr;
  return c.Execute("SELECT '" + params.back().value.ToString() + "' AS echo");
});

TEST(Command, RunsEmbeddedProcedures) {
  TempDatabase db;
  auto c = Open(db.ConnectionString());
  // Spelled in capitals, unlike the registration, to show that procedure names ignore case.
  Command cmd("USP_DATABASETESTECHO");
  cmd.Append("@RETURN_VALUE", ParamType::Integer, ParamDirection::ReturnValue, 4)
      .Append("@theText", ParamType::VarChar, ParamDirection::Input, 255, Variant("hello"));
  const uint64_t before = StatementCount();
  auto r = cmd.ExecuteWithResult(*c);
  // The SELECT that kEcho runs is counted as well.
  EXPECT_GT(StatementCount(), before);
  EXPECT_EQ(r->Field("echo"), Variant("hello"));
  EXPECT_EQ(cmd.Value("@RETURN_VALUE"), Variant(int32_t{42}));
  Command missing("usp_NoSuchProcedure");
  try {
    missing.Execute(*c);
    FAIL();
  } catch (const Error& e) {
    EXPECT_NE(e.description().find("usp_NoSuchProcedure"), std::string::npos);
  }
}

TEST(StatementCount, CountsEveryExecute) {
  TempDatabase db;
  auto c = Open(db.ConnectionString());
  const uint64_t before = StatementCount();
  c->Execute("SELECT 1");
  c->Execute("SELECT 2");
  // A lower bound, so statements a backend may add of its own do not matter.
  EXPECT_GE(StatementCount(), before + 2);
}

// The engines read SQL text only up to a NUL character; a text holding one is refused whole
// rather than run cut short.
TEST(Execute, RefusesSqlTextHoldingANulCharacter) {
  TempDatabase db;
  auto c = Open(db.ConnectionString());
  c->Execute("CREATE TABLE t (x varchar(20))");
  // The explicit length keeps the NUL and the text behind it: 31 characters of INSERT, the NUL and
  // 13 of DELETE make 45.
  const std::string sql("INSERT INTO t (x) VALUES ('a');\0DELETE FROM t", 45);
  try {
    c->Execute(sql);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), err::kDatabase);
    EXPECT_NE(e.description().find("NUL character"), std::string::npos) << e.description();
  }
  auto r = c->Execute("SELECT count(*) FROM t");
  EXPECT_EQ(r->Field(0).ToLong(), 0) << "nothing of the text ran";
}

}  // namespace
}  // namespace quillon::db

