// Name templates and a telephone update through the ODBC backend, against Debian's SQLite ODBC
// driver (registered as "SQLite3") on the seeded database file. That driver runs the SQL as
// given, so only statements in the dialect both engines share are run this way.
#include "contacts/people_test_support.hpp"

#include <clocale>
#include <filesystem>

#include <unistd.h>

#include "db/database.hpp"

#include "core/thread_context.hpp"
#include "testing/odbc_drivers.hpp"

namespace quillon::people_test {
namespace {

using quillon::testing::OdbcDriverRegistered;

// The fixture builds a small database file of its own and leaves the calls to reach it through the
// thread's connection string. The process's locale and that string outlive a test, so SetUp saves
// both before it changes them and TearDown puts them back.
class ThroughOdbc : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip leaves SetUp at once, but TearDown still runs, so nothing may be saved or changed
    // before this check.
    if (!OdbcDriverRegistered("SQLite3"))
      GTEST_SKIP() << "the SQLite ODBC driver is not registered as \"SQLite3\" (package libsqliteodbc)";
    // The driver manager converts wide text through the process's character set.
    const char* old = std::setlocale(LC_CTYPE, nullptr);
    // Copied into a string because a later setlocale call may overwrite the text behind the
    // pointer. The "C" fallback also keeps the member from being empty, which TearDown reads as a
    // skipped SetUp.
    previousLocale_ = old ? old : "C";
    std::setlocale(LC_CTYPE, "C.UTF-8");
    previousConnection_ = ThreadContext::Current().ConnectionString;
    path_ = std::filesystem::temp_directory_path() / ("quillon_people_odbc_" + std::to_string(getpid()) + ".db");
    // A file left under the same process id would make the CREATE TABLE statements fail.
    std::filesystem::remove(path_);
    odbc_ = "Driver=SQLite3;Database=" + path_.string() + ";";
    // The tables the calls read and write, in the dialect both engines share.
    for (const char* sql : {
             "CREATE TABLE app_profile (section varchar(50), entry varchar(50), value varchar(255))",
             "INSERT INTO app_profile VALUES ('LabelName', 'Label', '<Title> <Initials> <Surname> <Honours>')",
             "CREATE TABLE lookup_type (lookup_type_ref integer primary key, lookup_type_code varchar(10))",
             "INSERT INTO lookup_type VALUES (1, 'TELT')",
             "CREATE TABLE lookup (lookup_ref integer primary key, lookup_type_ref int, lookup_code varchar(20))",
             "INSERT INTO lookup VALUES (1, 1, 'TELHOME')",
             "INSERT INTO lookup VALUES (2, 1, 'MOBILE')",
             "INSERT INTO lookup VALUES (3, 1, 'FAXHOME')",
             "CREATE TABLE telephone (telephone_ref integer primary key, individual_ref int, organisation_ref int, "
             "Contact_Ref int, type int, std_code varchar(20), number varchar(40), extension varchar(20), "
             "main_number char(1), comments varchar(2000), valid_from datetime, valid_to datetime)",
             "INSERT INTO telephone (telephone_ref, individual_ref, type, number, main_number) VALUES (1, 7, 1, '1', "
             "'Y')",
             "INSERT INTO telephone (telephone_ref, individual_ref, type, number, main_number) VALUES (2, 7, 2, '2', "
             "'N')",
             "INSERT INTO telephone (telephone_ref, individual_ref, type, number, main_number) VALUES (3, 7, 3, '3', "
             "'Y')",
         })
      Exec(sql);
  }
  void TearDown() override {
    // Empty only when SetUp skipped before saving anything; restoring then would set an empty
    // locale and connection string.
    if (previousLocale_.empty()) return;
    db::ClearThreadPool();
    std::setlocale(LC_CTYPE, previousLocale_.c_str());
    ThreadContext::Current().ConnectionString = previousConnection_;
    std::filesystem::remove(path_);
  }
  void Exec(const std::string& sql) {
    auto c = db::Open(odbc_);
    auto r = c->Execute(sql);
    if (r) r->Close();
    c->Close();
  }
  // Each value is followed by a space, so even a single row ends in one. The result is used
  // without a null check, so only a query that returns rows belongs here.
  std::string Column(const std::string& sql) {
    auto c = db::Open(odbc_);
    auto r = c->Execute(sql);
    std::string out;
    for (; !r->Eof(); r->MoveNext()) out += r->Field(0).ToString() + " ";
    r->Close();
    c->Close();
    return out;
  }

  std::shared_ptr<Object> addr_ = CreateObject("quillon.address");
  std::filesystem::path path_;
  std::string odbc_, previousLocale_, previousConnection_;
};

// The steps share one database and one argument list, so their order matters: the name calls set
// the thread's connection string that the telephone update then relies on.
TEST_F(ThroughOdbc, NameTemplatesAndAMainNumberUpdate) {
  std::vector<Variant> args{"Dr", "O'Brien", "Mary Ann", "PhD", "M A", odbc_};
  EXPECT_EQ(addr_->Invoke("GetLabelName", CallKind::Method, args).ToString(), "Dr M A O'Brien PhD");
  // The string given as the last argument stays with the thread, which lets the update below leave
  // out its own.
  EXPECT_EQ(ThreadContext::Current().ConnectionString, odbc_);
  EXPECT_EQ(addr_->Invoke("GetKnownAsName", CallKind::Method, args).ToString(), "Mary");  // default template
  // The known-as call cuts "Mary Ann" to the first forename in the caller's argument.
  EXPECT_EQ(args[2], Variant("Mary"));

  // The mobile becomes the main telephone number; the fax keeps its flag.
  args = {int32_t{2}, int32_t{-1}, int32_t{-1}, int32_t{-1}, "Blank", " 900 777 ", "Blank", "Y", "", "", "Ünïcode ☃"};
  // The -1 values, the "Blank" texts and the empty dates leave their columns out of the SET list,
  // and the number is stored without its outer spaces.
  addr_->Invoke("UpdateTelephoneNumber", CallKind::Method, args);
  EXPECT_EQ(
      addr_->Invoke("LastSql", CallKind::PropertyGet).ToString(),
      "UPDATE telephone SET number = '900 777', main_number = 'Y', comments = 'Ünïcode ☃' WHERE telephone_ref = 2");
  // Number 2 has the stored type 2, MOBILE, and the owner 7, so the reset clears numbers 1 and 2
  // but not 3, whose type is FAXHOME. The update then gives number 2 its flag: Y N Y becomes N Y
  // Y.
  EXPECT_EQ(Column("SELECT main_number FROM telephone ORDER BY telephone_ref"), "N Y Y ");
  // Joining with || gives null if either side is null, so this shows both columns stored, and the
  // accented text and the snowman unchanged by the trip through the driver.
  EXPECT_EQ(Column("SELECT number || comments FROM telephone WHERE telephone_ref = 2"), "900 777Ünïcode ☃ ");
}

}  // namespace
}  // namespace quillon::people_test
