// dedupe through dispatch on the seeded database: the query built for each shape of column
// list, what the search answers, and the checks on keys and values.
#include <string>
#include <utility>
#include <vector>

#include "db/database.hpp"
#include "merge/merge_test_support.hpp"
#include "tools/db_setup.hpp"

namespace quillon::merge_test {
namespace {

// SearchSQL is compared as one whole string, so the spacing counts too: the trailing space of "
// WHERE 1=1 " and the two spaces in "WHERE 1=1  AND" are part of what the tests expect.
constexpr const char* kSelect = "SELECT member_ref,member.individual_ref FROM member";

class DedupeTest : public SeededMerge {
 protected:
  // Only sets the object up; the caller decides whether to read SearchSQL, call search or do both.
  // An error from addColumns leaves through this helper, so a test that expects one there has to
  // wrap the Search call itself.
  ObjectPtr Search(const std::vector<std::pair<std::string, std::string>>& columns) {
    ObjectPtr d = CreateObject("quillon.dedupe");
    Put(d, "DNSConnectionString", db_.ConnectionString());
    // The pairs are added in the order listed, and the AND conditions of the expected queries come
    // in that same order.
    for (const auto& [key, value] : columns) Call(d, "addColumns", {key, value});
    return d;
  }
};

// The answer is the member_ref when one member matches, "0" when none does and "-1" when several
// do: without columns the query matches the whole table, hence "-1". Alias numbers are part of the
// expected text, gaps included: with individual and location columns the aliases are a0, a2 and
// a3, because the link table individual_loc is joined in as well.
TEST_F(DedupeTest, BuildsTheJoinsTheColumnsNeedAndFindsTheMember) {
  // A member of both an individual and the organisation, for the search over both links.
  Exec("INSERT INTO member (individual_ref, organisation_ref) VALUES (3, 1)");                          // member 6
  Exec("INSERT INTO email (individual_ref, type, email_address) VALUES (3, 18, 'www.jones.example')");  // WWW
  struct Case {
    std::vector<std::pair<std::string, std::string>> columns;
    // Left empty, the query text is not compared and only the answer is checked.
    std::string joinsAndConditions;  // the query after the select text
    // The answer as text, since the result of search is compared through ToString.
    const char* found;
  } cases[] = {
      {{}, " WHERE 1=1 ", "-1"},
      {{{"individual.surname", "Smith"}, {"location.postcode", "LS1 1AA"}},
       " INNER JOIN individual a0 ON a0.individual_ref = member.individual_ref INNER JOIN individual_loc a2 ON "
       "a2.individual_ref = member.individual_ref INNER JOIN location a3 ON a3.location_ref = a2.location_ref WHERE "
       "1=1  AND a0.surname = 'Smith' AND a3.postcode = 'LS1 1AA'",
       "1"},
      {{{"organisation.company_name", "Northern Widgets Ltd"}, {"location.postcode", "LS3 1LH"}},
       " INNER JOIN organisation a0 ON a0.organisation_ref = member.organisation_ref INNER JOIN organisation_loc a2 ON "
       "a2.organisation_ref = member.organisation_ref INNER JOIN location a3 ON a3.location_ref = a2.location_ref "
       "WHERE 1=1  AND a0.company_name = 'Northern Widgets Ltd' AND a3.postcode = 'LS3 1LH'",
       "-1"},  // members 5 and 6
      {{{"individual.surname", "Jones"},
        {"organisation.company_name", "Northern Widgets Ltd"},
        {"location.postcode", "YO1 7HH"}},
       " INNER JOIN individual a0 ON a0.individual_ref = member.individual_ref INNER JOIN organisation a1 ON "
       "a1.organisation_ref = member.organisation_ref INNER JOIN individual_loc a3 ON a3.individual_ref = "
       "member.individual_ref INNER JOIN location a4 ON a4.location_ref = a3.location_ref WHERE 1=1  AND a0.surname "
       "= 'Jones' AND a1.company_name = 'Northern Widgets Ltd' AND a4.postcode = 'YO1 7HH'",
       "6"},
      // Both links: one location, reached through either.
      {{{"individual_loc.main_location", "Y"},
        {"organisation_loc.main_location", "Y"},
        {"location.postcode", "LS3 1LH"}},
       " INNER JOIN individual_loc a0 ON a0.individual_ref = member.individual_ref INNER JOIN organisation_loc a1 ON "
       "a1.organisation_ref = member.organisation_ref INNER JOIN location a2 ON (a2.location_ref = a1.location_ref OR "
       "a2.location_ref = a0.location_ref) WHERE 1=1  AND a0.main_location = 'Y' AND a1.main_location = 'Y' AND "
       "a2.postcode = 'LS3 1LH'",
       "6"},
      // The location alone: through the link of whichever owner the member has.
      {{{"location.postcode", "LS1 1AA"}},
       " LEFT JOIN individual_loc a1 ON a1.individual_ref = member.individual_ref LEFT JOIN organisation_loc a2 ON "
       "a2.organisation_ref = member.organisation_ref INNER JOIN location a3 ON (a3.location_ref = a2.location_ref OR "
       "a3.location_ref = a1.location_ref) WHERE 1=1  AND a3.postcode = 'LS1 1AA'",
       "1"},
      {{{"location.postcode", "75004"}}, {}, "4"},
      {{{"email.email_address", "mj.obrien@example.org"}},
       " INNER JOIN email a0 ON a0.individual_ref = member.individual_ref INNER JOIN lookup e ON e.lookup_ref = "
       "a0.type AND e.lookup_code not like 'WWW%' WHERE 1=1  AND a0.email_address = 'mj.obrien@example.org'",
       "2"},
      {{{"email.email_address", "www.jones.example"}}, {}, "0"},
      {{{"Individual.Surname", "O'Brien"}, {"member.member_ref", "2"}},
       " INNER JOIN individual a0 ON a0.individual_ref = member.individual_ref WHERE 1=1  AND a0.surname = 'O''Brien' "
       "AND member.member_ref = 2",
       "2"},
      {{{"member.member_ref", ""}}, " WHERE 1=1  AND member.member_ref = NULL", "0"},
      {{{"individual.gender", "F"}, {"individual.individual_status", "-1.5"}}, {}, "0"},
      {{{"individual.gender", "F"}}, {}, "-1"},
  };
  // A new object for each case, so no column carries over from the case before. Among the values,
  // O'Brien must come out with its quote doubled, and an empty member_ref becomes "= NULL", which
  // is true for no row and so answers "0".
  for (const Case& c : cases) {
    ObjectPtr d = Search(c.columns);
    const std::string label = c.columns.empty() ? "none" : c.columns.back().first + "=" + c.columns.back().second;
    if (!c.joinsAndConditions.empty()) {
      EXPECT_EQ(Get(d, "SearchSQL").ToString(), kSelect + c.joinsAndConditions) << label;
    }
    EXPECT_EQ(Call(d, "search").ToString(), c.found) << label << ": " << Get(d, "SearchSQL").ToString();
  }
}

// Keys are refused by addColumns itself. A bad number is accepted there and refused only when the
// query is needed, by reading SearchSQL or by search.
TEST_F(DedupeTest, RefusesBadKeysAndValuesBeforeTheyReachSql) {
  ObjectPtr d = CreateObject("quillon.dedupe");
  // A key must be one table name, one full stop and one column name. The list breaks that with no
  // full stop, an empty half, a third part, punctuation, a space, a quote and a letter outside
  // ASCII.
  for (const char* key : {"surname", "individual.", ".surname", "a.b.c", "individual.surname;--", "individual.sur name",
                          "individual.surname'", "indivíduo.surname"})
    EXPECT_EQ(ErrorNumber([&] { Call(d, "addColumns", {key, "x"}); }), err::kInvalidCall) << key;
  // A refused key leaves no trace: the query is still the one for an empty column list.
  EXPECT_EQ(Get(d, "SearchSQL").ToString(), std::string(kSelect) + " WHERE 1=1 ") << "nothing was added";
  Call(d, "addColumns", {"Individual.Surname", "Smith"});
  // Keys are compared without regard to letter case, so this is the column added just above, and
  // the different value does not matter.
  EXPECT_EQ(ErrorNumber([&] { Call(d, "addColumns", {"individual.surname", "Jones"}); }), err::kDuplicateKey);

  // For this numeric column a number needs digits on both sides of a decimal point and has no
  // exponent, second point or leading blank. The value -1.5, used in the test above, passes.
  for (const char* value : {"1 OR 1=1", "1.", ".5", "-", "1e3", "1.2.3", " 1"}) {
    // Search stands outside ErrorNumber, so the test would fail if addColumns already refused the
    // value.
    ObjectPtr n = Search({{"individual.individual_status", value}});
    EXPECT_EQ(ErrorNumber([&] { Get(n, "SearchSQL"); }), err::kInvalidCall) << value;
    EXPECT_EQ(ErrorNumber([&] { Call(n, "search"); }), err::kInvalidCall) << value;
  }
  EXPECT_EQ(ErrorNumber([&] {
              // The length 3 is given because a string built from the bare literal would end at
              // the zero byte and hold only "a".
              Get(Search({{"individual.surname", std::string("a\0b", 3)}}), "SearchSQL");
            }),
            err::kInvalidCall);
  // SearchSQL is read only.
  EXPECT_EQ(ErrorNumber([&] { Put(d, "SearchSQL", "x"); }), err::kNoMember);
}

// Such columns pass addColumns and still give a query text; the error is the database's, raised
// once search runs.
TEST_F(DedupeTest, ColumnsWithoutATypeOrJoinFailOnlyTheSearch) {
  // The key has the right shape, so it is accepted although the table has no such column. The
  // expected query ends after "= " with no value.
  ObjectPtr unknown = Search({{"individual.no_such_column", "x"}});
  EXPECT_EQ(Get(unknown, "SearchSQL").ToString(),
            std::string(kSelect) +
                " INNER JOIN individual a0 ON a0.individual_ref = member.individual_ref WHERE 1=1  AND "
                "a0.no_such_column = ");
  EXPECT_EQ(ErrorNumber([&] { Call(unknown, "search"); }), err::kDatabase);
  EXPECT_EQ(ErrorNumber([&] { Call(Search({{"telephone.number", "496 0123"}}), "search"); }), err::kDatabase);
}

TEST_F(DedupeTest, StoresOnlyANonEmptyConnectionStringIntoTheThread) {
  // The extra semicolon makes a string that differs from the one Search puts in but opens the same
  // database, so the checks below can tell which of the two reached the thread.
  const std::string own = db_.ConnectionString() + ";";
  ObjectPtr first = Search({{"individual.surname", "Smith"}});
  Put(first, "DNSConnectionString", own);
  EXPECT_EQ(Call(first, "search").ToString(), "1");
  EXPECT_EQ(ThreadContext::Current().ConnectionString, own);

  // An object without a string of its own searches the thread's database and leaves it set.
  ObjectPtr second = CreateObject("quillon.dedupe");
  // No DNSConnectionString is put on this object, so it can find member 3 only through the string
  // the first search left on the thread.
  Call(second, "addColumns", {"individual.surname", "Jones"});
  EXPECT_EQ(Call(second, "search").ToString(), "3");
  EXPECT_EQ(ThreadContext::Current().ConnectionString, own);
}

// The searches the join page makes read every table through an index (no SCAN), starting from
// the most selective one, on a database of generated members (analysed, as the generator does).
TEST_F(DedupeTest, SearchesUseTheIndexes) {
  {
    // The rows are written and the connection closed before any plan is asked for, because the
    // planner's choice of index depends on the data and its statistics.
    auto c = db_.Open();
    tools::GenerateMembers(*c, db_.ConnectionString(), 3000);
    c->Close();
  }
  struct Case {
    std::vector<std::pair<std::string, std::string>> columns;
    // Looked for in the first row of the plan, which names the table read first.
    const char* driving;  // the index the plan starts from
  } cases[] = {
      {{{"individual.surname", "Ashford"}, {"location.postcode", "LS2 0AA"}}, "ix_location_postcode"},
      {{{"email.email_address", "james.ashford.1000@example.net"}}, "ix_email_address"},
      {{{"individual.surname", "Ashford"}, {"individual.forenames", "James"}}, "ix_individual_surname"},
  };
  for (const Case& k : cases) {
    auto c = db_.Open();
    // EXPLAIN QUERY PLAN returns the steps without running the search, one per row, with the
    // readable text in the column detail.
    auto r = c->Execute("EXPLAIN QUERY PLAN " + Get(Search(k.columns), "SearchSQL").ToString());
    std::vector<std::string> plan;
    for (; !r->Eof(); r->MoveNext()) plan.push_back(r->Field("detail").ToString());
    r->Close();
    c->Close();
    // Stops the test here when there are no rows, since plan[0] is read next.
    ASSERT_FALSE(plan.empty());
    EXPECT_NE(plan[0].find(k.driving), std::string::npos) << plan[0];
    // rfind with position 0 matches only at the start, so this is a prefix test. A step that
    // begins with SCAN, or with anything else, fails it.
    for (const std::string& step : plan) EXPECT_EQ(step.rfind("SEARCH ", 0), 0u) << step;
  }
}

}  // namespace
}  // namespace quillon::merge_test
