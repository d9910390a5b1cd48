// MailMerge and dedupe through the ODBC backend, against Debian's SQLite ODBC driver
// (registered as "SQLite3") on the seeded database file with the engine's extension loaded.
// The driver runs the SQL as given. It has no information_schema, which a SQL Server has: the
// test gives each of the thread's driver connections one (an attached database holding a
// columns table) so that dedupe's type lookups run as they would on the server.
#include <clocale>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "merge/merge_test_support.hpp"
#include "testing/odbc_drivers.hpp"

namespace quillon::merge_test {
namespace {

class MergeOverOdbc : public SeededMerge {
 protected:
  void SetUp() override {
    SeededMerge::SetUp();
    if (!quillon::testing::OdbcDriverRegistered("SQLite3"))
      GTEST_SKIP() << "the SQLite ODBC driver is not registered as \"SQLite3\" (package libsqliteodbc)";
    const char* old = std::setlocale(LC_CTYPE, nullptr);
    previousLocale_ = old ? old : "C";
    std::setlocale(LC_CTYPE, "C.UTF-8");
    odbc_ = quillon::testing::SqliteOdbcConnectionString(db::ConnectionOption(db_.ConnectionString(), "Data Source"));
    ThreadContext::Current().ConnectionString = odbc_;
  }
  void TearDown() override {
    if (previousLocale_.empty()) return;
    db::ClearThreadPool();
    std::setlocale(LC_CTYPE, previousLocale_.c_str());
    ThreadContext::Current().ConnectionString = db_.ConnectionString();
    SeededMerge::TearDown();
  }
  // Opens `n` driver connections at once and gives each the columns the searches name; they go
  // back to the thread's pool, which hands them out again.
  void AddSchemaView(int n) {
    std::vector<std::unique_ptr<db::Connection>> open;
    for (int i = 0; i < n; ++i) {
      open.push_back(db::Open(odbc_));
      for (const char* sql :
           {"ATTACH DATABASE ':memory:' AS information_schema",
            "CREATE TABLE information_schema.columns (table_name varchar(128), column_name varchar(128), data_type "
            "varchar(128))",
            "INSERT INTO information_schema.columns VALUES ('individual', 'surname', 'varchar'), ('location', "
            "'postcode', 'varchar'), ('member', 'member_ref', 'int')"})
        open.back()->Execute(sql);
    }
    for (auto& c : open) c->Close();
  }
  std::string odbc_, previousLocale_;
};

TEST_F(MergeOverOdbc, FieldsRecipientsAndTheMerge) {
  ObjectPtr m = CreateObject("quillon.MailMerge");
  Call(m, "GetMergeFields", {int32_t{2}});
  EXPECT_EQ(Call(m, "ReturnMergeOptionsList").ToString(),
            "<option value=\"[AccountName]\">Account name</option><option value=\"[CompanyName]\">Company "
            "name</option><option value=\"[MemberNo]\">Membership number</option>");
  EXPECT_EQ(Call(m, "GetEmailAddresses", {"6,1"}).ToString(),
            "<option>Northern Widgets Ltd (info@northern-widgets.example)</option><option>John Paul Smith "
            "(john.smith@example.com)</option>");
  EXPECT_EQ(Call(m, "GetEmailAddress", {int32_t{3}}).ToString(), "mj.obrien@example.org");
  EXPECT_EQ(Call(m, "GetIndividualRef", {int32_t{3}}).ToLong(), 2);
  EXPECT_EQ(Call(m, "GetIndividualRef", {int32_t{6}}).ToLong(), 0);

  std::vector<Variant> args{"[CompanyName], no. [MemberNo]", int32_t{6}, int32_t{2}};
  EXPECT_EQ(m->Invoke("BuildEmailText", CallKind::Method, args).ToString(), "Northern Widgets Ltd, no. 5");
  EXPECT_EQ(Get(m, "LastSql").ToString(), "SELECT member_ref FROM member WHERE organisation_ref = 1");
  EXPECT_EQ(ThreadContext::Current().ConnectionString, odbc_);
}

TEST_F(MergeOverOdbc, DuplicateSearchWithTheSchemaView) {
  AddSchemaView(2);  // the search's connection and the one of each type lookup
  ObjectPtr d = CreateObject("quillon.dedupe");
  Put(d, "DNSConnectionString", odbc_);
  Call(d, "addColumns", {"individual.surname", "Smith"});
  Call(d, "addColumns", {"location.postcode", "LS1 1AA"});
  EXPECT_EQ(Call(d, "search").ToString(), "1");

  ObjectPtr none = CreateObject("quillon.dedupe");
  Put(none, "DNSConnectionString", odbc_);
  Call(none, "addColumns", {"member.member_ref", ""});
  EXPECT_EQ(Call(none, "search").ToString(), "0");
  EXPECT_EQ(Get(none, "SearchSQL").ToString(),
            "SELECT member_ref,member.individual_ref FROM member WHERE 1=1  AND member.member_ref = NULL");
}

}  // namespace
}  // namespace quillon::merge_test
