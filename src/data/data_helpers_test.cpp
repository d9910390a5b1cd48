// The data-access helpers, as one suite run against each database engine: the embedded one
// and ODBC (through unixODBC and the SQLite ODBC driver registered as "SQLite3"). What differs
// between the engines is declared in one small context class per engine.
#include "data/data_helpers.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "db/database.hpp"
#include "db/sqlite/sqlite_files.hpp"
#include "core/settings.hpp"
#include "core/thread_context.hpp"
#include "testing/odbc_drivers.hpp"

namespace quillon {
namespace {

namespace fs = std::filesystem;

using quillon::testing::OdbcDriverRegistered;

// What one engine needs from the suite and how it differs.
class EngineContext {
 public:
  virtual ~EngineContext() = default;
  virtual std::string Name() const = 0;
  // Empty when the engine can run here, else why not.
  virtual std::string Unavailable() const { return {}; }
  // The connection string of a new, empty database at `file`.
  virtual std::string ConnectionString(const fs::path& file) const = 0;
  // A connection string (with a password in it) whose database cannot be opened.
  virtual std::string Unopenable(const fs::path& dir) const = 0;
  // The key column of a table whose rows are numbered by the database.
  virtual std::string IdentityKey() const = 0;
  // Whether the identity batch of InsertAndGetIdentity runs on this engine.
  virtual bool RunsIdentityBatch() const = 0;
  // Connections opened with the returned string give up waiting for a lock after `ms`.
  virtual std::string WithLockWait(const std::string& cs, int ms) const = 0;
};

class EmbeddedContext final : public EngineContext {
 public:
  std::string Name() const override { return "Embedded"; }
  std::string ConnectionString(const fs::path& file) const override {
    const std::string cs = "Data Source=" + file.string();
    db::sqlite::CreateDatabase(cs);
    return cs;
  }
  std::string Unopenable(const fs::path& dir) const override {
    return "Data Source=" + (dir / "missing" / "sub" / "x.db").string() + ";pwd=Secret123;";
  }
  std::string IdentityKey() const override { return "int IDENTITY(1,1) NOT NULL PRIMARY KEY"; }
  bool RunsIdentityBatch() const override { return true; }
  std::string WithLockWait(const std::string& cs, int ms) const override {
    settings::Override("sqlite_busy_timeout_ms", std::to_string(ms));  // read when a connection opens
    return cs + ";Lock=short";                                         // another pool key, so a fresh connection
  }
};

// SQL goes to the driver unchanged: no T-SQL, one statement per call.
class OdbcSqliteContext final : public EngineContext {
 public:
  std::string Name() const override { return "OdbcSqlite"; }
  std::string Unavailable() const override {
    return OdbcDriverRegistered("SQLite3") ? ""
                                           : "the SQLite ODBC driver is not registered as \"SQLite3\" "
                                             "(scripts/register-freetds.sh, package libsqliteodbc)";
  }
  std::string ConnectionString(const fs::path& file) const override {
    return "Driver=SQLite3;Database=" + file.string() + ";";
  }
  std::string Unopenable(const fs::path& dir) const override {
    return "Driver=SQLite3;Database=" + (dir / "missing" / "sub" / "x.db").string() + ";NoCreat=1;pwd=Secret123;";
  }
  std::string IdentityKey() const override { return "integer PRIMARY KEY AUTOINCREMENT"; }
  bool RunsIdentityBatch() const override { return false; }
  std::string WithLockWait(const std::string& cs, int ms) const override {
    return cs + "Timeout=" + std::to_string(ms) + ";";
  }
};

void PrintTo(const std::shared_ptr<EngineContext>& engine, std::ostream* os) { *os << engine->Name(); }

class DataHelpers : public ::testing::TestWithParam<std::shared_ptr<EngineContext>> {
 protected:
  const EngineContext& Engine() const { return *GetParam(); }

