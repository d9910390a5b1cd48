// The embedded connection under load and failure: many writers on one file, a lock held
// beyond the busy timeout, paths it does not open, read-only opens, and the library's own
// statements.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "db/sqlite/sqlite_connection.hpp"
#include "db/sqlite/sqlite_test_support.hpp"
#include "core/settings.hpp"
#include "testing/errors.hpp"

namespace quillon::db::sqlite {
namespace {

using quillon::testing::CaughtError;
using quillon::testing::ErrorNumber;
using testing::Rows;
using testing::Scalar;
using testing::TempDatabase;
namespace fs = std::filesystem;

// Sixteen threads with forty inserts each make 640 rows. Of each thread's forty, the twenty with
// odd `i` are single INSERTs and the twenty with even `i` are batches that read their identity
// back. A writer that does not get the lock in time throws, so lock trouble shows up as a failure
// count above zero.
TEST(SqliteConnection, SixteenThreadsWriteOneFileWithoutLockFailures) {
  TempDatabase db;
  {
    auto c = Open(db.ConnectionString());
    c->Execute("CREATE TABLE hits (hit_ref int IDENTITY(1,1) PRIMARY KEY, thread_no int, n int, at datetime)");
  }
  constexpr int kThreads = 16, kPerThread = 40;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      try {
        for (int i = 0; i < kPerThread; ++i) {
          auto c = Open(db.ConnectionString());
          // Plain statements and identity batches, as the data helpers send them.
          if (i % 2) {
            c->Execute("INSERT INTO hits (thread_no, n, at) VALUES (" + std::to_string(t) + ", " + std::to_string(i) +
                       ", getdate())");
          } else {
            // The INSERT and the SCOPE_IDENTITY() query travel in one Execute, so the identity
            // read is the one made by this batch even while fifteen other threads insert.
            // IDENTITY(1,1) starts at 1, so a value below 1 means no identity came back.
            auto r = c->Execute("SET NOCOUNT ON\r\nINSERT INTO hits (thread_no, n) VALUES (" + std::to_string(t) +
                                ", " + std::to_string(i) + ")\r\nSELECT SCOPE_IDENTITY() as IDENT");
            if (r->Field("IDENT").ToLong() < 1) ++failures;
          }
          // A read right after the write, on the same connection, mixes readers in with the other
          // threads' writers.
          Scalar(*c, "SELECT count(*) FROM hits WHERE thread_no = " + std::to_string(t));
        }
      } catch (const Error& e) {
        // The error has to be caught here: an exception leaving a std::thread's function ends the
        // whole process through std::terminate.
        ++failures;
        ADD_FAILURE() << e.what();
      }
      ClearThreadPool();
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  auto c = Open(db.ConnectionString());
  // The total shows that no insert was lost; the DISTINCT count below shows that all 640
  // identities differ.
  EXPECT_EQ(Scalar(*c, "SELECT count(*) FROM hits"), Variant(int32_t{kThreads * kPerThread}));
  EXPECT_EQ(Scalar(*c, "SELECT count(DISTINCT hit_ref) FROM hits"), Variant(int32_t{kThreads * kPerThread}));
}

TEST(SqliteConnection, LockHeldBeyondTheBusyTimeoutIsAClearError) {
  TempDatabase db;
  // 100 ms in place of the connection's default of 5000 keeps the expected failure quick. It is
  // set before the first connection is opened.
  settings::Override("sqlite_busy_timeout_ms", "100");
  {
    auto setup = Open(db.ConnectionString());
    setup->Execute("CREATE TABLE t (x int)");
  }
  ClearThreadPool();
  sqlite3* holder = nullptr;
  // The holder is a plain SQLite handle, so it knows nothing of the write gate that
  // SqliteConnection objects share. What the INSERT below runs into is therefore the lock on the
  // file itself. BEGIN IMMEDIATE takes that lock at once, and it stays held until the COMMIT near
  // the end of the test.
  ASSERT_EQ(sqlite3_open(db.Path().c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE; INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr), SQLITE_OK);
  {
    auto c = Open(db.ConnectionString());
    try {
      c->Execute("INSERT INTO t (x) VALUES (2)");
      ADD_FAILURE() << "write went through a held lock";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), err::kDatabase);
      EXPECT_NE(e.description().find("database is locked"), std::string::npos) << e.description();
      EXPECT_EQ(e.source(), "quillon.db.sqlite");
    }
    // Readers are not blocked by the writer.
    EXPECT_EQ(Scalar(*c, "SELECT count(*) FROM t"), Variant(int32_t{0}));
  }
  sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  // nullopt takes the override away again. The pool is cleared after it so that no connection
  // opened under the short timeout is left for a later test.
  settings::Override("sqlite_busy_timeout_ms", std::nullopt);
  ClearThreadPool();
}

