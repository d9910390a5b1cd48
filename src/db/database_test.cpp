// The backend-independent database layer: connection strings, backend choice, the per-thread
// pool, results ended by closing, commands and the statement counter.
#include "db/database.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <sqlite3.h>

#include "db/sqlite/embedded_procedures.hpp"
#include "db/sqlite/sqlite_test_support.hpp"
#include "core/settings.hpp"

namespace quillon::db {
namespace {

using sqlite::testing::TempDatabase;

TEST(ConnectionString, OptionsIgnoreKeyCaseAndReadBracedValues) {
  const std::string cs = "Driver={SQL Server};server=db1; UID = sa ;pwd={p;a}}ss};database=members;";
  EXPECT_EQ(ConnectionOption(cs, "driver"), "SQL Server");
  EXPECT_EQ(ConnectionOption(cs, "SERVER"), "db1");
  EXPECT_EQ(ConnectionOption(cs, "uid"), "sa");
  EXPECT_EQ(ConnectionOption(cs, "PWD"), "p;a}ss");
  EXPECT_EQ(ConnectionOption(cs, "Database"), "members");
  EXPECT_EQ(ConnectionOption(cs, "missing"), "");
  EXPECT_EQ(ConnectionOption("Data Source=/tmp/x.db", "data source"), "/tmp/x.db");
  EXPECT_EQ(ConnectionOption("", "x"), "");
  EXPECT_EQ(ConnectionOption(";;=;a", "a"), "");
}

TEST(ConnectionString, RedactionMasksUsersAndPasswords) {
  const std::string r = RedactConnectionString("Driver=SQL Server;server=db1;uid=sa;pwd=Secret1;database=m;");
  EXPECT_EQ(r, "Driver=SQL Server;server=db1;uid=***;pwd=***;database=m;");
  const std::string braced = RedactConnectionString("DSN=x;User ID=bob;Password={a;b=c}");
  EXPECT_EQ(braced.find("bob"), std::string::npos);
  EXPECT_EQ(braced.find("a;b"), std::string::npos);
  EXPECT_EQ(braced, "DSN=x;User ID=***;Password=***");
}

TEST(Open, RefusesStringsThatNameNoDatabase) {
  for (const char* cs : {"", "server=db1;database=m", "Provider=Something"}) {
    try {
      Open(cs);
      ADD_FAILURE() << cs;
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), err::kDatabase);
      EXPECT_EQ(e.description().find("server=db1"), std::string::npos);
    }
  }
}

TEST(Open, OdbcStringsGoToTheOdbcBackend) {
  // A stand-in registered under the name the real ODBC backend uses.
  std::string seen;
  RegisterBackend("odbc", [&seen](const std::string& cs) -> std::unique_ptr<Connection> {
    seen = cs;
    throw Error(err::kDatabase, "stand-in", "test");
  });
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
    EXPECT_THROW(d->Execute("SELECT x FROM marker"), Error);
  }
  // Another thread has its own pool.
  std::thread t([&] {
    auto c = Open(db.ConnectionString());
    EXPECT_THROW(c->Execute("SELECT x FROM marker"), Error);
    ClearThreadPool();
  });
  t.join();
  ClearThreadPool();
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
  EXPECT_EQ(sqlite::testing::Scalar(*c, "SELECT count(*) FROM t"), Variant(int32_t{0}));
}

// A backend whose connections report themselves broken.
class BrokenConnection final : public Connection {
 public:
  explicit BrokenConnection(int* closed) : closed_(closed) {}
  std::unique_ptr<Result> Execute(std::string_view, Cursor) override {
    throw Error(err::kDatabase, "link lost", "test");
  }
  std::unique_ptr<Result> CallProcedure(const std::string&, std::vector<Parameter>&, bool) override { return nullptr; }
  void Close() override { ++*closed_; }
  std::string_view Backend() const override { return "odbc"; }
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
  EXPECT_EQ(opened, 3);
  EXPECT_EQ(closed, 3);
}

TEST(Command, ParametersInOrderAndValuesByName) {
  Command cmd("usp_test");
  cmd.Append("@RETURN_VALUE", ParamType::Integer, ParamDirection::ReturnValue, 4)
      .Append("@theName", ParamType::VarChar, ParamDirection::Input, 255, Variant("x"));
  ASSERT_EQ(cmd.Parameters().size(), 2u);
  EXPECT_EQ(cmd.Parameters()[1].name, "@theName");
  EXPECT_EQ(cmd.Value("@THENAME"), Variant("x"));
  try {
    cmd.Value("@missing");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 3265);
    EXPECT_EQ(e.description(),
              "Item cannot be found in the collection corresponding to the requested name or ordinal.");
  }
}

