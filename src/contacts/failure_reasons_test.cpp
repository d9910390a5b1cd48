// Members that answer with their failure value leave the reason in LastError and log it at the
// level the setting failure_log_level chooses.
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "contacts/people_test_support.hpp"
#include "core/settings.hpp"
#include "core/thread_context.hpp"

namespace quillon::people_test {
namespace {

namespace fs = std::filesystem;

// Gives each test its own temporary directory with a log file in it, so the lines counted come
// from that test alone.
class FailureReasons : public AddressTest {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so it needs a writable string, and dir_ is taken
    // from it only afterwards.
    std::string tmpl = (fs::temp_directory_path() / "quillon-failures-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    settings::Override("log", (dir_ / "quillon.log").string());
  }
  void TearDown() override {
    settings::Override("log", std::nullopt);
    settings::Override("failure_log_level", std::nullopt);
    ThreadContext::Current().SysDebug = false;
    // The overload with an error code does not throw, so a directory that cannot be removed does
    // not fail the test.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // The lines written to the log since the last call.
  std::vector<std::string> TakeLog() {
    // Reading and then deleting the file makes each call return only new lines; this relies on the
    // logger creating the file again. A file that does not exist gives an empty list, which is
    // what the "none" level expects.
    std::vector<std::string> lines;
    {
      std::ifstream in(dir_ / "quillon.log");
      for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    fs::remove(dir_ / "quillon.log");
    return lines;
  }
  std::string LastError() { return addr_->Invoke("LastError", CallKind::PropertyGet).ToString(); }
  // Run before each case, so a reason left by the previous one cannot satisfy the next check.
  void ClearLastError() {
    std::vector<Variant> v{""};
    addr_->Invoke("LastError", CallKind::PropertyPut, v);
  }

  // Makes every insert into `table` fail with `message` (a trigger, which the library's SQL
  // does not create).
  void Refuse(const std::string& table, const std::string& message) {
    // The trigger goes in through a direct SQLite handle on the same database file. RAISE(ABORT)
    // undoes the insert and hands `message` back as the error text. The message stands inside a
    // quoted SQL literal, so it must not contain a single quote, and a table can be refused only
    // once per database because the trigger is named after it.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db::ConnectionOption(db_.ConnectionString(), "Data Source").c_str(), &raw,
                              SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    const std::string sql = "CREATE TRIGGER refuse_" + table + " BEFORE INSERT ON " + table +
                            " BEGIN SELECT RAISE(ABORT, '" + message + "'); END";
    const int rc = sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr);
    // Closed before the result is asserted, since a failed ASSERT returns at once and would leave
    // the handle open.
    sqlite3_close_v2(raw);
    ASSERT_EQ(rc, SQLITE_OK);
    db::ClearThreadPool();  // pooled connections see the new schema
  }

  fs::path dir_;
};

// The first-hour case: a date of birth the database cannot convert.
TEST_F(FailureReasons, ImpossibleDateOfBirthLeavesTheConversionFailure) {
  const std::vector<Variant> args{"Mr", "John", "Smith", "", "31/02/1990", "", int32_t{0}, "", "", "", "", int32_t{0}};
  struct Case {
    std::optional<std::string> setting;
    // An unset setting logs at "warning". "none" silences the log only: LastError is still checked
    // for that case.
    const char* level;  // nullptr: no line
  } cases[] = {{std::nullopt, "warning"}, {"info", "info"}, {"error", "error"}, {"none", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting.value_or("(default)"));
    settings::Override("failure_log_level", c.setting);
    ClearLastError();
    // Each case passes a fresh copy, so nothing written into the arguments could reach the next
    // case.
    std::vector<Variant> a = args;
    EXPECT_EQ(Call("AddIndividual", a), Variant(int32_t{0}));
    const std::string error = LastError();
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(error.rfind("AddIndividual: the individual was not stored: 3000: ", 0), 0u) << error;
    EXPECT_NE(error.find("Conversion failed when converting date and/or time from character string."),
              std::string::npos)
        << error;
    // The reason must not carry the connection string, which LastError and the log would otherwise
    // show.
    EXPECT_EQ(error.find("Data Source"), std::string::npos) << error;
    const std::vector<std::string> lines = TakeLog();
    if (!c.level) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    // The log line holds the whole LastError text after the level and the member name, so both
    // report the same cause.
    EXPECT_NE(lines[0].find(std::string(" quillon ") + c.level + ": quillon.address.AddIndividual failed: " + error),
              std::string::npos)
        << lines[0];
  }
  // 31 February fails the conversion, and none of the four attempts may leave a row behind.
  EXPECT_EQ(Value("SELECT count(*) FROM individual WHERE surname = 'Smith' AND forenames = 'John'").ToLong(), 0);
}

// Every other failure value of the party and telephone members names its cause.
TEST_F(FailureReasons, PartyAndTelephoneFailureValuesNameTheirCause) {
  // The triggers cause the first two failures in the table; the telephone cases fail through their
  // own arguments, a bad date and a missing number.
  Refuse("organisation", "no new organisations");
  Refuse("contact", "no new contacts");
  // Parties already in the database are used, because new organisations are refused from here on.
  const int32_t ind = Value("SELECT min(individual_ref) FROM individual").ToLong();
  const int32_t org = Value("SELECT min(organisation_ref) FROM organisation").ToLong();
  struct Case {
    const char* member;
    std::vector<Variant> args;
    // The failure value differs by member and cause: 0 for the two adds, the text "False" for a
    // failed insert and "-1" when no number was passed.
    Variant result;
    const char* error;  // LastError starts with it
  } cases[] = {
      {"AddOrganisation", {"Refused Ltd"}, int32_t{0}, "AddOrganisation: the organisation was not stored: "},
      {"AddContact", {org, ind}, int32_t{0}, "AddContact: the contact was not stored: "},
      {"InsertTelephoneNumber",
       {int32_t{1}, ind, int32_t{0}, "", "1", "", "", "not a date"},
       "False",
       "InsertTelephoneNumber: the telephone number was not stored: 3000: Conversion failed"},
      {"InsertTelephoneNumber",
       {int32_t{1}, ind},
       "-1",
       "InsertTelephoneNumber: Number was not passed; nothing was stored."},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.member);
    ClearLastError();
    EXPECT_EQ(Call(c.member, c.args), c.result);
    EXPECT_EQ(LastError().rfind(c.error, 0), 0u) << LastError();
    // One failure writes exactly one line at the default level.
    EXPECT_EQ(TakeLog().size(), 1u);
  }
  // The trigger's own message reaches the text.
  std::vector<Variant> a{"Refused Ltd"};
  // Called again because LastError now holds the last telephone failure, and the loop compared
  // only the start of each text.
  Call("AddOrganisation", a);
  EXPECT_NE(LastError().find("no new organisations"), std::string::npos) << LastError();
}

// A call without any connection string says where one is given.
TEST_F(FailureReasons, MissingConnectionStringSaysHowToGiveOne) {
  // Without a connection string the member throws instead of returning its failure value 0, so the
  // text is read from the exception and not from LastError.
  ThreadContext::Current().ConnectionString.clear();
  std::vector<Variant> a{"Nowhere Ltd"};
  try {
    Call("AddOrganisation", a);
    FAIL() << "expected an error";
  } catch (const Error& e) {
    EXPECT_NE(e.description().find("No connection string was given"), std::string::npos) << e.description();
    EXPECT_NE(e.description().find("the Connection member of address"), std::string::npos) << e.description();
    EXPECT_NE(e.description().find("connectionString argument"), std::string::npos) << e.description();
  }
}

}  // namespace
}  // namespace quillon::people_test