// Writers of one process take turns at the file's write gate. Whichever way a writer ends,
// the gate is free again: another connection's write goes through at once instead of failing
// after the busy timeout.
TEST(SqliteConnection, EveryWayAWriterEndsGivesTheWriteGateBack) {
  TempDatabase db;
  settings::Override("sqlite_busy_timeout_ms", "100");
  {
    SqliteConnection setup(db.ConnectionString());
    // NOT NULL gives the endings below a statement that is sure to fail: inserting NULL.
    setup.Execute("CREATE TABLE t (x int NOT NULL)");
  }
  // Each entry is a label for the failure message and a function that makes connection `a` write,
  // or open a transaction, and then end in one particular way. `a` must hold nothing once the
  // function returns.
  const std::vector<std::pair<const char*, std::function<void(SqliteConnection&)>>> endings = {
      {"commit",
       [](SqliteConnection& a) {
         a.BeginExclusive("r");
         a.Execute("INSERT INTO t (x) VALUES (1)");
         a.EndTransaction(true);
       }},
      {"rollback",
       [](SqliteConnection& a) {
         a.BeginExclusive("r");
         a.Execute("INSERT INTO t (x) VALUES (1)");
         a.EndTransaction(false);
       }},
      {"failed statement in a transaction, rolled back",
       [](SqliteConnection& a) {
         a.BeginExclusive("r");
         // A failed constraint undoes only its own statement and leaves the transaction open, so
         // here it is EndTransaction that has to give the gate back.
         EXPECT_EQ(ErrorNumber([&] { a.Execute("INSERT INTO t (x) VALUES (NULL)"); }), err::kDatabase);
         a.EndTransaction(false);
       }},
      {"failed single statement",
       [](SqliteConnection& a) {
         // No transaction surrounds this one: the gate was taken for the single statement and has
         // to be given back on the error path.
         EXPECT_EQ(ErrorNumber([&] { a.Execute("INSERT INTO t (x) VALUES (NULL)"); }), err::kDatabase);
       }},
      {"failed batch",
       [](SqliteConnection& a) {
         // The first INSERT is valid and the second names a table that does not exist, so the
         // error leaves a batch that also holds a good write.
         EXPECT_EQ(
             ErrorNumber([&] { a.Execute("INSERT INTO t (x) VALUES (1)\r\nINSERT INTO nowhere (x) VALUES (1)"); }),
             err::kDatabase);
       }},
      {"transaction statements in SQL",
       [](SqliteConnection& a) {
         // The transaction is opened and committed by SQL text in separate Execute calls, without
         // BeginExclusive or EndTransaction, so the connection has to notice the end of the
         // transaction by itself.
         a.Execute("BEGIN TRANSACTION");
         a.Execute("INSERT INTO t (x) VALUES (1)");
         a.Execute("COMMIT TRANSACTION");
       }},
      {"transaction left open, connection reused",
       [](SqliteConnection& a) {
         // Nothing here ends the transaction explicitly, so the gate can only come free through
         // Reusable(), which must also report the connection as fit for use.
         a.BeginExclusive("r");
         EXPECT_TRUE(a.Reusable());
       }},
      {"transaction left open, connection closed",
       [](SqliteConnection& a) {
         a.BeginExclusive("r");
         a.Close();
       }},
  };
  for (const auto& [name, end] : endings) {
    SCOPED_TRACE(name);
    // Both connections are fresh for each ending and live until the end of the pass. As `a` still
    // exists when `b` writes, its destructor cannot be what frees the gate; the ending itself must
    // have done it.
    SqliteConnection a(db.ConnectionString()), b(db.ConnectionString());
    end(a);
    // ErrorNumber gives 0 when nothing was thrown. A gate still held by `a` would make this fail
    // after 100 ms with err::kDatabase.
    EXPECT_EQ(ErrorNumber([&] { b.Execute("INSERT INTO t (x) VALUES (2)"); }), 0);
  }
  // While a transaction is open, another connection of the process waits at the gate and then
  // fails as it would on the file's lock; once the transaction ends, it writes.
  SqliteConnection a(db.ConnectionString()), b(db.ConnectionString());
  a.BeginExclusive("r");
  const Error refused = CaughtError([&] { b.Execute("INSERT INTO t (x) VALUES (3)"); });
  EXPECT_EQ(refused.number(), err::kDatabase);
  EXPECT_NE(refused.description().find("database is locked"), std::string::npos) << refused.description();
  a.EndTransaction(true);
  // `b` is the connection that was refused a moment ago, so this also shows that a wait that ran
  // out leaves it usable.
  EXPECT_EQ(ErrorNumber([&] { b.Execute("INSERT INTO t (x) VALUES (3)"); }), 0);
  settings::Override("sqlite_busy_timeout_ms", std::nullopt);
}

