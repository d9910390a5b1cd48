// The context setters that address and MailMerge share: both write the calling thread's one
// record, and each thread has its own.
#include "merge/mailmerge.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/thread_context.hpp"
#include "db/database.hpp"
#include "merge/merge_test_support.hpp"

namespace quillon {
namespace {

// Values set through one object are read back from the thread's record, which shows that the
// setters keep nothing in the object itself.
TEST(ThreadContextTest, SettersShareOneRecordPerThread) {
  auto a = CreateObject("quillon.address");
  // The same class under a name in capitals: the lookup ignores letter case.
  auto b = CreateObject("QUILLON.ADDRESS");
  auto m = CreateObject("quillon.MailMerge");
  std::vector<Variant> cs{Variant("Data Source=x.db")};
  a->Invoke("Connection", CallKind::Method, cs);
  EXPECT_EQ(ThreadContext::Current().ConnectionString, "Data Source=x.db");
  std::vector<Variant> empty{Variant("")};
  // Sent through the other address object, this empties the string that the first one stored. The
  // Connection setter stores an empty string like any other.
  b->Invoke("Connection", CallKind::Method, empty);
  EXPECT_EQ(ThreadContext::Current().ConnectionString, "");
  std::vector<Variant> on{Variant(true)};
  m->Invoke("SysDebug", CallKind::Method, on);
  EXPECT_TRUE(ThreadContext::Current().SysDebug);
  std::vector<Variant> off{Variant(false)};
  // Turned off again because the flag belongs to the thread and not to this object.
  m->Invoke("SysDebug", CallKind::Method, off);
  EXPECT_EQ(a->Invoke("LastError", CallKind::PropertyGet).ToString(), "");
}

TEST(ThreadContextTest, EachThreadHasItsOwnRecord) {
  constexpr int kThreads = 32;
  // Counted by all the threads at once, hence atomic; the one expectation is checked on the main
  // thread at the end.
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The loop variable t is copied because it changes while the threads run. The counter is taken
    // by reference and outlives them, since they are joined below.
    threads.emplace_back([t, &mismatches] {
      auto first = CreateObject("quillon.address");
      auto second = CreateObject("quillon.MailMerge");
      // A new thread must start with an empty record, whatever other threads have stored.
      if (!ThreadContext::Current().ConnectionString.empty() || ThreadContext::Current().TextID != 0) ++mismatches;
      for (int i = 0; i < 200; ++i) {
        // Thread and round are part of both values: thread 3 in round 7 stores "Data Source=3-7"
        // and TextID 3007. Rounds stay below 1000, so no two threads share an ID.
        std::vector<Variant> cs{Variant("Data Source=" + std::to_string(t) + "-" + std::to_string(i))};
        first->Invoke("Connection", CallKind::Method, cs);
        std::vector<Variant> id{Variant(int32_t(t * 1000 + i))};
        second->Invoke("TextID", CallKind::Method, id);
        // Gives other threads a chance to write between this thread's writes and its reads, where
        // a shared record would show up.
        std::this_thread::yield();
        const ThreadContext& c = ThreadContext::Current();
        if (c.ConnectionString != cs[0].ToString() || c.TextID != t * 1000 + i) ++mismatches;
      }
    });
  }
  // Must come before the counter is read and before the variables the threads refer to go out of
  // scope.
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace

namespace merge_test {
namespace {

// Repeats the text that GroupQuery in mailmerge.cpp builds for merge_description, spaces included.
// LastSql is compared with it as a whole, so the two must change together.
std::string FieldsQuery(int group) {
  return "SELECT m.merge_field , m.merge_description FROM web_mailmerge m JOIN web_mailmerge_permission p ON "
         "p.web_mailmerge_ref = m.web_mailmerge_ref AND web_mailmerge_group_ref = " +
         std::to_string(group) + " ORDER BY m.merge_description";
}

class MailMergeTest : public SeededMerge {
 protected:
  // BuildEmailText of `body` for the e-mail row; `body` receives the merged text.
  std::string Merge(std::string& body, int32_t emailRef, int32_t group, Variant returnIfFalse = Variant::Missing()) {
    // The connection string is left off, so the merge uses the one in the thread's record. A
    // missing fourth argument lets the method's default, true, apply.
    std::vector<Variant> args{Variant(body), Variant(emailRef), Variant(group), returnIfFalse};
    const std::string result = m_->Invoke("BuildEmailText", CallKind::Method, args).ToString();
    // Invoke writes by-reference arguments back into the vector, and that is how the merged body
    // gets back to the test.
    body = args[0].ToString();
    return result;
  }
  // Takes the field first for easier reading; the method itself wants the query first.
  void AddSql(const std::string& field, const std::string& sql) { Call(m_, "addSqlField", {sql, field}); }

