// Individuals, organisations and contacts with their member rows and main flags.
#include "contacts/people_test_support.hpp"

#include <thread>

#include "core/thread_context.hpp"

namespace quillon::people_test {
namespace {

// The helpers create parties through the same calls a page uses and read single columns back as
// text. A null reads as "(null)" and a lacking row as "(none)", so the tests can join several
// columns into one expected string without losing that difference.
class People : public AddressTest {
 protected:
  // AddIndividual's arguments in order, all given.
  std::vector<Variant> Individual(const std::string& title, const std::string& forenames, const std::string& surname,
                                  const std::string& gender = "") {
    // Positions count: 3 is the gender, 4 the date of birth, 5 the honours, 6 the status, 11 the
    // type, 13 the connection string and 14 the salutation. Calls write back into this list, so a
    // test keeps it in a variable to see the changes.
    return {title, forenames, surname, gender, "", "", int32_t{0}, "", "", "", "", int32_t{0}, "", "", ""};
  }
  int32_t NewOrganisation(const std::string& name) {
    std::vector<Variant> args{name};
    return Call("AddOrganisation", args).ToLong();
  }
  // The fixed title and forename give a predictable label: the surname "First" is labelled "Ms K
  // First", which the contact tests expect as the default display name.
  int32_t NewIndividual(const std::string& surname) {
    auto args = Individual("Ms", "Kim", surname);
    return Call("AddIndividual", args).ToLong();
  }
  // The names are joined into the SQL as they are, so they must be plain identifiers. Only the
  // first matching row is read.
  std::string Col(const std::string& table, const std::string& column, const std::string& key, int32_t ref) {
    return Text("SELECT " + column + " FROM " + table + " WHERE " + key + " = " + std::to_string(ref));
  }
  std::string Ind(const std::string& column, int32_t ref) { return Col("individual", column, "individual_ref", ref); }
  std::string Con(const std::string& column, int32_t ref) { return Col("contact", column, "contact_ref", ref); }
  // Looks the member row up by its owner's column, "individual_ref" or "organisation_ref", not by
  // its own key.
  std::string Account(const std::string& owner, int32_t ref) { return Col("member", "account_name", owner, ref); }
};

TEST_F(People, GenderComesFromTheTitleUnlessGiven) {
  struct Case {
    const char* title;
    const char* gender;
    const char* stored;
  } cases[] = {
      {"Mrs", "", "F"},     {"mrs", "", "F"},  {"MISS.", "", "F"}, {"Sir", "", "M"}, {"mr.", "", "M"},
      {"Dr", "", "(null)"}, {"Mrs", "M", "M"}, {"s", "", "F"},  // a tail of a listed title matches too
      {"", "", "(null)"},
  };
  // Case and a closing full stop do not matter, so "MISS." gives F. A given gender wins over the
  // title, so "Mrs" with "M" stores M, and a title that tells nothing, such as "Dr", stores null.
  for (const Case& c : cases) {
    auto args = Individual(c.title, "", "Doe", c.gender);
    const int32_t ref = Call("AddIndividual", args).ToLong();
    // Stops here on 0, since the reads below would then find no row and hide the real failure.
    ASSERT_GT(ref, 0) << c.title;
    EXPECT_EQ(Ind("gender", ref), c.stored) << c.title;
    // The gender worked out is also written back to the caller, with a null column appearing there
    // as an empty string.
    EXPECT_EQ(args[3], Variant(std::string(c.stored) == "(null)" ? "" : c.stored)) << c.title;
  }
}

TEST_F(People, IndividualStoresTheNameFormsAndAMemberRow) {
  // Demo templates: salutation "Dear <Title> <Surname>", known-as "<Forename1>", label
  // "<Title> <Initials> <Surname> <Honours>".
  auto args = Individual("Mr", "John Paul", "Smith");
  // One call runs two inserts, the individual and then its member row. The forenames and initials
  // columns keep both names, while the label is built from "John" alone and so has one initial.
  const int32_t ref = Call("AddIndividual", args).ToLong();
  ASSERT_GT(ref, 0);
  EXPECT_EQ(Ind("forenames", ref), "John Paul");
  EXPECT_EQ(Ind("initials", ref), "J P");
  EXPECT_EQ(Ind("known_as", ref), "John");
  EXPECT_EQ(Ind("salutation", ref), "Dear Mr Smith");
  EXPECT_EQ(Ind("label_name", ref), "Mr J Smith");  // built after the cut to the first forename
  EXPECT_EQ(args[1], Variant("John"));
  EXPECT_EQ(Account("individual_ref", ref), "Mr J Smith");
  // The last statement is the member insert, which carries the new individual's key and repeats
  // the label as the account name.
  EXPECT_EQ(LastSql(),
            "INSERT INTO member (individual_ref, account_name) VALUES (" + std::to_string(ref) + ",'Mr J Smith')");

  // Only a forename: the parts are present through the initials.
  args = Individual("", "Anne", "");
  const int32_t anne = Call("AddIndividual", args).ToLong();
  EXPECT_EQ(Ind("known_as", anne), "Anne");
  // With neither title nor surname the template "Dear <Title> <Surname>" shrinks to "Dear", with
  // no spaces left at the end.
  EXPECT_EQ(Ind("salutation", anne), "Dear");
  EXPECT_EQ(Ind("label_name", anne), "A");
  EXPECT_EQ(Account("individual_ref", anne), "A");

  // No name parts at all.
  args = Individual("", "", "");
  const int32_t none = Call("AddIndividual", args).ToLong();
  for (const char* column : {"initials", "known_as", "salutation", "label_name", "forenames"})
    EXPECT_EQ(Ind(column, none), "(null)") << column;
  // "(null)" rather than "(none)" shows that the member row is still written when there is no name
  // to put in it.
  EXPECT_EQ(Account("individual_ref", none), "(null)");
  EXPECT_EQ(LastSql(), "INSERT INTO member (individual_ref, account_name) VALUES (" + std::to_string(none) + ",null)");

  // A given salutation is stored as given; the other fields land in their columns.
  args = {"Dr",    "Mary-Jane", "O'Brien", "",         "19811103",  "PhD", int32_t{4},      "note",
          "Kelly", "Y",         "N",       int32_t{7}, "AB123456C", "",    "Dear Mary-Jane"};
  const int32_t full = Call("AddIndividual", args).ToLong();
  EXPECT_EQ(Ind("salutation", full), "Dear Mary-Jane");
  // A hyphenated forename counts as one name, so the cut to the first forename keeps it whole and
  // its initials become "M-J".
  EXPECT_EQ(Ind("label_name", full), "Dr M-J O'Brien PhD");
  // The date goes in as year, month, day without separators and is read back day first.
  EXPECT_EQ(Ind("date_of_birth", full), "03/11/1981");
  // Joined values: status 4, type 7, then the number.
  EXPECT_EQ(Ind("individual_status", full) + Ind("type", full) + Ind("ni_number", full), "47AB123456C");
  EXPECT_EQ(Ind("previous_surname", full) + Ind("overseas", full) + Ind("exclude_direct_m", full), "KellyYN");
}

TEST_F(People, FailedIndividualInsertReturnsZeroWithItsStatement) {
  // Snapshot of the member rows, to show that a failed first insert is not followed by the second.
  const auto members = Rows("member", "member_ref");
  std::vector<Variant> args{"Mr", "John Paul", "Smith", "", "not a date", "", int32_t{3}};
  // The refused date does not raise an error to the caller; the key of 0 is the only sign in the
  // result, so callers must test for it.
  EXPECT_EQ(Call("AddIndividual", args), Variant(int32_t{0}));
  // The statement kept is the one that failed. It also shows the values worked out before it ran:
  // gender M from "Mr", both initials in their column, but "Mr J Smith" as the label.
  EXPECT_EQ(LastSql(),
            "INSERT INTO individual (individual_status, title, forenames, initials, surname, honours, known_as, "
            "salutation, label_name, date_of_birth, gender, comments, previous_surname, overseas, exclude_direct_m, "
            "type, ni_number) VALUES (3, 'Mr', 'John Paul', 'J P', 'Smith', null, 'John', 'Dear Mr Smith', "
            "'Mr J Smith', 'not a date', 'M', null, null, null, null,null, null) ");
  EXPECT_EQ(Rows("member", "member_ref"), members);
  EXPECT_EQ(args[1], Variant("John"));  // written before the failure
}

TEST_F(People, OrganisationFallsBackToTheCompanyName) {
  // Only the name is passed, so the trading name, the label and the member's account name all have
  // to come from it.
  const int32_t ref = NewOrganisation("Acme & Sons");
  ASSERT_GT(ref, 0);
  for (const char* column : {"company_name", "trading_as", "label_name"})
    EXPECT_EQ(Col("organisation", column, "organisation_ref", ref), "Acme & Sons") << column;
  EXPECT_EQ(Account("organisation_ref", ref), "Acme & Sons");
  EXPECT_EQ(LastSql(),
            "INSERT INTO member (organisation_ref, account_name) VALUES (" + std::to_string(ref) + ", 'Acme & Sons')");

  std::vector<Variant> args{"Beta Ltd", "Beta", "Beta Label", int32_t{2}, int32_t{5}, "c", "Y", "y", "Y"};
  const int32_t beta = Call("AddOrganisation", args).ToLong();
  EXPECT_EQ(Col("organisation", "trading_as", "organisation_ref", beta), "Beta");
  EXPECT_EQ(Col("organisation", "label_name", "organisation_ref", beta), "Beta Label");
  // AddContact is looser and takes a lower-case "y" for its main flags, so one shared flag check
  // would change the behaviour of one of the two calls.
  EXPECT_EQ(Col("organisation", "overseas", "organisation_ref", beta) +
                Col("organisation", "head_office", "organisation_ref", beta) +
                Col("organisation", "exclude_direct_m", "organisation_ref", beta),
            "Y(null)Y");  // flags are "Y" only when exactly "Y"
  // The statement ends in "' )" when a label was given and in "')" when the company name stood in
  // for it. The comparison is exact, so both spacings are part of what is tested.
  EXPECT_EQ(LastSql(),
            "INSERT INTO member (organisation_ref, account_name) VALUES (" + std::to_string(beta) + ", 'Beta Label' )");

  // Without its table the organisation insert must fail. This has to stay the last part of the
  // test, as nothing after it can store an organisation.
  Exec("DROP TABLE organisation");
  const auto members = Rows("member", "member_ref");
  args = {"Gamma", "", "", int32_t{0}, int32_t{3}};
  EXPECT_EQ(Call("AddOrganisation", args), Variant(int32_t{0}));
  // A type of 0 is written as null, while the status of 3 is written as given.
  EXPECT_EQ(LastSql(),
            "INSERT INTO organisation (type, company_name, trading_as, label_name, overseas, head_office, comments, "
            "status, exclude_direct_m) VALUES (null, 'Gamma', 'Gamma', 'Gamma', null, null, null, 3, null) ");
  EXPECT_EQ(Rows("member", "member_ref"), members);
}

// The main contact is kept per organisation and the main organisation per individual, so one new
// contact can take a flag from two different rows. The steps build on each other: each contact
// starts from the flags the one before it left.
TEST_F(People, ContactMainFlagsKeepOnePerParty) {
  const int32_t org = NewOrganisation("Delta");
  const int32_t first = NewIndividual("First");
  const int32_t second = NewIndividual("Second");

  // No current main contact yet: the new contact becomes it whatever MainContact says.
  std::vector<Variant> args{org, first, "", "Director", int32_t{0}, int32_t{0}, "", "", "N", "N"};
  // Both parties are new and have no main row, so both flags become Y although "N" was passed, and
  // the caller's arguments are changed to match.
  const int32_t c1 = Call("AddContact", args).ToLong();
  ASSERT_GT(c1, 0);
  EXPECT_EQ(args[8], Variant("Y"));
  EXPECT_EQ(args[9], Variant("Y"));           // no main organisation yet either
  EXPECT_EQ(args[2], Variant("Ms K First"));  // the individual's label name
  EXPECT_EQ(Con("main_contact", c1) + Con("main_organisation", c1) + Con("display_name", c1), "YYMs K First");

  // A second contact with "N" stays an ordinary contact.
  args = {org, second, "Deputy", "", int32_t{0}, int32_t{0}, "", "", "N"};
  // The organisation already has c1 as its main contact, so "N" holds. The second individual has
  // no main organisation yet, so this contact still gets that flag without asking for it.
  const int32_t c2 = Call("AddContact", args).ToLong();
  EXPECT_EQ(args[8], Variant("N"));
  EXPECT_EQ(Con("main_contact", c2) + Con("main_contact", c1), "(null)Y");

  // "y" in lower case clears the parties' flags and the new contact takes them: neither party
  // is left without its main contact or main organisation.
  EXPECT_EQ(Con("main_organisation", c2), "Y");
  args = {org, second, "Deputy", "", int32_t{0}, int32_t{0}, "", "", "y", "y"};
  // The two flags come from different rows: the main contact from c1, which shares the
  // organisation, and the main organisation from c2, which shares the individual.
  const int32_t c3 = Call("AddContact", args).ToLong();
  EXPECT_EQ(Con("main_contact", c1) + Con("main_contact", c3), "(null)Y");
  EXPECT_EQ(Con("main_organisation", c2) + Con("main_organisation", c3), "(null)Y");
  // The kept statement is the insert, not the updates that cleared the flags. Its end reads main
  // contact, main organisation, mailing flag and rank.
  EXPECT_NE(LastSql().find(", 'Y', 'Y', 'N', 0) "), std::string::npos) << LastSql();

  // A new main organisation for the first individual clears the old one.
  const int32_t other = NewOrganisation("Epsilon");
  args = {other, first, "", "", int32_t{0}, int32_t{0}, "", "", "", "Y"};
  const int32_t c4 = Call("AddContact", args).ToLong();
  // c1 shares only the individual with c4, which is enough for it to lose its main organisation
  // flag.
  EXPECT_EQ(Con("main_organisation", c1) + Con("main_organisation", c4), "(null)Y");
}

TEST_F(People, ContactStatementAndDates) {
  const int32_t org = NewOrganisation("Zeta");
  const int32_t ind = NewIndividual("Tester");
  std::vector<Variant> args{org,        ind,         "Kim T", "Lead", int32_t{4}, int32_t{6},
                            "20200105", "getDATE()", "N",     "",     "Y",        int16_t{3}};
  const int32_t ref = Call("AddContact", args).ToLong();
  ASSERT_GT(ref, 0);
  // "N" and "" both become 'Y' because the parties are new. The word "getDATE()" is recognised in
  // any case and written as an unquoted function call; an ordinary date stays a quoted text.
  EXPECT_EQ(LastSql(),
            "INSERT INTO contact (organisation_ref, individual_ref, job_title, display_name, "
            "contact_status, type, valid_from, valid_to, main_contact, main_organisation, "
            "exclude_direct_m, rank) VALUES (" +
                std::to_string(org) + ", " + std::to_string(ind) +
                ", 'Lead', 'Kim T', 4, 6, '20200105', GetDate(), 'Y', 'Y', 'Y', 3) ");
  EXPECT_EQ(Con("valid_from", ref), "05/01/2020");
  // Counts whole days, so the time of day stored by GetDate() does not matter.
  EXPECT_EQ(Text("SELECT DATEDIFF(day, valid_to, getdate()) FROM contact WHERE contact_ref = " + std::to_string(ref)),
            "0");

  // Absent optional arguments: nulls, 'N' for the mailing flag and rank 0.
  args = {org, ind};
  const int32_t bare = Call("AddContact", args).ToLong();
  EXPECT_EQ(Con("exclude_direct_m", bare) + Con("rank", bare) + Con("valid_from", bare) + Con("job_title", bare),
            "N0(null)(null)");
}

// Taking a flag means clearing it on other rows before the insert. If the insert then failed, the
// parties would have no main row at all, so arguments that would make it fail must be refused
// before the first update.
TEST_F(People, ContactRefusesWhatWouldLeaveThePartiesWithoutTheirFlags) {
  const int32_t org = NewOrganisation("Eta");
  const int32_t ind = NewIndividual("Keeper");
  std::vector<Variant> args{org, ind};
  ASSERT_GT(Call("AddContact", args).ToLong(), 0);
  // Taken once the parties have a main contact. It holds every column of every row, so a cleared
  // flag shows up as well as an added row.
  const auto before = Rows("contact", "contact_ref");

  // A date the insert would refuse, with the flags to be cleared first: nothing runs.
  args = {org, ind, "", "", int32_t{0}, int32_t{0}, "31/31/2020", "", "Y", "Y"};
  // The day and month order cannot save this text, as 31 is no month. The call raises an error
  // here instead of returning 0.
  EXPECT_EQ(ErrorOf([&] { Call("AddContact", args); }), err::kDatabase);
  // References that name no party.
  for (auto refs : {std::pair{0, ind}, std::pair{org, -1}}) {
    // A reference below 1, on either side, is refused as an invalid call, a different error from
    // that of the bad date.
    args = {refs.first, refs.second, "", "", int32_t{0}, int32_t{0}, "", "", "Y", "Y"};
    EXPECT_EQ(ErrorOf([&] { Call("AddContact", args); }), err::kInvalidCall);
  }
  EXPECT_EQ(Rows("contact", "contact_ref"), before);

  // Without flags to clear, a refused date only fails the insert.
  args = {org, ind, "", "", int32_t{0}, int32_t{0}, "31/31/2020", "", "N", "N"};
  // The parties keep their main contact and "N" asks for no change, so no update comes first. The
  // same bad date may then reach the insert, and the call returns 0 as AddIndividual does.
  EXPECT_EQ(Call("AddContact", args), Variant(int32_t{0}));
  EXPECT_EQ(Rows("contact", "contact_ref"), before);
}

// A connection-string argument is the thread's string from the start of the call, also when
// the call then refuses its arguments.
TEST_F(People, ConnectionStringArgumentIsKeptWhenArgumentsAreRefused) {
  const std::string mine = db_.ConnectionString();
  // The value by which UpdateTelephoneNumber leaves a type or reference as stored. With "Blank"
  // texts and empty dates beside it, nothing is left to update and the call is refused.
  const Variant unchanged = int32_t{-1};
  struct Case {
    const char* member;
    std::vector<Variant> args;
  } cases[] = {
      {"AddIndividual", {std::string(41, 't'), "", "", "", "", "", int32_t{0}, "", "", "", "", int32_t{0}, "", mine}},
      {"AddOrganisation", {std::string(101, 'c'), "", "", int32_t{0}, int32_t{0}, "", "", "", "", mine}},
      {"AddContact", {int32_t{0}, int32_t{1}, "", "", int32_t{0}, int32_t{0}, "", "", "", "", "", int16_t{0}, mine}},
      {"InsertTelephoneNumber",
       {int32_t{1}, int32_t{1}, int32_t{0}, std::string(21, '0'), "1", "", "", "", "", "", mine}},
      {"UpdateTelephoneNumber",
       {int32_t{1}, unchanged, unchanged, unchanged, "Blank", "Blank", "Blank", "", "", "", "Blank", mine}},
  };
  // Each case has one reason to be refused: a text that is too long, such as 21 digits for an STD
  // code of at most 20, an organisation of 0, or an update that changes nothing.
  for (Case& c : cases) {
    // Set again for each case, because the call before it left the right string behind and would
    // hide a member that never takes its own.
    ThreadContext::Current().ConnectionString = "Data Source=/nonexistent/dir/other.db";
    EXPECT_EQ(ErrorOf([&] { Call(c.member, c.args); }), err::kInvalidCall) << c.member;
    EXPECT_EQ(ThreadContext::Current().ConnectionString, mine) << c.member;
  }
}

// Threads each with their own database: every object reaches its own thread's connection.
TEST(PeopleThreads, EachThreadStoresInItsOwnDatabase) {
  constexpr int kThreads = 4;
  // Sized before the threads start, so each one writes its own element without a lock and the
  // vector never moves its contents.
  std::vector<std::string> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The loop counter changes while threads run, so it is captured by value. The results may be
    // captured by reference because the threads are joined before the vector goes away.
    threads.emplace_back([t, &results] {
      // An exception leaving a thread function would end the whole process. Its text becomes the
      // thread's result instead, and the comparison at the end then reports it.
      try {
        // Created inside the thread, since the calls below pass no connection string and depend on
        // the one the current thread holds.
        testing::SeededDatabase db;
        auto addr = CreateObject("quillon.address");
        std::string out;
        for (int i = 0; i < 3; ++i) {
          std::vector<Variant> args{"Mr", "T" + std::to_string(t) + " Junior", "Thread"};
          const int32_t ref = addr->Invoke("AddIndividual", CallKind::Method, args).ToLong();
          // The "Y" makes each insert take the longer path, which holds the owner and resets its
          // main numbers before storing, while the other threads do the same.
          std::vector<Variant> phone{int32_t{1}, ref, int32_t{0}, "", std::to_string(i), "", "Y"};
          addr->Invoke("InsertTelephoneNumber", CallKind::Method, phone);
          // The call cuts "T2 Junior" to "T2" in the caller's argument, so each round adds the
          // thread's own name.
          out += args[1].ToString() + " ";
        }
        auto c = db.Open();
        // Counts by the surname all threads share, so rows from another thread in this database
        // would push the count above 3.
        auto r = c->Execute("SELECT count(*) FROM individual WHERE surname = 'Thread'");
        out += r->Field(0).ToString();
        r->Close();
        c->Close();
        results[t] = out;
      } catch (const std::exception& e) {
        results[t] = e.what();
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    const std::string name = "T" + std::to_string(t);
    // Thread 2, for example, must give "T2 T2 T2 3": three rounds with its own name, then its own
    // three rows.
    EXPECT_EQ(results[t], name + " " + name + " " + name + " 3");
  }
}

}  // namespace
}  // namespace quillon::people_test