// Checkpoints run off the writers' path, on the gate's thread; they still keep the -wal file
// starting again from its beginning (the limit at which a writer checkpoints itself is far above).
TEST(SqliteConnection, TheCheckpointerThreadKeepsTheWalFileShort) {
  TempDatabase db;
  // The connection stays open until the file is measured, because SQLite deletes the -wal file
  // when the last connection to a database closes.
  SqliteConnection c(db.ConnectionString());
  c.Execute("CREATE TABLE t (x int, pad varchar(3000))");
  constexpr int kRows = 8000;
  // Each INSERT is a transaction of its own, so the WAL hook sees 8000 commits and the log can
  // start again between them; within one long transaction it could not. The bound below is 8000 *
  // 4120 = 32,960,000 bytes, about half of what 16,000 frames would take.
  for (int i = 0; i < kRows; ++i)
    c.Execute("INSERT INTO t (x, pad) VALUES (" + std::to_string(i) + ", replicate('p', 3000))");
  // Each row writes about two frames: 16,000 frames in all, which the file would hold without them.
  EXPECT_LT(fs::file_size(db.Path() + "-wal"), 8000u * 4120u);
}

TEST(SqliteConnection, OnlyExistingPlainDatabaseFilesAreOpened) {
  TempDatabase db;
  const std::string dir = fs::path(db.Path()).parent_path().string();
  struct Case {
    std::string path;
    const char* says;  // part of the description
  };
  // The two spellings of the "file:" prefix show that its case does not matter. The last path
  // needs its explicit length of 12 (4 characters, the NUL, 7 more); without it std::string would
  // stop at the NUL and the case would test the plain path "/nul".
  const Case cases[] = {
      {dir + "/missing.db", "does not exist"},
      {dir + "/no/such/dir/x.db", "does not exist"},
      {dir, "is a directory"},
      {"/dev/null", "not a regular file"},
      {"file:" + dir + "/uri.db?mode=rwc", "URIs"},
      {"FILE:" + dir + "/uri.db", "URIs"},
      {":memory:", "URIs"},
      {dir + std::string("/nul\0tail.db", 12), "NUL"},
  };
  for (const Case& c : cases) {
    const Error e = CaughtError([&] { Open("Data Source=" + c.path); });
    EXPECT_EQ(e.number(), err::kDatabase) << c.path;
    EXPECT_NE(e.description().find(c.says), std::string::npos) << e.description();
  }
  // Nothing was created, neither the file nor the part of the path before the NUL.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename().string());
  // A directory iterator gives entries in no particular order, so they are sorted before the
  // comparison.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"test.db", "test.db-shm", "test.db-wal"}));
  // A missing file is named in the error.
  EXPECT_NE(CaughtError([&] { Open("Data Source=" + dir + "/missing.db"); }).description().find(dir + "/missing.db"),
            std::string::npos);
  // A file that is no database.
  { std::ofstream(db.Path()) << "this is not a database file, just some text that is long enough to matter......"; }
  // SQLite may not read a file's header until the first statement needs it, so the error may come
  // from the open or from the query. Both stand inside the try, and either is accepted.
  try {
    auto c = Open(db.ConnectionString());
    c->Execute("SELECT * FROM t");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), err::kDatabase);
  }
}