  void SetUp() override {
    if (std::string why = Engine().Unavailable(); !why.empty()) GTEST_SKIP() << why;
    std::string tmpl = (fs::temp_directory_path() / "quillon-helpers-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    cs_ = Engine().ConnectionString(dir_ / "members.db");
    logFile_ = dir_ / "quillon.log";
    settings::Override("log", logFile_.string());
    ThreadContext::Current().ConnectionString = cs_;
    ExecuteSql("CREATE TABLE person (person_ref " + Engine().IdentityKey() +
               ", name varchar(40) NOT NULL UNIQUE, head_count int NULL)");
    ExecuteSql("INSERT INTO person (name, head_count) VALUES ('Smith', 3)");
    ExecuteSql("INSERT INTO person (name, head_count) VALUES ('  Jones  ', NULL)");
    baseline_ = db::CurrentThreadHandles();
  }

  void TearDown() override {
    settings::Override("sqlite_busy_timeout_ms", std::nullopt);
    settings::Override("log", std::nullopt);
    ThreadContext::Current().ConnectionString.clear();
    db::ClearThreadPool();
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  // No handle or result the helper opened is still open.
  void ExpectNothingLeftOpen() const {
    const db::ThreadHandles now = db::CurrentThreadHandles();
    EXPECT_EQ(now.connections, baseline_.connections) << "connections still open";
    EXPECT_EQ(now.results, baseline_.results) << "results still open";
  }

  // A failing helper call: a quillon::Error whose texts name neither the password nor the
  // whole connection string.
  Error ExpectError(const std::function<void()>& call, const std::string& connectionString) {
    try {
      call();
    } catch (const Error& e) {
      for (const std::string& text : {std::string(e.what()), e.description(), e.source()}) {
        EXPECT_EQ(text.find("Secret123"), std::string::npos) << text;
        EXPECT_EQ(text.find(connectionString), std::string::npos) << text;
      }
      EXPECT_FALSE(e.description().empty());
      return e;
    }
    ADD_FAILURE() << "no error";
    return Error(0, "", "");
  }

  std::string LogText() const {
    std::ifstream in(logFile_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_, logFile_;
  std::string cs_;
  db::ThreadHandles baseline_;
};

TEST_P(DataHelpers, SingleValuesAreTrimmedTextsOrFalse) {
  struct Case {
    const char* sql;
    Variant value;     // GetSingleValue
    const char* text;  // GetSingleText
  } cases[] = {
      {"SELECT name FROM person WHERE person_ref = -1", Variant(false), ""},
      {"SELECT head_count FROM person WHERE name = '  Jones  '", Variant(false), ""},  // null
      {"SELECT '   '", Variant(false), ""},
      {"SELECT name FROM person WHERE head_count IS NULL", Variant("Jones"), "Jones"},
      {"SELECT 42", Variant("42"), "42"},
      {"SELECT count(*) FROM person WHERE person_ref = -1", Variant("0"), "0"},
      {"SELECT -2.5", Variant("-2.5"), "-2.5"},
      // Only the first column of the first row counts.
      {"SELECT name, person_ref FROM person ORDER BY person_ref DESC", Variant("Jones"), "Jones"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    Variant v = GetSingleValue(c.sql);
    EXPECT_EQ(v.type(), c.value.type());
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(GetSingleText(c.sql), c.text);
  }
  ExpectNothingLeftOpen();
}

TEST_P(DataHelpers, QuotedValuesRoundTrip) {
  const std::string name = "O'Brien ''quoted'' '";
  ExecuteSql("INSERT INTO person (name) VALUES ('" + SqlQuote(name) + "')");
  EXPECT_EQ(GetSingleText("SELECT name FROM person WHERE name = '" + SqlQuote(name) + "'"), name);
  // A value that tries to end its literal stays a value.
  const std::string hostile = "x' OR '1'='1";
  EXPECT_EQ(GetSingleValue("SELECT name FROM person WHERE name = '" + SqlQuote(hostile) + "'"), Variant(false));
  ExpectNothingLeftOpen();
}

TEST_P(DataHelpers, InsertAndGetIdentityGivesTheNewKeyOrFalse) {
  const Variant first = InsertAndGetIdentity("INSERT INTO person (name) VALUES ('Brown')");
  const Variant second = InsertAndGetIdentity("INSERT INTO person (name) VALUES ('Green')");
  if (Engine().RunsIdentityBatch()) {
    EXPECT_EQ(first, Variant(int32_t{3}));
    EXPECT_EQ(second, Variant(int32_t{4}));
    EXPECT_EQ(GetSingleText("SELECT name FROM person WHERE person_ref = " + second.ToString()), "Green");
    // An insert into a table without identity gives null.
    ExecuteSql("CREATE TABLE note (body varchar(20))");
    EXPECT_TRUE(InsertAndGetIdentity("INSERT INTO note (body) VALUES ('x')").IsNull());
  } else {
    EXPECT_EQ(first, Variant(false));
    EXPECT_EQ(second, Variant(false));
  }
  // Constraint violations and broken statements: false, nothing stored, nothing left open.
  const std::string before = GetSingleText("SELECT count(*) FROM person");
  for (const char* sql : {"INSERT INTO person (name) VALUES ('Smith')",  // unique
                          "INSERT INTO person (head_count) VALUES (1)",  // not null
                          "INSERT INTO no_such_table (x) VALUES (1)", "INSERT INTO"}) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(InsertAndGetIdentity(sql), Variant(false));
    ExpectNothingLeftOpen();
    // The overload that keeps the reason hands over the error the statement raised.
    std::optional<Error> failure;
    EXPECT_EQ(InsertAndGetIdentity(sql, failure), Variant(false));
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->number(), 0);
    EXPECT_FALSE(failure->description().empty());
    ExpectNothingLeftOpen();
  }
  EXPECT_EQ(GetSingleText("SELECT count(*) FROM person"), before);
  EXPECT_EQ(ThreadContext::Current().ConnectionString, cs_);
  if (Engine().RunsIdentityBatch()) {
    // A statement that ran clears an earlier reason.
    std::optional<Error> failure = Error(err::kDatabase, "earlier");
    EXPECT_NE(InsertAndGetIdentity("INSERT INTO person (name) VALUES ('White')", failure), Variant(false));
    EXPECT_FALSE(failure.has_value());
  }
}

TEST_P(DataHelpers, MissingTablesAndConstraintViolationsFailClearly) {
  const std::vector<std::function<void()>> calls = {
      [] { ExecuteSql("UPDATE no_such_table SET x = 1"); },
      [] { GetSingleValue("SELECT x FROM no_such_table"); },
      [] { GetSingleText("SELECT x FROM no_such_table"); },
      [] { ExecuteSql("INSERT INTO person (name) VALUES ('Smith')"); },
  };
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    Error e = ExpectError(calls[i], cs_);
    EXPECT_EQ(e.number(), err::kDatabase);
    ExpectNothingLeftOpen();
  }
  // The driver's own message reaches the caller.
  Error e = ExpectError([] { GetSingleValue("SELECT x FROM no_such_table"); }, cs_);
  EXPECT_NE(e.description().find("no_such_table"), std::string::npos) << e.description();
  // The connection goes on serving.
  EXPECT_EQ(GetSingleText("SELECT count(*) FROM person"), "2");
}

TEST_P(DataHelpers, AnUnopenableDatabaseFailsEveryHelper) {
  const std::string bad = Engine().Unopenable(dir_);
  const std::vector<std::function<void()>> calls = {
      [&] { ExecuteSql("SELECT 1", bad); },
      [&] { GetSingleValue("SELECT 1", bad); },
      [&] { GetSingleText("SELECT 1", bad); },
      // A failure to open is not turned into false.
      [&] { InsertAndGetIdentity("INSERT INTO person (name) VALUES ('x')", bad); },
  };
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    Error e = ExpectError(calls[i], bad);
    EXPECT_EQ(e.number(), err::kDatabase);
    ExpectNothingLeftOpen();
    EXPECT_EQ(ThreadContext::Current().ConnectionString, bad) << "the argument is stored before the open";
  }
  // The failed opens are logged for the operator, with the password masked.
  EXPECT_NE(LogText().find("cannot open the database"), std::string::npos);
  EXPECT_EQ(LogText().find("Secret123"), std::string::npos);
}

TEST_P(DataHelpers, ALockHeldBeyondTheWaitIsAClearError) {
  const std::string shortWait = Engine().WithLockWait(cs_, 150);
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "members.db").c_str(), &holder), SQLITE_OK);
  // Another program holds the write lock (the embedded tables use collations of their own, so
  // it writes a table of its own).
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE; CREATE TABLE held (x int);", nullptr, nullptr, nullptr), SQLITE_OK);
  Error e = ExpectError([&] { ExecuteSql("UPDATE person SET head_count = 9", shortWait); }, shortWait);
  EXPECT_EQ(e.number(), err::kDatabase);
  EXPECT_NE(e.description().find("locked"), std::string::npos) << e.description();
  ExpectNothingLeftOpen();
  EXPECT_EQ(InsertAndGetIdentity("INSERT INTO person (name) VALUES ('Late')", shortWait), Variant(false));
  ExpectNothingLeftOpen();
  // Readers still read while the writer holds the lock.
  EXPECT_EQ(GetSingleText("SELECT count(*) FROM person", shortWait), "2");
  sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  // Nothing of the failed calls is left holding the file: writes go through again.
  ExecuteSql("UPDATE person SET head_count = 9", shortWait);
  EXPECT_EQ(GetSingleText("SELECT count(*) FROM person WHERE head_count = 9"), "2");
}

