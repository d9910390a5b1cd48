// Statement lists of several threads sharing transactions on the embedded engine: every list
// committed, and a failing list refused alone, with nothing of it stored, while the lists it
// shared a transaction with are stored.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "db/shared_writes.hpp"
#include "db/sqlite/sqlite_test_support.hpp"
#include "testing/errors.hpp"

namespace quillon::db::sqlite {
namespace {

using quillon::testing::ErrorNumber;
using testing::Scalar;
using testing::TempDatabase;

std::vector<std::string> List(int owner, int rows) {
  std::vector<std::string> list;
  for (int i = 0; i < rows; ++i)
    list.push_back("INSERT INTO t (owner, n) VALUES (" + std::to_string(owner) + ", " + std::to_string(i) + ")");
  return list;
}

TEST(SharedWrites, EveryListOfManyThreadsIsCommitted) {
  TempDatabase db;
  Open(db.ConnectionString())->Execute("CREATE TABLE t (owner int NOT NULL, n int NOT NULL)");
  constexpr int kThreads = 16, kLists = 30, kRows = 5;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int l = 0; l < kLists; ++l)
        if (ErrorNumber([&] { RunAllOrNone(db.ConnectionString(), "r", List(t * kLists + l, kRows)); }) != 0)
          ++failures;
      ClearThreadPool();
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  auto c = Open(db.ConnectionString());
  EXPECT_EQ(Scalar(*c, "SELECT count(*) FROM t"), Variant(int32_t{kThreads * kLists * kRows}));
  EXPECT_EQ(Scalar(*c, "SELECT count(DISTINCT owner) FROM t"), Variant(int32_t{kThreads * kLists}));
}

TEST(SharedWrites, AFailingListIsRefusedAloneAndStoresNothing) {
  TempDatabase db;
  Open(db.ConnectionString())->Execute("CREATE TABLE t (owner int NOT NULL, n int NOT NULL)");
  // Another process's lock (a raw connection) keeps the first writer waiting, so the lists
  // given meanwhile queue up and are written together once it is given back.
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(db.Path().c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  constexpr int kGood = 7;
  std::vector<int> errors(kGood + 1, -1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kGood; ++t)
    threads.emplace_back([&, t] {
      errors[t] = ErrorNumber([&] { RunAllOrNone(db.ConnectionString(), "r", List(t, 3)); });
      ClearThreadPool();
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  threads.emplace_back([&] {
    std::vector<std::string> bad = List(99, 2);
    bad.push_back("INSERT INTO t (owner, n) VALUES (99, NULL)");
    errors[kGood] = ErrorNumber([&] { RunAllOrNone(db.ConnectionString(), "r", bad); });
    ClearThreadPool();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  for (auto& th : threads) th.join();
  for (int t = 0; t < kGood; ++t) EXPECT_EQ(errors[t], 0) << "list " << t;
  EXPECT_EQ(errors[kGood], err::kDatabase);
  auto c = Open(db.ConnectionString());
  EXPECT_EQ(Scalar(*c, "SELECT count(*) FROM t WHERE owner = 99"), Variant(int32_t{0}));
  EXPECT_EQ(Scalar(*c, "SELECT count(*) FROM t"), Variant(int32_t{kGood * 3}));
}

// The connection that writes shared transactions follows the file at the path, as the pool
// does: after a backup is moved into place, lists are stored in it, not in the file replaced.
TEST(SharedWrites, ListsGoToTheFileNowAtThePath) {
  TempDatabase db;
  Open(db.ConnectionString())->Execute("CREATE TABLE t (owner int NOT NULL, n int NOT NULL)");
  RunAllOrNone(db.ConnectionString(), "r", List(1, 1));
  ASSERT_TRUE(testing::ReplaceDatabaseFile(db.Path(), "CREATE TABLE t (owner int NOT NULL, n int NOT NULL)"));
  ClearThreadPool();

  RunAllOrNone(db.ConnectionString(), "r", List(2, 1));
  auto c = Open(db.ConnectionString());
  EXPECT_EQ(Scalar(*c, "SELECT count(*) FROM t WHERE owner = 2"), Variant(int32_t{1}));
  EXPECT_EQ(Scalar(*c, "SELECT count(*) FROM t WHERE owner = 1"), Variant(int32_t{0}));
}

// A list holding a NUL character is refused before anything runs, as a handle of Open refuses it.
TEST(SharedWrites, AListHoldingANulIsRefusedWhole) {
  TempDatabase db;
  Open(db.ConnectionString())->Execute("CREATE TABLE t (owner int NOT NULL, n int NOT NULL)");
  std::vector<std::string> list = List(1, 2);
  list.push_back(std::string("INSERT INTO t (owner, n) VALUES (1, 5)\0 DROP TABLE t", 52));
  EXPECT_EQ(ErrorNumber([&] { RunAllOrNone(db.ConnectionString(), "r", list); }), err::kDatabase);
  EXPECT_EQ(Scalar(*Open(db.ConnectionString()), "SELECT count(*) FROM t"), Variant(int32_t{0}));
}

// Many connection strings (one file, a harmless extra option each) leave only a bounded number
// of writing connections, and so of file descriptors, open.
TEST(SharedWrites, WritersKeptOpenAreBounded) {
  TempDatabase db;
  Open(db.ConnectionString())->Execute("CREATE TABLE t (owner int NOT NULL, n int NOT NULL)");
  ClearThreadPool();
  auto descriptors = [] {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
  };
  const int before = descriptors();
  constexpr int kStrings = 300;
  for (int i = 0; i < kStrings; ++i)
    RunAllOrNone(db.ConnectionString() + ";Application Name=w" + std::to_string(i), "r", List(i, 1));
  ClearThreadPool();
  // At most 64 writers stay open (16 buckets of 4), at two or three descriptors each.
  EXPECT_LT(descriptors() - before, 200);
  EXPECT_EQ(Scalar(*Open(db.ConnectionString()), "SELECT count(*) FROM t"), Variant(int32_t{kStrings}));
}

}  // namespace
}  // namespace quillon::db::sqlite