TEST(SqliteConnection, ReadOnlyOpenReadsWhileAnotherConnectionWrites) {
  TempDatabase db;
  auto writer = Open(db.ConnectionString());
  writer->Execute("CREATE TABLE t (x int)");
  writer->Execute("INSERT INTO t (x) VALUES (1)");
  writer->Execute("BEGIN TRANSACTION");
  writer->Execute("INSERT INTO t (x) VALUES (2)");
  auto reader = Open(db.ConnectionString() + ";Mode=ReadOnly");
  // The reader is opened while the writer's transaction is under way. It neither waits nor sees
  // the uncommitted row, so it counts 1. After the COMMIT the same query counts 2, as the first
  // read left no old snapshot open.
  EXPECT_EQ(Scalar(*reader, "SELECT count(*) FROM t"), Variant(int32_t{1}));
  writer->Execute("COMMIT");
  EXPECT_EQ(Scalar(*reader, "SELECT count(*) FROM t"), Variant(int32_t{2}));
  // Data changes and schema changes are both tried. The text looked for, "readonly", shows that
  // the refusal comes from the mode and not from a lock or a syntax error.
  for (const char* sql : {"INSERT INTO t (x) VALUES (3)", "UPDATE t SET x = 0", "DELETE FROM t",
                          "CREATE TABLE u (y int)", "DROP TABLE t"}) {
    const Error e = CaughtError([&] { reader->Execute(sql); });
    EXPECT_EQ(e.number(), err::kDatabase) << sql;
    EXPECT_NE(e.description().find("readonly"), std::string::npos) << sql << ": " << e.description();
  }
  // The writer still finds exactly its own two rows, so none of the refused statements had an
  // effect.
  EXPECT_EQ(Rows(*writer, "SELECT x FROM t ORDER BY x"),
            (std::vector<std::vector<Variant>>{{Variant(int32_t{1})}, {Variant(int32_t{2})}}));
}

// Tests run as root, which may write every file, so the reader is a child process that gives
// up root for the unprivileged "nobody" and may then only read the file and its folder.
TEST(SqliteConnection, AFileTheProcessMayOnlyReadIsReadable) {
  TempDatabase db;
  const fs::path dir = fs::path(db.Path()).parent_path();
  // Owner may do everything, group and others may read and enter but not write. The child needs
  // this to reach the file once it is no longer root.
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                           fs::perms::others_exec);
  {
    auto c = Open(db.ConnectionString());
    c->Execute("CREATE TABLE t (x int)");
    c->Execute("INSERT INTO t (x) VALUES (1)\r\nINSERT INTO t (x) VALUES (2)");
  }
  ClearThreadPool();  // every connection closed: no writer holds the database
  // SQLite connections must not be carried across a fork, which is a second reason for having
  // closed them all first.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: after setuid the process no longer has the right to change it. Exit
    // codes 77 and 78 stay clear of the results below, whose bits 1, 2 and 4 add up to 7 at most.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(77);
    // access() checks with the real user id, which setuid called by root changes too, so it
    // answers for the unprivileged user.
    if (access(db.Path().c_str(), W_OK) == 0 || access(dir.c_str(), W_OK) == 0) _exit(78);
    int failed = 0;
    // The file must be readable with and without Mode=ReadOnly, and the write must be refused both
    // ways. Findings of both passes are or-ed together: a wrong count and a write that went
    // through give 1 | 2 = 3.
    for (const std::string& cs : {db.ConnectionString(), db.ConnectionString() + ";Mode=ReadOnly"}) {
      try {
        auto c = Open(cs);
        if (Scalar(*c, "SELECT count(*) FROM t") != Variant(int32_t{2})) failed |= 1;
        if (CaughtError([&] { c->Execute("INSERT INTO t (x) VALUES (3)"); }).number() != err::kDatabase) failed |= 2;
      } catch (const Error& e) {
        std::fprintf(stderr, "%s: %s\n", cs.c_str(), e.description().c_str());
        failed |= 4;
      }
    }
    ClearThreadPool();
    // _exit ends the child without unwinding or running exit handlers, so the test's cleanup and
    // the test framework's own work happen only in the parent.
    _exit(failed);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // The skip comes before the other checks, because 77 means the child never got as far as testing
  // anything.
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "this process cannot give up root";
  ASSERT_NE(WEXITSTATUS(status), 78) << "the unprivileged child may write the database";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: wrong count, 2: a write went through, 4: an error (on stderr)";
  auto c = Open(db.ConnectionString());
  EXPECT_EQ(Scalar(*c, "SELECT count(*) FROM t"), Variant(int32_t{2}));
}

TEST(SqliteConnection, ReadOnlyModeRefusesWrites) {
  TempDatabase db;
  {
    auto c = Open(db.ConnectionString());
    c->Execute("CREATE TABLE t (x int)");
  }
  auto r = Open(db.ConnectionString() + ";Mode=ReadOnly");
  EXPECT_EQ(Scalar(*r, "SELECT count(*) FROM t"), Variant(int32_t{0}));
  EXPECT_THROW(r->Execute("INSERT INTO t (x) VALUES (1)"), Error);
}