TEST_P(DataHelpers, AGivenConnectionStringStaysForTheThread) {
  const std::string other = Engine().ConnectionString(dir_ / "other.db");
  ThreadContext::Current().ConnectionString.clear();
  ExecuteSql("CREATE TABLE marker (what varchar(10))", other);
  EXPECT_EQ(ThreadContext::Current().ConnectionString, other);
  ExecuteSql("INSERT INTO marker (what) VALUES ('other')");  // the thread's string: other.db
  EXPECT_EQ(GetSingleValue("SELECT what FROM marker"), Variant("other"));

  const std::vector<std::function<void()>> calls = {
      [&] { ExecuteSql("UPDATE person SET head_count = 1 WHERE 1 = 0", cs_); },
      [&] { GetSingleValue("SELECT 1", cs_); },
      [&] { GetSingleText("SELECT 1", cs_); },
      [&] { InsertAndGetIdentity("INSERT INTO person (name) VALUES ('Grey')", cs_); },
  };
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    ThreadContext::Current().ConnectionString = other;
    calls[i]();
    EXPECT_EQ(ThreadContext::Current().ConnectionString, cs_);
    // An empty argument keeps the thread's string.
    EXPECT_EQ(GetSingleText("SELECT count(*) FROM person WHERE name = 'Smith'", ""), "1");
    EXPECT_EQ(ThreadContext::Current().ConnectionString, cs_);
  }
  ExpectNothingLeftOpen();
}

