// A form posted twice through the ODBC backend, against Debian's SQLite ODBC driver registered
// as "SQLite3": two threads make two numbers of one owner main at the same moment, many times
// over, and the owner must end with exactly one main number. The driver runs one statement per
// call, so the telephone update (plain single statements) is what shows the rule here. Runs
// only where the ODBC backend holds transactions.
#include <gtest/gtest.h>

#include <barrier>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <quillon/quillon.hpp>

#include "db/database.hpp"
#include "core/thread_context.hpp"
#include "testing/odbc_drivers.hpp"

namespace quillon::testing {
namespace {

constexpr int kRounds = 200;

class DoublePostOverOdbc : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OdbcDriverRegistered("SQLite3"))
      GTEST_SKIP() << "the SQLite ODBC driver is not registered as \"SQLite3\" (package libsqliteodbc)";
    previousConnection_ = ThreadContext::Current().ConnectionString;
    path_ = std::filesystem::temp_directory_path() / ("quillon_double_post_odbc_" + std::to_string(getpid()) + ".db");
    std::filesystem::remove(path_);
    odbc_ = "Driver=SQLite3;Database=" + path_.string() + ";";
    {
      auto c = db::Open(odbc_);
      try {
        c->BeginExclusive("probe");
        c->EndTransaction(false);
      } catch (const Error& e) {
        if (e.number() != err::kNotSupported) throw;
        skipped_ = true;
      }
    }
    if (skipped_) GTEST_SKIP() << "the ODBC backend holds no transactions (BeginExclusive: not supported)";
    for (const char* sql : {
             "CREATE TABLE lookup_type (lookup_type_ref integer primary key, lookup_type_code varchar(10))",
             "INSERT INTO lookup_type VALUES (1, 'TELT')",
             "CREATE TABLE lookup (lookup_ref integer primary key, lookup_type_ref int, lookup_code varchar(20))",
             "INSERT INTO lookup VALUES (1, 1, 'TELHOME')",
             "CREATE TABLE telephone (telephone_ref integer primary key, individual_ref int, organisation_ref int, "
             "Contact_Ref int, type int, std_code varchar(20), number varchar(40), extension varchar(20), "
             "main_number char(1), comments varchar(2000), valid_from datetime, valid_to datetime)",
         })
      Exec(sql);
  }
  void TearDown() override {
    db::ClearThreadPool();
    if (path_.empty()) return;
    ThreadContext::Current().ConnectionString = previousConnection_;
    std::filesystem::remove(path_);
  }
  void Exec(const std::string& sql) {
    auto c = db::Open(odbc_);
    auto r = c->Execute(sql);
    if (r) r->Close();
  }
  std::string Value(const std::string& sql) {
    auto c = db::Open(odbc_);
    auto r = c->Execute(sql);
    return r && !r->Eof() ? r->Field(0).ToString() : std::string("<no row>");
  }

  std::filesystem::path path_;
  std::string odbc_, previousConnection_;
  bool skipped_ = false;
};

TEST_F(DoublePostOverOdbc, TwoNumbersMadeMainAtOnceLeaveOne) {
  std::barrier sync(3);
  std::vector<std::string> errors(2);
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      ThreadContext::Current().ConnectionString = odbc_;
      for (int r = 0; r < kRounds; ++r) {
        sync.arrive_and_wait();
        // The second post arrives a little later each round, to meet the first at every step.
        if (t == 1) std::this_thread::sleep_for(std::chrono::microseconds(50 * (r % 40)));
        try {
          auto a = CreateObject("quillon.address");
          std::vector<Variant> args{
              int32_t{2 * r + t + 1}, int32_t{-1}, int32_t{-1}, int32_t{-1}, "Blank", "Blank", "Blank", "Y"};
          a->Invoke("UpdateTelephoneNumber", CallKind::Method, args);
        } catch (const Error& e) {
          errors[t] += "round " + std::to_string(r) + ": " + e.description() + "\n";
        }
        sync.arrive_and_wait();
      }
      db::ClearThreadPool();
    });
  }
  std::vector<std::string> failed;
  for (int r = 0; r < kRounds; ++r) {
    // Owner r + 1 with two numbers, 2r + 1 and 2r + 2, neither main yet.
    for (int i = 1; i <= 2; ++i)
      Exec("INSERT INTO telephone (telephone_ref, individual_ref, type, number, main_number) VALUES (" +
           std::to_string(2 * r + i) + ", " + std::to_string(r + 1) + ", 1, '" + std::to_string(i) + "', 'N')");
    sync.arrive_and_wait();
    sync.arrive_and_wait();
    const std::string mains =
        Value("SELECT count(*) FROM telephone WHERE main_number = 'Y' AND individual_ref = " + std::to_string(r + 1));
    if (mains != "1") failed.push_back("round " + std::to_string(r) + ": " + mains + " main numbers");
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(errors[0] + errors[1], "");
  EXPECT_EQ(failed, std::vector<std::string>{});
}

}  // namespace
}  // namespace quillon::testing