  // Made anew with the fixture for each test, so both lists start empty and both flags start true.
  ObjectPtr m_ = CreateObject("quillon.MailMerge");
};

TEST_F(MailMergeTest, ListsKeepExactKeysInOrderAndRefuseASecondAdd) {
  EXPECT_TRUE(Get(m_, "clearMergeObj").ToBool());
  EXPECT_TRUE(Get(m_, "clearSqlMergeObj").ToBool());
  EXPECT_EQ(Call(m_, "ReturnMergeOptionsList").ToString(), std::string(""));

  Call(m_, "addMergeField", {"Town <b>", "[Town]"});
  // Differs from the entry above only in letter case, and both are kept: keys match exactly.
  Call(m_, "addMergeField", {"town in lower case", "[town]"});
  Call(m_, "addMergeField", {"Salutation", "[Salutation]"});  // labelled by the site's web text
  EXPECT_EQ(ErrorNumber([&] { Call(m_, "addMergeField", {"again", "[Town]"}); }), err::kDuplicateKey);
  // Key and label go in without escaping.
  EXPECT_EQ(Call(m_, "ReturnMergeOptionsList").ToString(),
            std::string("<option value=\"[Town]\">Town <b></option><option value=\"[town]\">town in lower "
                        "case</option><option value=\"[Salutation]\">Salutation (Dear ...)</option>"));
  Call(m_, "ClearMergeList");
  EXPECT_EQ(Call(m_, "ReturnMergeOptionsList").ToString(), std::string(""));

  AddSql("[Town]", "SELECT 1");
  EXPECT_EQ(ErrorNumber([&] { AddSql("[Town]", "SELECT 2"); }), err::kDuplicateKey);
  Call(m_, "ClearSqlList");
  // Would raise the duplicate error if ClearSqlList had left the earlier entry behind.
  AddSql("[Town]", "SELECT 2");
}

// Goes through the ways to load twice: a plain second load raises, one under SysDebug records the
// error, one with clear replaces the list, and one with the flag off does nothing.
TEST_F(MailMergeTest, GetMergeFieldsLoadsTheGroupAndFailsOnASecondLoadUnlessCleared) {
  // Only the group is passed, so clear and the connection string take their defaults.
  Call(m_, "GetMergeFields", {int32_t{1}});
  const std::string group1(
      "<option value=\"[AccountName]\">Account name</option><option value=\"[Forename]\">Forename</option><option "
      "value=\"[MemberNo]\">Membership number</option><option value=\"[Salutation]\">Salutation (Dear "
      "...)</option><option value=\"[Surname]\">Surname</option>");
  EXPECT_EQ(Call(m_, "ReturnMergeOptionsList").ToString(), group1);
  // LastSql is written on failure only, so a successful load leaves it empty.
  EXPECT_EQ(Get(m_, "LastSql").ToString(), std::string(""));

  // clearMergeObj stays true, so the same fields load again: the first one is a duplicate.
  EXPECT_EQ(ErrorNumber([&] { Call(m_, "GetMergeFields", {int32_t{1}}); }), err::kDuplicateKey);
  ThreadContext::Current().SysDebug = true;
  // Group 2 shares [AccountName] with group 1, and by description it comes first, so its first row
  // is already a duplicate.
  Call(m_, "GetMergeFields", {int32_t{2}});
  // A prefix test: the number must be 457, while the wording after it is left open.
  EXPECT_EQ(Get(m_, "LastError").ToString().rfind("457: ", 0), 0u) << Get(m_, "LastError").ToString();
  EXPECT_EQ(Get(m_, "LastSql").ToString(), FieldsQuery(2));

  Call(m_, "GetMergeFields", {int32_t{2}, true});
  EXPECT_EQ(Call(m_, "ReturnMergeOptionsList").ToString(),
            std::string("<option value=\"[AccountName]\">Account name</option><option value=\"[CompanyName]\">Company "
                        "name</option><option value=\"[MemberNo]\">Membership number</option>"));
  Put(m_, "clearMergeObj", false);
  // clear is not passed here; passing true would switch clearMergeObj back on and read the
  // database.
  Call(m_, "GetMergeFields", {int32_t{1}});  // nothing is read
  EXPECT_EQ(Call(m_, "ReturnMergeOptionsList").ToString().find("[Forename]"), std::string::npos);
}

TEST_F(MailMergeTest, GetEmailAddressesListsRecipientsByName) {
  // The ampersand shows that names are encoded in the options.
  Exec("UPDATE organisation SET company_name = 'Widgets & Sons' WHERE organisation_ref = 1");
  // Gives the merge-field list an entry, so that the check further down can see it emptied.
  Call(m_, "addMergeField", {"Forename", "[Forename]"});
  // Blanks around the numbers are accepted. The result follows the surname, or the company where
  // there is no individual, and not the order of the references: Jones, O'Brien, Smith, Widgets.
  EXPECT_EQ(Call(m_, "GetEmailAddresses", {" 1 , 6,3, 4"}).ToString(),
            std::string("<option>Anne Jones (anne.jones@northern-widgets.example)</option><option>Mary-Jane O'Brien "
                        "(mj.obrien@example.org)</option><option>John Paul Smith (john.smith@example.com)</option>"
                        "<option>Widgets &amp; Sons (info@northern-widgets.example)</option>"));
  EXPECT_EQ(Call(m_, "ReturnMergeOptionsList").ToString(), std::string("")) << "the merge-field list is emptied";

  // Both are shorter than two characters, so the call ends before the list is read as numbers, and
  // LastError is set although SysDebug is off.
  for (const char* refs : {"7", ""}) {
    EXPECT_EQ(Call(m_, "GetEmailAddresses", {refs}).ToString(), "") << refs;
    EXPECT_EQ(Get(m_, "LastError").ToString(), "No email refs entered");
  }
  // An item that is no whole number fails before any statement is sent.
  const uint64_t sent = db::StatementCount();
  // A letter, an empty item, SQL text, a blank inside a number, and a number too large for 32
  // bits.
  for (const char* refs : {"1,x", "1,,2", "1;DROP TABLE email", "1 2", "99999999999"})
    EXPECT_EQ(ErrorNumber([&] { Call(m_, "GetEmailAddresses", {refs}); }), err::kInvalidCall) << refs;
  EXPECT_EQ(db::StatementCount(), sent);

  // A null address fails on its row; trapped, the options made so far are returned.
  Exec("UPDATE email SET email_address = NULL WHERE email_ref = 1");
  ThreadContext::Current().SysDebug = true;
  // Row 4 (Jones) sorts before row 1 (Smith), so one option is ready when the null address fails.
  EXPECT_EQ(Call(m_, "GetEmailAddresses", {"1,4"}).ToString(),
            std::string("<option>Anne Jones (anne.jones@northern-widgets.example)</option>"));
  EXPECT_EQ(Get(m_, "LastError").ToString().rfind("94: ", 0), 0u);
  EXPECT_NE(Get(m_, "LastSql").ToString().find("WHERE e.email_ref IN (1,4) "), std::string::npos);
}

TEST_F(MailMergeTest, SingleEmailRows) {
  // An owner with a malformed address, so the two methods differ on this row: GetEmailAddress
  // gives empty text, GetIndividualRef still gives 3.
  Exec("INSERT INTO email (individual_ref, email_address) VALUES (3, 'not an address')");  // row 8
  struct Case {
    int32_t ref;
    const char* address;
    int32_t individual;
  } cases[] = {{1, "john.smith@example.com", 1},
               {3, "mj.obrien@example.org", 2},
               {6, "", 0} /* info@northern-widgets.example: no 2 or 3 letters after the last full stop */,
               {7, "", 0} /* www.northern-widgets.example */,
               {8, "", 3},
               {999, "", 0}};
  for (const Case& c : cases) {
    // Five different reasons are not told apart by the caller: whether the row is missing or its
    // address is refused, the answer is the same empty text.
    EXPECT_EQ(Call(m_, "GetEmailAddress", {c.ref}).ToString(), c.address) << c.ref;
    EXPECT_EQ(Call(m_, "GetIndividualRef", {c.ref}), Variant(c.individual)) << c.ref;
  }
  EXPECT_EQ(Call(m_, "CheckEmailAddress", {"a@b.com"}), Variant(true));
  EXPECT_EQ(Call(m_, "CheckEmailAddress", {"a@b"}), Variant(false));
}

TEST_F(MailMergeTest, MergesTheRecipientsValuesIntoTheBody) {
  // [forename] in lower case must stay, and the second [Forename] must be replaced like the first.
  std::string body = "Dear [Forename] [Surname] ([forename]), member [MemberNo]. [Forename]!";
  EXPECT_EQ(Merge(body, 1, 1), "Dear John Paul Smith ([forename]), member 1. John Paul!");
  EXPECT_EQ(body, "Dear John Paul Smith ([forename]), member 1. John Paul!");
  // Nothing failed here: a successful merge leaves its member query in LastSql.
  EXPECT_EQ(Get(m_, "LastSql").ToString(), std::string("SELECT member_ref FROM member WHERE individual_ref = 1"));

  // The organisation's e-mail row merges with the organisation's member row; a field without
  // a value empties the result unless told otherwise, and the body is merged either way.
  for (const Variant& returnIfFalse : {Variant::Missing(), Variant(true), Variant(false)}) {
    // Set again for each round, because Merge overwrites it with the merged text.
    body = "[Forename] at [AccountName] no. [MemberNo]";
    // Leaving the argument out must act like true.
    const bool skip = returnIfFalse.IsMissing() || returnIfFalse.ToBool();
    // The organisation's member has no forename, so that field is removed and the text starts with
    // the blank that followed it.
    EXPECT_EQ(Merge(body, 6, 1, returnIfFalse), skip ? "" : " at Northern Widgets Ltd no. 5");
    EXPECT_EQ(body, " at Northern Widgets Ltd no. 5");
  }
  EXPECT_EQ(Get(m_, "LastSql").ToString(), std::string("SELECT member_ref FROM member WHERE organisation_ref = 1"));

  body = "no. [MemberNo]";  // no e-mail row: member 0, which has no row
  // Passing false lets the merged text through although [MemberNo] found no value; otherwise the
  // result would be empty.
  EXPECT_EQ(Merge(body, 999, 1, false), "no. ");
}

TEST_F(MailMergeTest, ListedQueriesAreKeptAndRunInTheirOrder) {
  // Listed before the load, so the group's own [Forename] query is not used.
  AddSql("[Forename]", "SELECT 'Listed [Nested]'");
  // Listed after [Forename], whose value contains this field, so it is merged inside that value.
  AddSql("[Nested]", "SELECT 'inner value'");
  AddSql("[Early]", "SELECT '[Forename]'");  // later than [Forename]: stays as it is
  AddSql("[Text False]", "SELECT 'False'");
  // Comes back as a boolean whose text is "False", and so is treated like the plain text in the
  // line above.
  AddSql("[Bit False]", "SELECT CAST(0 AS bit)");
  AddSql("[Unused]", "SELECT no_such_column FROM no_such_table");  // not in the body: never run
  AddSql("[Self]", "SELECT '[Self]!'");                            // a value holding its own field is not merged again
  std::string body = "[Forename] / [Early]";
  EXPECT_EQ(Merge(body, 3, 1), "Listed inner value / [Forename]");
  body = "[Self] and [Self]";
  // The search goes on behind each inserted value. If it started again inside the value, [Self]
  // would be found there without end.
  EXPECT_EQ(Merge(body, 3, 1), "[Self]! and [Self]!");
  for (const char* field : {"[Text False]", "[Bit False]"}) {
    body = std::string("x") + field;
    EXPECT_EQ(Merge(body, 3, 1), "") << field;
    // The field is removed from the body even though the returned text is empty.
    EXPECT_EQ(body, "x");
  }

  // With clearSqlMergeObj false nothing is read: [Surname] stays.
  Put(m_, "clearSqlMergeObj", false);
  // The merges above have already loaded the group's queries into the list, so the flag alone
  // would not be enough to leave [Surname] without one.
  Call(m_, "ClearSqlList");
  body = "[Surname]";
  EXPECT_EQ(Merge(body, 3, 1), "[Surname]");
}

TEST_F(MailMergeTest, AFailingMergeQueryFailsTheMerge) {
  AddSql("[A]", "SELECT 'a'");
  AddSql("[Broken]", "SELECT no_such_column FROM no_such_table");
  std::string body = "[A] [Broken]";
  // SysDebug is off, so the error passes through BuildEmailText to the caller.
  EXPECT_EQ(ErrorNumber([&] { Merge(body, 1, 1); }), err::kDatabase);

  ThreadContext::Current().SysDebug = true;
  body = "[A] [Broken]";
  // false is passed so that the empty result can only come from the failure and not from a missing
  // value.
  EXPECT_EQ(Merge(body, 1, 1, false), "");
  EXPECT_EQ(body, "a [Broken]") << "the replacements made before the failure stay";
  EXPECT_EQ(Get(m_, "LastError").ToString().rfind("3000: ", 0), 0u);

  // A failing load of the group's queries is recorded and the merge goes on with the listed ones.
  Exec("DROP TABLE web_mailmerge_permission");
  // Leaves out [Broken], whose query would otherwise run and fail this merge too.
  body = "[A]";
  EXPECT_EQ(Merge(body, 1, 1), "a");
  EXPECT_EQ(Get(m_, "LastError").ToString().rfind("3000: ", 0), 0u);
  // LastError already began with 3000 after the merge before, so it is this query text that shows
  // the failing load was recorded. The load runs after the member query and so overwrites it in
  // LastSql.
  EXPECT_NE(Get(m_, "LastSql").ToString().find("FROM web_mailmerge m JOIN web_mailmerge_permission"),
            std::string::npos);
}

}  // namespace
}  // namespace merge_test
}  // namespace quillon