INSTANTIATE_TEST_SUITE_P(Engines, DataHelpers,
                         ::testing::Values(std::make_shared<EmbeddedContext>(), std::make_shared<OdbcSqliteContext>()),
                         [](const auto& info) { return info.param->Name(); });

// Sixteen request threads mixing inserts, reads and updates through the helpers on one
// embedded file.
TEST(DataHelpersLoad, SixteenThreadsShareOneEmbeddedFile) {
  std::string tmpl = (fs::temp_directory_path() / "quillon-load-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const fs::path dir = tmpl;
  const std::string cs = "Data Source=" + (dir / "load.db").string();
  db::sqlite::CreateDatabase(cs);
  ExecuteSql(
      "CREATE TABLE visit (visit_ref int IDENTITY(1,1) NOT NULL PRIMARY KEY, thread_no int NOT NULL, "
      "n int NOT NULL, hits int NOT NULL DEFAULT 0, at datetime NULL)",
      cs);
  constexpr int kThreads = 16, kPerThread = 60;
  std::vector<std::vector<int32_t>> identities(kThreads);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string tn = std::to_string(t);
      try {
        ThreadContext::Current().ConnectionString = cs;
        for (int i = 0; i < kPerThread; ++i) {
          const std::string n = std::to_string(i);
          Variant id =
              InsertAndGetIdentity("INSERT INTO visit (thread_no, n, at) VALUES (" + tn + ", " + n + ", getdate())");
          if (id.type() == VarType::Boolean) {
            ++failures;
            continue;
          }
          identities[t].push_back(id.ToLong());
          ExecuteSql("UPDATE visit SET hits = hits + 1 WHERE visit_ref = " + id.ToString());
          if (GetSingleText("SELECT hits FROM visit WHERE visit_ref = " + id.ToString()) != "1") ++failures;
          if (GetSingleText("SELECT count(*) FROM visit WHERE thread_no = " + tn) != std::to_string(i + 1)) ++failures;
        }
      } catch (const Error& e) {
        ++failures;
        ADD_FAILURE() << e.what();
      }
      db::ClearThreadPool();
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  std::set<int32_t> distinct;
  size_t total = 0;
  for (const auto& list : identities) {
    total += list.size();
    distinct.insert(list.begin(), list.end());
  }
  EXPECT_EQ(total, size_t{kThreads * kPerThread});
  EXPECT_EQ(distinct.size(), total) << "an identity was handed out twice";
  // Every row is there, with its identity and the update applied once.
  EXPECT_EQ(GetSingleText("SELECT count(*) FROM visit WHERE hits = 1", cs), std::to_string(total));
  for (int t = 0; t < kThreads; ++t)
    for (size_t i = 0; i < identities[t].size(); ++i)
      ASSERT_EQ(GetSingleText("SELECT n FROM visit WHERE visit_ref = " + std::to_string(identities[t][i]) +
                              " AND thread_no = " + std::to_string(t)),
                std::to_string(i))
          << "thread " << t << " row " << i;
  ThreadContext::Current().ConnectionString.clear();
  db::ClearThreadPool();
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace quillon