TEST(SqliteConnection, NestedResultsOfTheSameTextOnOneConnection) {
  TempDatabase db;
  auto c = Open(db.ConnectionString());
  c->Execute("CREATE TABLE t (x int)");
  c->Execute("INSERT INTO t (x) VALUES (1)\r\nINSERT INTO t (x) VALUES (2)");
  // This result stays open on its first row while the loop runs the very same text again. The
  // prepared statement kept for that text is then busy, so the inner query needs one of its own;
  // sharing it would move the outer result along. Two outer rows times two inner rows make 4
  // pairs.
  auto outer = c->Execute("SELECT x FROM t ORDER BY x");
  int pairs = 0;
  while (!outer->Eof()) {
    auto inner = c->Execute("SELECT x FROM t ORDER BY x");
    while (!inner->Eof()) {
      ++pairs;
      inner->MoveNext();
    }
    outer->MoveNext();
  }
  EXPECT_EQ(pairs, 4);
}

// Reading the schema view runs SQLite's pragma functions while the statement steps; that is no
// schema change, and the statements the connection keeps prepared stay kept.
TEST(SqliteConnection, TheSchemaViewKeepsThePreparedStatements) {
  TempDatabase db;
  // Built directly and not through Open, as the test needs the Handle() of the concrete class.
  SqliteConnection c(db.ConnectionString());
  c.Execute("CREATE TABLE t (x int, name varchar(20))");
  const auto prepared = [&] {
    int n = 0;
    // Walks all statements of the handle that are not finalized. That includes those the
    // connection prepared for its own use, so the test compares with an earlier count and not with
    // a fixed number.
    for (sqlite3_stmt* s = sqlite3_next_stmt(c.Handle(), nullptr); s; s = sqlite3_next_stmt(c.Handle(), s)) ++n;
    return n;
  };
  for (const char* sql : {"SELECT x FROM t", "SELECT name FROM t WHERE x = 1", "SELECT count(*) FROM t"})
    c.Execute(sql)->Close();
  const int kept = prepared();
  // The first pass adds one prepared statement for the view's query and the next two reuse it,
  // hence `kept + 1`. If running the view were taken for a schema change, the three earlier
  // statements would be dropped and the count would fall short.
  for (int i = 0; i < 3; ++i) {
    auto r =
        c.Execute("SELECT data_type FROM information_schema.columns WHERE table_name = 't' AND column_name = 'name'");
    EXPECT_EQ(r->Field(0).ToString(), "varchar");
    r->Close();
  }
  EXPECT_EQ(prepared(), kept + 1) << "the three statements and the view's query";
  // A real change of the schema is still followed.
  c.Execute("ALTER TABLE t ADD extra int");
  auto r = c.Execute("SELECT count(*) FROM information_schema.columns WHERE table_name = 't'");
  // Two columns from CREATE TABLE and the added one make 3; an answer from before the ALTER would
  // be 2.
  EXPECT_EQ(r->Field(0).ToLong(), 3);
}