const EmbeddedProcedureRegistration kEcho("usp_DatabaseTestEcho",
                                          [](Connection& c, std::vector<Parameter>& params,
                                             bool wantResult) -> std::unique_ptr<Result> {
                                            for (Parameter& p : params)
                                              if (p.direction == ParamDirection::ReturnValue)
                                                p.value = Variant(int32_t{42});
                                            if (!wantResult) return nullptr;
                                            return c.Execute("SELECT '" + params.back().value.ToString() + "' AS echo");
                                          });

TEST(Command, RunsEmbeddedProcedures) {
  TempDatabase db;
  auto c = Open(db.ConnectionString());
  Command cmd("USP_DATABASETESTECHO");
  cmd.Append("@RETURN_VALUE", ParamType::Integer, ParamDirection::ReturnValue, 4)
      .Append("@theText", ParamType::VarChar, ParamDirection::Input, 255, Variant("hello"));
  const uint64_t before = StatementCount();
  auto r = cmd.ExecuteWithResult(*c);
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
  EXPECT_GE(StatementCount(), before + 2);
}

// The engines read SQL text only up to a NUL character; a text holding one is refused whole
// rather than run cut short.
TEST(Execute, RefusesSqlTextHoldingANulCharacter) {
  TempDatabase db;
  auto c = Open(db.ConnectionString());
  c->Execute("CREATE TABLE t (x varchar(20))");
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

// A backup moved over the database file, or the file removed: the thread's pooled connection
// must not go on reading and writing the file it opened before.
TEST(Pool, PooledConnectionsFollowTheFileAtTheirPath) {
  TempDatabase db;
  {
    auto c = Open(db.ConnectionString());
    c->Execute("CREATE TABLE t (x int)");
    c->Execute("INSERT INTO t (x) VALUES (1)");
  }
  ASSERT_EQ(CurrentThreadHandles().idle, 1);
  ASSERT_TRUE(sqlite::testing::ReplaceDatabaseFile(db.Path(), "CREATE TABLE t (x int); INSERT INTO t (x) VALUES (2);"));
  sqlite3* raw = nullptr;

  {
    auto c = Open(db.ConnectionString());
    EXPECT_EQ(sqlite::testing::Scalar(*c, "SELECT max(x) FROM t"), Variant(int32_t{2}));
    c->Execute("INSERT INTO t (x) VALUES (3)");
  }
  // What was reported stored is in the file every new reader opens.
  ASSERT_EQ(sqlite3_open(db.Path().c_str(), &raw), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(raw, "SELECT group_concat(x) FROM (SELECT x FROM t ORDER BY x)", -1, &st, nullptr);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "2,3");
  sqlite3_finalize(st);
  sqlite3_close(raw);

  // A file that is gone: the pooled connection is not used either, and nothing is created.
  std::filesystem::remove(db.Path());
  EXPECT_THROW(Open(db.ConnectionString()), Error);
  EXPECT_FALSE(std::filesystem::exists(db.Path()));
}

// A backend whose connections count how often the pool asks whether they are still current,
// and answer as the test says.
class CheckedConnection final : public Connection {
 public:
  CheckedConnection(int* asked, const bool* current) : asked_(asked), current_(current) {}
  std::unique_ptr<Result> Execute(std::string_view, Cursor) override { return nullptr; }
  std::unique_ptr<Result> CallProcedure(const std::string&, std::vector<Parameter>&, bool) override { return nullptr; }
  void Close() override {}
  std::string_view Backend() const override { return "odbc"; }
  bool StillCurrent() override {
    ++*asked_;
    return *current_;
  }

 private:
  int* asked_;
  const bool* current_;
};

// Inside a call sequence an idle connection is asked once whether it still reaches its
// database; outside one, and in the next sequence, it is asked each time it is taken again.
TEST(Pool, CallSequencesAskWhetherAConnectionIsCurrentOnce) {
  ClearThreadPool();
  int opened = 0, asked = 0;
  bool current = true;
  RegisterBackend("odbc", [&](const std::string&) -> std::unique_ptr<Connection> {
    ++opened;
    return std::make_unique<CheckedConnection>(&asked, &current);
  });
  const auto use = [] { Open("DSN=checked")->Close(); };
  use();
  {
    CallSequence sequence;
    use();
    use();
    {
      CallSequence joined;
      use();
    }
    use();
  }
  EXPECT_EQ(asked, 1);
  use();
  use();
  EXPECT_EQ(asked, 3);
  {
    // A connection found stale is replaced; the new one counts as checked in this sequence.
    CallSequence sequence;
    current = false;
    use();
    use();
  }
  EXPECT_EQ(asked, 4);
  EXPECT_EQ(opened, 2);
  use();
  EXPECT_EQ(asked, 5);
  EXPECT_EQ(opened, 3);
  ClearThreadPool();
}

int OpenDescriptors() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Many distinct connection strings (here one file with a harmless extra option each) keep no
// idle connection, file descriptor or memory for each of them.
TEST(Pool, IdleConnectionsAreBoundedPerThread) {
  TempDatabase db;
  ClearThreadPool();
  const int descriptors = OpenDescriptors();
  auto variant = [&](const std::string& tag) { return db.ConnectionString() + ";Application Name=" + tag; };
  for (int i = 0; i < 2000; ++i) Open(variant("page" + std::to_string(i)))->Execute("SELECT 1");
  EXPECT_EQ(CurrentThreadHandles().idle, kMaxIdlePerThread);
  // Each idle embedded connection holds the file, its WAL and its shared-memory index.
  EXPECT_LE(OpenDescriptors() - descriptors, 3 * kMaxIdlePerThread + 2);

  // The connection used last is kept: a string used again soon is served from the pool.
  Open(variant("page1999"))->Execute("CREATE TEMP TABLE marker (x int)");
  for (int i = 0; i < kMaxIdlePerThread - 1; ++i) Open(variant("other" + std::to_string(i)))->Execute("SELECT 1");
  EXPECT_NO_THROW(Open(variant("page1999"))->Execute("SELECT x FROM marker"));
  ClearThreadPool();
  EXPECT_EQ(CurrentThreadHandles().idle, 0);
  EXPECT_LE(OpenDescriptors(), descriptors);
}

// The scope's transaction: statements through any handle of its string on the thread run in
// it, another writer waits for its end, and nested scopes join it.
TEST(ExclusiveScope, HandlesOfTheThreadShareOneHeldTransaction) {
  TempDatabase db;
  const std::string cs = db.ConnectionString();
  Open(cs)->Execute("CREATE TABLE t (x int)");
  const ThreadHandles before = CurrentThreadHandles();
  std::atomic<bool> otherWrote{false};
  std::thread other;
  std::unique_ptr<Result> leftOpen;
  std::unique_ptr<Connection> lent;
  {
    ExclusiveScope scope(cs, "t:1");
    EXPECT_TRUE(scope.Held());
    Open(cs)->Execute("CREATE TEMP TABLE marker (x int)");
    {
      ExclusiveScope inner(cs, "t:2");  // joins
      EXPECT_TRUE(inner.Held());
      auto c = Open(cs);
      EXPECT_NO_THROW(c->Execute("SELECT x FROM marker"));  // the same connection
      c->Execute("INSERT INTO t (x) VALUES (1)");
    }
    // Still inside the outer transaction: not yet visible to other connections.
    std::thread reader([&] {
      EXPECT_EQ(sqlite::testing::Scalar(*Open(cs), "SELECT count(*) FROM t"), Variant(int32_t{0}));
      ClearThreadPool();
    });
    reader.join();
    other = std::thread([&] {
      {
        ExclusiveScope mine(cs, "t:1");
        Open(cs)->Execute("INSERT INTO t (x) VALUES (2)");
        otherWrote = true;
      }
      ClearThreadPool();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(otherWrote.load()) << "the second writer did not wait";
    lent = Open(cs);
    leftOpen = lent->Execute("SELECT x FROM t");
  }
  other.join();
  EXPECT_TRUE(otherWrote.load());
  // Results and handles that outlive the scope are ended with it.
  EXPECT_THROW(leftOpen->Field(0), Error);
  EXPECT_THROW(lent->Execute("SELECT 1"), Error);
  leftOpen.reset();
  lent.reset();
  EXPECT_EQ(CurrentThreadHandles().connections, before.connections);
  EXPECT_EQ(CurrentThreadHandles().results, before.results);
  auto c = Open(cs);
  EXPECT_EQ(sqlite::testing::Scalar(*c, "SELECT count(*) FROM t"), Variant(int32_t{2}));
}

// Statements already run stay run when an error leaves the scope; a writer that cannot get
// the lock within the busy timeout fails with the engine's error and holds nothing.
TEST(ExclusiveScope, CommitsOnErrorAndFailsCleanlyWhenTheLockStaysTaken) {
  TempDatabase db;
  const std::string cs = db.ConnectionString();
  Open(cs)->Execute("CREATE TABLE t (x int)");
  try {
    ExclusiveScope scope(cs, "t");
    Open(cs)->Execute("INSERT INTO t (x) VALUES (1)");
    Open(cs)->Execute("INSERT INTO nowhere (x) VALUES (1)");
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), err::kDatabase);
  }
  EXPECT_EQ(sqlite::testing::Scalar(*Open(cs), "SELECT count(*) FROM t"), Variant(int32_t{1}));

  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(db.Path().c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  settings::Override("sqlite_busy_timeout_ms", "50");
  const std::string quick = cs + ";Application Name=quick";
  try {
    ExclusiveScope scope(quick, "t");
    ADD_FAILURE() << "the lock was taken twice";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), err::kDatabase);
    EXPECT_NE(e.description().find("locked"), std::string::npos) << e.description();
  }
  settings::Override("sqlite_busy_timeout_ms", std::nullopt);
  EXPECT_EQ(CurrentThreadHandles().connections, 0);
  sqlite3_exec(raw, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(raw);
  ExclusiveScope again(quick, "t");  // the pooled connection was left clean
  EXPECT_TRUE(again.Held());
}

// A stand-in backend: records the transaction calls; its commit can be made to fail, and it
// can answer as a backend that holds no transactions.
struct TransactionLog {
  std::vector<std::string> calls;
  bool supports = true;
  bool commitFails = false;
};
class RecordingConnection final : public Connection {
 public:
  explicit RecordingConnection(TransactionLog* log) : log_(log) {}
  std::unique_ptr<Result> Execute(std::string_view sql, Cursor) override {
    log_->calls.push_back(std::string(sql));
    return nullptr;
  }
  std::unique_ptr<Result> CallProcedure(const std::string&, std::vector<Parameter>&, bool) override { return nullptr; }
  void Close() override {}
  std::string_view Backend() const override { return "odbc"; }
  void BeginExclusive(std::string_view resource) override {
    if (!log_->supports) Connection::BeginExclusive(resource);
    log_->calls.push_back("begin " + std::string(resource));
  }
  void EndTransaction(bool commit) override {
    log_->calls.push_back(commit ? "commit" : "rollback");
    if (commit && log_->commitFails) throw Error(err::kDatabase, "commit refused", "test");
  }

 private:
  TransactionLog* log_;
};

TEST(ExclusiveScope, EndOfTheTransactionAsTheBackendAnswers) {
  TransactionLog log;
  RegisterBackend("odbc", [&](const std::string&) -> std::unique_ptr<Connection> {
    return std::make_unique<RecordingConnection>(&log);
  });
  auto post = [](bool fail) {
    ExclusiveScope scope("DSN=recording", "owner:7");
    Open("DSN=recording")->Execute("UPDATE x");
    if (fail) throw Error(err::kInvalidCall, "the sequence failed", "test");
  };
  struct Case {
    bool supports, commitFails, sequenceFails;
    std::vector<std::string> calls;
    int raised;  // error number that reaches the caller, 0 for none
  } cases[] = {
      {true, false, false, {"begin owner:7", "UPDATE x", "commit"}, 0},
      {true, false, true, {"begin owner:7", "UPDATE x", "commit"}, err::kInvalidCall},
      {true, true, false, {"begin owner:7", "UPDATE x", "commit", "rollback"}, err::kDatabase},
      {true, true, true, {"begin owner:7", "UPDATE x", "commit", "rollback"}, err::kInvalidCall},
      {false, false, false, {"UPDATE x"}, 0},
  };
  for (const Case& c : cases) {
    log = TransactionLog{{}, c.supports, c.commitFails};
    int raised = 0;
    try {
      post(c.sequenceFails);
    } catch (const Error& e) {
      raised = e.number();
    }
    EXPECT_EQ(log.calls, c.calls) << c.supports << c.commitFails << c.sequenceFails;
    EXPECT_EQ(raised, c.raised) << c.supports << c.commitFails << c.sequenceFails;
    EXPECT_EQ(CurrentThreadHandles().connections, 0);
  }
  ClearThreadPool();
}

}  // namespace
}  // namespace quillon::db
