// FormValidator over the ODBC backend, against Debian's SQLite ODBC driver registered as
// "SQLite3": the form is committed (in one transaction) and posts are checked through the
// driver, on the embedded engine's file with the engine's extension and a small one that gives
// it the GETDATE() the statements use.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/thread_context.hpp"
#include "db/database.hpp"
#include "testing/seeded_database.hpp"
#include "testing/errors.hpp"
#include "testing/odbc_drivers.hpp"

namespace quillon::testing {
namespace {

Variant Call(Object& o, const char* member, std::vector<Variant> args = {}, CallKind kind = CallKind::Method) {
  return o.Invoke(member, kind, args);
}

class ValidatorOverOdbc : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!OdbcDriverRegistered("SQLite3"))
      GTEST_SKIP() << "the SQLite ODBC driver is not registered as \"SQLite3\" (package libsqliteodbc)";
    // The engine's own file, its collation and defaults from the built extension, and GETDATE().
    file_ = db::ConnectionOption(db_.ConnectionString(), "Data Source");
    std::string cs = SqliteOdbcConnectionString(file_);
    cs.insert(cs.size() - 1, std::string(",") + QUILLON_SQLITE_GETDATE_EXT);
    ThreadContext::Current().ConnectionString = cs;
  }
  void TearDown() override { db::ClearThreadPool(); }
  // A count in the driver's file, read directly: through the table itself, as the raw
  // connection lacks the collation of the FormGuid indexes.
  int Count(const std::string& table) {
    sqlite3* raw = nullptr;
    sqlite3_open_v2(file_.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(raw, ("SELECT count(*) FROM " + table + " NOT INDEXED").c_str(), -1, &st, nullptr);
    const int n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int(st, 0) : -1;
    sqlite3_finalize(st);
    sqlite3_close_v2(raw);
    return n;
  }
  bool Post(const std::string& guid, int level, const std::vector<std::pair<std::string, std::string>>& fields,
            std::string& reason) {
    auto context = CreateObject("Host.ScriptingContext");
    Call(*context, "AddFormField", {"FormGuid", guid});
    for (const auto& [name, value] : fields) Call(*context, "AddFormField", {name, value});
    auto v = CreateObject("quillon.FormValidator");
    Call(*v, "OnStartPage", {context});
    Call(*v, "Securita", {level});
    std::vector<Variant> args{Variant("")};
    const bool ok = v->Invoke("IsValid", CallKind::Method, args).ToBool();
    reason = args[0].ToString();
    return ok;
  }

  SeededDatabase db_{SeededDatabase::Content::SchemaOnly};
  std::string file_;
};

TEST_F(ValidatorOverOdbc, CommitAllOrNoneAndTamperedPostsRefused) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file_.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw,
                         "CREATE TRIGGER refuse BEFORE INSERT ON FormValidatorData WHEN NEW.Name = 'Refused' "
                         "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close_v2(raw);

  auto v = CreateObject("quillon.FormValidator");
  Call(*v, "Securita", {3});
  Call(*v, "Readonly", {"Surname", "O'Brien"});
  Call(*v, "Hidden", {"Ref", "Ref", "12"});
  Call(*v, "Readonly", {"Colour", "red"});
  Call(*v, "Readonly", {"Colour", "blue"});
  Call(*v, "Readonly", {"Refused", "x"});
  EXPECT_EQ(ErrorNumber([&] { Call(*v, "Commit"); }), err::kDatabase);
  EXPECT_EQ(Count("FormValidator"), 0);
  EXPECT_EQ(Count("FormValidatorData"), 0);

  Call(*v, "Remove", {"Refused", "x"});
  Call(*v, "Commit");
  EXPECT_EQ(Count("FormValidator"), 1);
  EXPECT_EQ(Count("FormValidatorData"), 4);
  const std::string guid = Call(*v, "sFormGuid", {}, CallKind::PropertyGet).ToString();

  struct Case {
    std::vector<std::pair<std::string, std::string>> fields;
    int level;
    bool valid;
    const char* reason;
  } cases[] = {
      {{{"Surname", "O'Brien"}, {"Ref", "12"}, {"Colour", "blue"}, {"Colour", "red"}}, 3, true, ""},
      {{{"Surname", "O'Brian"}, {"Ref", "12"}, {"Colour", "blue"}, {"Colour", "red"}}, 3, false, "Surname  (single)"},
      {{{"Surname", "O'Brien"}, {"Ref", "13"}, {"Colour", "blue"}, {"Colour", "red"}}, 3, false, "Ref  (single)"},
      {{{"Surname", "O'Brien"}, {"Ref", "12"}, {"Colour", "red"}}, 3, false, "Colour (multi - Found:1 Amount:2 )"},
      {{{"Surname", "O'Brien"}, {"Ref", "12"}, {"Colour", "blue"}, {"Colour", "red"}}, 2, false, "FormGuid Not Found"},
  };
  for (const Case& c : cases) {
    std::string reason;
    EXPECT_EQ(Post(guid, c.level, c.fields, reason), c.valid) << c.reason;
    EXPECT_EQ(reason, c.reason);
  }
}

}  // namespace
}  // namespace quillon::testing
