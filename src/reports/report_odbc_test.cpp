// The report classes through the ODBC backend, against Debian's SQLite ODBC driver (registered
// as "SQLite3") on the seeded database file. The report store is reached only through stored
// procedures, which that driver's engine does not have (the embedded engine keeps its own), so
// every store operation there fails with the driver's error and changes nothing.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "core/thread_context.hpp"
#include "db/database.hpp"
#include "reports/report_test_support.hpp"
#include "testing/odbc_drivers.hpp"

namespace quillon::report_test {
namespace {

class ReportsThroughOdbc : public SeededReport {
 protected:
  void SetUp() override {
    if (!quillon::testing::OdbcDriverRegistered("SQLite3"))
      GTEST_SKIP() << "the SQLite ODBC driver is not registered as \"SQLite3\" (package libsqliteodbc)";
    const char* old = std::setlocale(LC_CTYPE, nullptr);
    previousLocale_ = old ? old : "C";
    std::setlocale(LC_CTYPE, "C.UTF-8");
    const std::string& embedded = db_.ConnectionString();
    odbc_ = quillon::testing::SqliteOdbcConnectionString(embedded.substr(embedded.find('=') + 1));
  }
  void TearDown() override {
    if (previousLocale_.empty()) return;
    db::ClearThreadPool();
    std::setlocale(LC_CTYPE, previousLocale_.c_str());
    ThreadContext::Current().ConnectionString = db_.ConnectionString();
  }
  std::string odbc_, previousLocale_;
};

TEST_F(ReportsThroughOdbc, StoreOperationsFailWithTheDriversErrorAndStoreNothing) {
  const int16_t report = ReportRef();
  const int32_t pages = Single("SELECT count(*) FROM ReportPageInstance");
  ObjectPtr r = CreateObject("quillon.Report");
  for (const char* op : {"LoadReport", "CreateNewPageInstance"}) {
    Error e = quillon::testing::CaughtError([&] {
      if (std::string(op) == "LoadReport")
        Call(r, op, report, std::string("tester"), odbc_);
      else
        Call(r, op, report, std::string("New page"), std::string("tester"), odbc_);
    });
    EXPECT_EQ(e.number(), err::kDatabase) << op << ": " << e.description();
    EXPECT_NE(e.description().find("usp_"), std::string::npos) << e.description();
  }
  ThreadContext::Current().ConnectionString = odbc_;
  ObjectPtr set = CreateObject("quillon.ReportParameterSet");
  EXPECT_EQ(ErrorNumber([&] { Call(set, "LoadReportParameters", int16_t{1}, report, std::string("")); }),
            err::kDatabase);
  ThreadContext::Current().ReportConnection.reset();
  ThreadContext::Current().ConnectionString = db_.ConnectionString();
  EXPECT_EQ(Single("SELECT count(*) FROM ReportPageInstance"), pages);
}

}  // namespace
}  // namespace quillon::report_test