// Statements as the library's classes write them, run against a small schema.
TEST(SqliteConnection, LibraryStatementsRun) {
  TempDatabase db;
  auto c = Open(db.ConnectionString());
  c->Execute(
      "CREATE TABLE lookup_type (lookup_type_ref int IDENTITY(1,1) PRIMARY KEY, lookup_type_code varchar(10))\r\nGO\r\n"
      "CREATE TABLE lookup (lookup_ref int IDENTITY(1,1) PRIMARY KEY, lookup_type_ref int, lookup_code varchar(20), "
      "lookup_full_desc varchar(100), valid_to datetime)\r\nGO\r\n"
      "CREATE TABLE contact (contact_ref int IDENTITY(1,1) PRIMARY KEY, organisation_ref int, individual_ref int, "
      "valid_from datetime, valid_to datetime, main_contact char(1), main_organisation char(1))\r\nGO\r\n"
      "CREATE TABLE FormValidator (FormGuid varchar(40), Securita int, InsertedDateTime datetime)\r\nGO\r\n"
      "CREATE TABLE FormValidatorData (FormGuid varchar(40), Name varchar(100), Value varchar(4000), InsertedDateTime "
      "datetime)\r\n");
  // As the first row of an IDENTITY(1,1) table it gets lookup_type_ref 1, the value the two lookup
  // rows below are given.
  c->Execute("INSERT INTO lookup_type (lookup_type_code) VALUES ('CTRY')");
  c->Execute(
      "INSERT INTO lookup (lookup_type_ref, lookup_code, lookup_full_desc, valid_to) VALUES (1, 'UK', 'United "
      "Kingdom', NULL)");
  c->Execute(
      "INSERT INTO lookup (lookup_type_ref, lookup_code, lookup_full_desc, valid_to) VALUES (1, 'XX', 'Gone', "
      "'2001-01-01')");
  EXPECT_EQ(
      Scalar(*c,
             "SELECT l.lookup_ref AS lr FROM lookup l, lookup_type lt WHERE l.lookup_type_ref = lt.lookup_type_ref "
             "AND lt.lookup_type_code = 'CTRY' AND l.lookup_code = 'UK'"),
      Variant(int32_t{1}));
  // Of the two lookup rows, UK has no end date and XX ended in 2001, so the filter on valid_to
  // leaves only "United Kingdom".
  auto countries =
      Rows(*c,
           "SELECT isNull(l.lookup_full_desc, '') AS lfd, l.lookup_ref AS lr FROM lookup l, lookup_type lt "
           "WHERE l.lookup_type_ref = lt.lookup_type_ref AND lt.lookup_type_code = 'CTRY' AND "
           "(l.valid_to is null OR l.valid_to > getdate()) ORDER BY l.lookup_full_desc");
  ASSERT_EQ(countries.size(), 1u);
  EXPECT_EQ(countries[0][0], Variant("United Kingdom"));

  // Starting the contact a day ago keeps `valid_from < getDate()` true in the next query, even if
  // both run within the same clock tick.
  c->Execute(
      "INSERT INTO contact (organisation_ref, individual_ref, valid_from, valid_to, main_contact) "
      "VALUES (5, 6, DATEADD(d, -1, GetDate()), null, 'Y')");
  EXPECT_EQ(Scalar(*c,
                   "SELECT count(*) AS cnt FROM contact WHERE (valid_from IS null OR valid_from < getDate()) AND "
                   "(valid_to IS null OR valid_to >= getDate()) AND  main_contact = 'Y' AND organisation_ref = 5"),
            Variant(int32_t{1}));
  c->Execute("UPDATE contact SET main_contact = null WHERE main_contact= 'Y' AND organisation_ref = 5");

  c->Execute("INSERT INTO FormValidator (FormGuid, Securita, InsertedDateTime) VALUES ('{G}', 5, GETDATE()) ");
  // Two rows share the form and the name 'a' and differ only in Value, which gives the NameCount
  // query below something to count.
  c->Execute(
      "INSERT INTO FormValidatorData (FormGuid, Name, Value, InsertedDateTime) VALUES ('{G}', 'a', '1', GETDATE()) ");
  c->Execute(
      "INSERT INTO FormValidatorData (FormGuid, Name, Value, InsertedDateTime) VALUES ('{G}', 'a', '2', GETDATE()) ");
  EXPECT_EQ(
      Scalar(
          *c,
          "SELECT COUNT('X') AS FormFoundCount FROM FormValidator fv WHERE fv.FormGuid = '{G}' AND fv.Securita = 5 "),
      Variant(int32_t{1}));
  // The inner queries refer to the outer row through two levels of nesting. Both rows are named
  // 'a', so each finds two rows of its name and NameCount is 2.
  auto pairs = Rows(
      *c,
      "SELECT fvd.Name, fvd.Value, (SELECT COUNT('X') FROM FormValidatorData fvd2 WHERE fvd2.FormGuid = "
      "fvd.FormGuid AND fvd2.Name IN (SELECT fvd3.Name FROM FormValidatorData fvd3 WHERE fvd3.FormGuid = "
      "fvd.FormGuid AND fvd3.Name = fvd.Name)) AS NameCount FROM FormValidatorData fvd WHERE fvd.FormGuid = '{G}'");
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0][2], Variant(int32_t{2}));
  // The rows were inserted moments ago, so the day difference is 0, or -1 if midnight has just
  // passed. Neither is <= -2, so nothing is deleted and both rows remain.
  c->Execute("DELETE FROM FormValidatorData WHERE DATEDIFF(d,GETDATE(),InsertedDateTime) <= -2 ");
  EXPECT_EQ(Scalar(*c, "SELECT count(*) FROM FormValidatorData"), Variant(int32_t{2}));
}

}  // namespace
}  // namespace quillon::db::sqlite
