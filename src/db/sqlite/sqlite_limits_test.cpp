// The nesting and chain limits of the embedded engine at their edges: 1000 terms of '+' and '-'
// and 256 nested parentheses run, one more fails with SQL Server's message before the batch
// runs, and SQLite's own, lower limits on nested calls fail with the same message.
#include <gtest/gtest.h>

#include <functional>

#include "db/sqlite/sqlite_test_support.hpp"

namespace quillon::db::sqlite {
namespace {

using testing::Scalar;

// The limits docs/database.md promises.
constexpr size_t kTerms = 1000;
constexpr size_t kDepth = 256;
constexpr const char* kTooDeep = "Some part of your SQL statement is nested too deeply.";

// term(0) op term(1) op ... term(n - 1).
std::string Chain(size_t n, const std::function<std::string(size_t)>& term, const char* op = " + ") {
  std::string s;
  for (size_t k = 0; k < n; ++k) s += (k ? op : "") + term(k);
  return s;
}

class Limits : public ::testing::Test {
 protected:
  void SetUp() override {
    c_ = Open(db_.ConnectionString());
    c_->Execute("CREATE TABLE person (surname varchar(30) NULL, forename varchar(30) NULL, n int NULL)");
    c_->Execute("INSERT INTO person (surname, forename, n) VALUES ('Li', NULL, 2)");
  }
  void ExpectTooDeep(const std::string& sql) {
    try {
      c_->Execute("INSERT INTO person (surname) VALUES ('never')\r\n" + sql);
      ADD_FAILURE() << "ran: " << sql.substr(0, 200);
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), err::kDatabase) << e.description();
      EXPECT_EQ(e.description().rfind(kTooDeep, 0), 0u) << e.description();
    }
    EXPECT_EQ(Scalar(*c_, "SELECT count(*) FROM person WHERE surname = 'never'"), Variant(int32_t{0}));
  }
  testing::TempDatabase db_;
  std::unique_ptr<Connection> c_;
};

TEST_F(Limits, ChainsOfAThousandTermsRun) {
  const size_t n = kTerms;
  // Texts, literal and from columns.
  EXPECT_EQ(Scalar(*c_, "SELECT " + Chain(n, [](size_t) { return "'a'"; })), Variant(std::string(n, 'a')));
  // Texts from columns and calls, also compared in a WHERE clause.
  const char* parts[] = {"isnull(forename, '?')", "surname", "'/'", "' '"};
  const char* values[] = {"?", "Li", "/", " "};
  std::string expected;
  for (size_t k = 0; k < n; ++k) expected += values[k % 4];
  const std::string mixed = Chain(n, [&](size_t k) { return std::string(parts[k % 4]); });
  EXPECT_EQ(Scalar(*c_, "SELECT " + mixed + " FROM person"), Variant(expected));
  EXPECT_EQ(Scalar(*c_, "SELECT count(*) FROM person WHERE " + mixed + " = '" + expected + "'"), Variant(int32_t{1}));
  // Terms whose kind only the run time knows (sqlserver_add), texts and numbers.
  EXPECT_EQ(Scalar(*c_, "SELECT " + Chain(n, [](size_t) { return "CASE WHEN n > 0 THEN 'b' END"; }) + " FROM person"),
            Variant(std::string(n, 'b')));
  EXPECT_EQ(Scalar(*c_, "SELECT " + Chain(n, [](size_t) { return "CASE WHEN n > 0 THEN n END"; }) + " FROM person"),
            Variant(int32_t{2 * kTerms}));
  // Numbers added and subtracted left to right, and a column added up.
  std::string sum = "1";
  int32_t value = 1;
  for (size_t k = 1; k < n; ++k) {
    const bool minus = k % 3 == 0;
    sum += (minus ? " - " : " + ") + std::to_string(k);
    value += minus ? -static_cast<int32_t>(k) : static_cast<int32_t>(k);
  }
  EXPECT_EQ(Scalar(*c_, "SELECT " + sum), Variant(value));
  EXPECT_EQ(Scalar(*c_, "SELECT " + Chain(n, [](size_t) { return "n"; }) + " FROM person"), Variant(int32_t{2000}));
}

TEST_F(Limits, LongerChainsFailBeforeTheBatchRuns) {
  ExpectTooDeep("SELECT " + Chain(kTerms + 1, [](size_t) { return "'a'"; }));
  ExpectTooDeep("SELECT " + Chain(
                                kTerms + 1, [](size_t) { return "1"; }, " - "));
  ExpectTooDeep("SELECT surname FROM person WHERE n = " + Chain(kTerms + 1, [](size_t) { return "n"; }));
}

TEST_F(Limits, ParenthesesNestTwoHundredAndFiftySixDeep) {
  const auto nested = [](size_t depth, const std::string& inside) {
    return std::string(depth, '(') + inside + std::string(depth, ')');
  };
  EXPECT_EQ(Scalar(*c_, "SELECT " + nested(kDepth, "1")), Variant(int32_t{1}));
  EXPECT_EQ(Scalar(*c_, "SELECT surname FROM person WHERE " + nested(kDepth, "n = 2")), Variant("Li"));
  EXPECT_EQ(Scalar(*c_, "SELECT count(*) FROM person WHERE n IN ((SELECT n FROM person))"), Variant(int32_t{1}));
  ExpectTooDeep("SELECT " + nested(kDepth + 1, "1"));
  // Nested calls and operators: SQLite's parser gives up far earlier, with the same message.
  std::string calls = "n";
  for (int k = 0; k < 60; ++k) calls = "isnull(" + calls + ", 0)";
  ExpectTooDeep("SELECT " + calls + " FROM person");
}

}  // namespace
}  // namespace quillon::db::sqlite
