// AmmendLocation through dispatch against the demo database: mandatory fields, new locations,
// unchanged re-posts, update in place or replacement as the settings decide, further owners,
// and the trapped error texts with their step.
#include <gtest/gtest.h>

#include <thread>

#include "contacts/location_fixture.hpp"

namespace quillon::testing {
namespace {

// The arguments of AmmendLocation, in order.
struct Posted {
  // Upper-cased before it is matched, so the tests mix "Individual", "individual" and "CONTACT" on
  // purpose.
  std::string entity = "INDIVIDUAL";
  // An entLocRef of 0 asks for a new location; another value names the stored link to compare with
  // and amend.
  int32_t sysRef = 0, entLocRef = 0;
  std::string display, differentiator, address1, address2, address3, town, county, postcode, country;
  int32_t countryRef = 0;
  std::string main;
  int32_t type = 0;
  // Entries of the form NAME,label joined by "|". Left empty, nothing is mandatory.
  std::string validator;
  bool checkOnly = false, invoice = false;
  // These act only when above 0: a further owner is linked, or the override beats both the site's
  // setting and the edit_link rule.
  int32_t linkInd = 0, linkOrg = 0, linkCont = 0, overrideAction = 0;
  std::string comments;

  // The order must match the parameters of AmmendLocation, since dispatch passes them by position;
  // the last entry is the connection string. The positions in Arg count from 0 in this same list.
  std::vector<Variant> Args() const {
    return {entity,    sysRef,  entLocRef, display, differentiator, address1,       address2, address3,
            town,      county,  postcode,  country, countryRef,     main,           type,     validator,
            checkOnly, invoice, linkInd,   linkOrg, linkCont,       overrideAction, comments, ""};
  }
};
enum Arg { kEntLocRef = 2, kDisplay = 3, kMain = 13, kInvoice = 17 };

// Fixture that posts the form through dispatch. Stored gives a post equal to the database, a test
// then alters single fields, and Run sends it and keeps what was written back.
class Amend : public LocationTest {
 protected:
  // What the form would post back unchanged for a stored link.
  Posted Stored(const std::string& entity, const std::string& table, const std::string& linkColumn,
                const std::string& ownerColumn, int32_t link) {
    // Nulls are turned into empty texts or 0 just as the amendment's own select does, so an
    // unaltered post counts no changes. The column order is fixed by the indexes r[0] to r[13]
    // below.
    auto r =
        Row("SELECT ll." + ownerColumn +
            ", isNull(l.display_name, ''), isNull(ll.differentiator, ''), isNull(l.address1, ''), "
            "isNull(l.address2, ''), isNull(l.address3, ''), isNull(l.town, ''), isNull(l.county, ''), "
            "isNull(l.postcode, ''), isNull(l.country, ''), isNull(l.country_ref, 0), isNull(ll.main_location, ''), "
            "isNull(ll.type, 0), isNull(ll.comments, '') FROM " +
            table + " ll JOIN location l ON l.location_ref = ll.location_ref WHERE ll." + linkColumn + " = " +
            std::to_string(link));
    Posted p;
    p.entity = entity;
    // at() checks the range, so an empty row stops here with an exception instead of being read
    // past its end by the plain indexes below.
    p.sysRef = std::stoi(r.at(0));
    p.entLocRef = link;
    p.display = r[1];
    p.differentiator = r[2];
    p.address1 = r[3];
    p.address2 = r[4];
    p.address3 = r[5];
    p.town = r[6];
    p.county = r[7];
    p.postcode = r[8];
    p.country = r[9];
    p.countryRef = std::stoi(r[10]);
    p.main = r[11];
    p.type = std::stoi(r[12]);
    p.comments = r[13];
    return p;
  }
  Posted SmithHome() { return Stored("Individual", "individual_loc", "ind_loc_ref", "individual_ref", 1); }
  Posted SmithWork() { return Stored("individual", "individual_loc", "ind_loc_ref", "individual_ref", 2); }

  // Sends a copy of the arguments, so p keeps what was posted and can be altered and sent again.
  // Values written back by the call are found in last_ only.
  int32_t Run(Posted& p) {
    auto args = p.Args();
    last_ = args;
    int32_t r = Call("AmmendLocation", last_).ToLong();
    return r;
  }
  // The arguments of the latest Run after the call, read by the positions in Arg. The next Run
  // overwrites them.
  std::vector<Variant> last_;
};

// Missing fields end the call with -1 before a connection is opened, so the snapshot taken first
// must still match at the end.
TEST_F(Amend, MandatoryFieldsAreReportedInListOrder) {
  Snapshot before = Snap();
  Posted p;
  p.sysRef = 1;
  p.validator = "ADD1,Address Line 1|TOWN,Town";
  EXPECT_EQ(Run(p), -1);
  EXPECT_EQ(Field("LastError"), "|Address Line 1 is a mandatory field.|Town is a mandatory field.");

  // The first list covers the parsing. "postcode" has no comma and serves as its own label, with
  // its case kept. "COMM,Comments, please" is cut at the first comma only, so the label keeps the
  // second. The unknown name FOO and the empty entries after it are never reported.
  struct Case {
    const char* validator;
    const char* expected;
  } cases[] = {
      {"postcode|CREF,Country list|COMM,Comments, please|FOO,Foo||",
       "|postcode is a mandatory field.|Country list is a mandatory field.|Comments, please is a mandatory field."},
      {"ADD2,Line 2|add3,Line 3|County,County|COUNTRY,Country|DIFFERENTIATOR,Flat",
       "|Line 2 is a mandatory field.|Line 3 is a mandatory field.|County is a mandatory field.|Country is a "
       "mandatory field.|Flat is a mandatory field."},
  };
  for (const Case& c : cases) {
    p.validator = c.validator;
    EXPECT_EQ(Run(p), -1) << c.validator;
    EXPECT_EQ(Field("LastError"), c.expected);
  }

  // The display name is only mandatory where the site lets members edit it.
  p.validator = "DISPLAYNAME,Name";
  p.checkOnly = true;
  // A call that succeeds must leave LastError alone, so a known text is planted to show it.
  SetField("LastError", "earlier");
  EXPECT_EQ(Run(p), 0);
  EXPECT_EQ(Field("LastError"), "earlier");
  SetConfig("globalDisplayAsReadOnly", "1");
  // With the setting at 1 the posted name is no longer cleared, and an empty one now counts as
  // missing. At 0 the same post passed.
  EXPECT_EQ(Run(p), -1);
  EXPECT_EQ(Field("LastError"), "|Name is a mandatory field.");
  p.display = "Home";
  EXPECT_EQ(Run(p), 0);

  // Filled fields with only a check write nothing.
  p.validator = "ADD1,Address Line 1|TOWN,Town";
  p.address1 = "1 Any Road";
  p.town = "Leeds";
  EXPECT_EQ(Run(p), 0);
  SetConfig("globalDisplayAsReadOnly", "0");
  EXPECT_EQ(Changed(before, Snap()), std::set<std::string>{});
}

TEST_F(Amend, NewLocationOfAnIndividualWithoutMainLocation) {
  // A fresh person has no main location yet, so the count made in step 4 is 0 and the empty main
  // flag becomes "Y".
  Exec("INSERT INTO individual (surname) VALUES ('Newcomer')");
  const int32_t person = MaxRef("individual", "individual_ref");
  Exec("INSERT INTO member (individual_ref) VALUES (" + std::to_string(person) + ")");
  Posted p;
  p.sysRef = person;
  p.display = "ignored: the site builds display names";
  p.address1 = "3 New Street";
  p.town = "Bath";
  // Only the reference is posted and the country text stays empty; the stored row below must still
  // carry the name "United Kingdom".
  p.countryRef = LookupRef("CTRY", "UK");
  p.type = LookupRef("LOCT", "HOME");
  p.validator = "ADD1,Address|TOWN,Town";
  // The insert member yields a location, not a link. As entLocRef was 0, the link is then looked
  // up from that location and returned.
  const int32_t link = Run(p);
  ASSERT_GT(link, 0);
  EXPECT_EQ(last_[kEntLocRef].ToLong(), link);
  // The insert member writes its quoted token back into the argument, while the column itself
  // holds a bare Y.
  EXPECT_EQ(last_[kMain].ToString(), "'Y'");
  // The posted name was cleared first, then the insert member wrote the built one back through the
  // same argument.
  EXPECT_EQ(last_[kDisplay].ToString(), "3 New Street, Bath");
  EXPECT_TRUE(last_[kInvoice].ToBool());
  const int32_t loc = Number("SELECT location_ref FROM individual_loc WHERE ind_loc_ref = " + std::to_string(link));
  EXPECT_EQ(
      Row("SELECT l.display_name, l.country, ll.main_location, ll.edit_link, ll.individual_ref FROM individual_loc "
          "ll JOIN location l ON l.location_ref = ll.location_ref WHERE ll.ind_loc_ref = " +
          std::to_string(link)),
      (std::vector<std::string>{"3 New Street, Bath", "United Kingdom", "Y", "1", std::to_string(person)}));
  // The link insert is the last statement recorded: the lookup of the new link that follows does
  // not replace it. The empty comments are stored as NULL, the empty differentiator as an empty
  // text.
  EXPECT_EQ(Field("LastSql"),
            "INSERT INTO individual_loc (individual_ref, differentiator, type, location_ref, "
            "valid_from, main_location, edit_link, comments) VALUES (" +
                std::to_string(person) + ", '', " + std::to_string(p.type) + ", " + std::to_string(loc) +
                ", getdate(), 'Y', 1, NULL)");
}

TEST_F(Amend, UnchangedRepostWritesNothing) {
  Snapshot before = Snap();
  Posted home = SmithHome();
  // 0 here means that nothing changed, not that the call failed; the link's own reference comes
  // back only after a change was stored.
  EXPECT_EQ(Run(home), 0);
  // The comparing select stays in LastSql because the call ends right after counting no changes.
  EXPECT_EQ(Field("LastSql"),
            "SELECT l.location_ref, isNull(ll.Differentiator, '') AS differentiator, isNull(l.display_name, '') AS "
            "display_name, isNull(ll.main_location, '') AS main_location, isNull(ll.type, '') AS type, "
            "isNull(l.address1, '') AS address1, isNull(l.address2, '') AS address2, isNull(l.address3, '') AS "
            "address3, isNull(l.town, '') AS town, isNull(l.county, '') AS county, isNull(l.postcode, '') AS postcode, "
            "isNull(l.country, '') AS country, isNull(l.country_ref, 0) AS country_ref, isNull(ll.comments, '') AS "
            "comments FROM individual_loc ll JOIN location l ON l.location_ref = ll.location_ref  WHERE "
            "ll.ind_loc_ref = 1");
  Posted office = Stored("Organisation", "organisation_loc", "org_loc_ref", "organisation_ref", 1);
  EXPECT_EQ(Run(office), 0);
  Posted contact = Stored("CONTACT", "contact_loc", "cont_loc_ref", "contact_ref", 1);
  EXPECT_EQ(Run(contact), 0);
  // Each owner kind has its own tail for the select: this one has a single space before WHERE, the
  // individual one above has two.
  EXPECT_NE(Field("LastSql").find(" AS comments FROM contact_loc ll JOIN location l ON l.location_ref = "
                                  "ll.location_ref WHERE ll.cont_loc_ref = 1"),
            std::string::npos);
  // A country name given in place of the stored one is no change when the reference names it.
  home.country = "";
  // The texts differ, but the description looked up for the posted reference equals the stored
  // country, so neither the text nor the reference counts as a change.
  EXPECT_EQ(Run(home), 0);
  EXPECT_EQ(Changed(before, Snap()), std::set<std::string>{});
}

TEST_F(Amend, SettingsChooseUpdateOrReplacement) {
  // Demo settings: home addresses are updated in place, work addresses replaced, and other
  // types replaced from three changes on.
  const int32_t delivery = LookupRef("LOCT", "DELIVERY");
  struct Case {
    const char* what;
    // 0 makes the loop create a delivery link of its own for the case.
    int32_t link;
    int changes;  // fields changed
    // 1 forces the update in place even though the setting for work addresses says replace.
    int32_t overrideAction;
    bool replaced;
  } cases[] = {
      {"home, setting 1", 1, 1, 0, false},          {"work, setting 2", 2, 1, 0, true},
      {"work, forced update", 2, 1, 1, false},      {"no setting, two changes", 0, 2, 0, false},
      {"no setting, three changes", 0, 3, 0, true},
  };
  // The cases share one database and their order matters: the second replaces the location of link
  // 2 and ends that link, and the third then amends the same, already ended link.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Posted p;
    if (c.link) {
      p = Stored("INDIVIDUAL", "individual_loc", "ind_loc_ref", "individual_ref", c.link);
    } else {
      // A delivery address of Mrs Jones, whose type has no setting of its own.
      Posted n;
      n.sysRef = 3;
      n.address1 = "Unit 5";
      n.town = "York";
      n.type = delivery;
      n.main = "N";
      // The result is not checked here; the new link is taken from the written-back argument on
      // the next line. Reading it again gives a post equal to the stored row, so only the edits
      // further down count as changes.
      Run(n);
      p = Stored("INDIVIDUAL", "individual_loc", "ind_loc_ref", "individual_ref", last_[kEntLocRef].ToLong());
    }
    const int32_t oldLocation =
        Number("SELECT location_ref FROM individual_loc WHERE ind_loc_ref = " + std::to_string(p.entLocRef));
    const int32_t lastLocation = MaxRef("location", "location_ref");
    // One edited field is one change: town alone gives 1, with county 2, with address3 3.
    p.town = "Wakefield";
    if (c.changes > 1) p.county = "Somewhere";
    if (c.changes > 2) p.address3 = "Industrial Estate";
    p.overrideAction = c.overrideAction;
    const int32_t link = p.entLocRef;
    // Remembered because link 2 may already be ended; an update in place must leave the end as it
    // was, whether open or set.
    const std::string linkEnd =
        Value("SELECT isNull(convert(varchar, valid_to, 106), 'open') FROM individual_loc WHERE ind_loc_ref = " +
              std::to_string(link));
    // Even after a replacement the old link is returned, as the link is looked up only when none
    // was passed in.
    EXPECT_EQ(Run(p), link) << "the result is the link amended";
    if (c.replaced) {
      EXPECT_EQ(MaxRef("location", "location_ref"), lastLocation + 1);
      EXPECT_EQ(Value("SELECT town FROM location WHERE location_ref = " + std::to_string(lastLocation + 1)),
                "Wakefield");
      // A replacement leaves the old row untouched, which matters to other owners who share that
      // location.
      EXPECT_NE(Value("SELECT town FROM location WHERE location_ref = " + std::to_string(oldLocation)), "Wakefield");
      EXPECT_EQ(Value("SELECT count(*) FROM individual_loc WHERE valid_to IS NOT NULL AND ind_loc_ref = " +
                      std::to_string(link)),
                "1");
      EXPECT_EQ(Value("SELECT count(*) FROM individual_loc WHERE valid_to IS NULL AND location_ref = " +
                      std::to_string(lastLocation + 1)),
                "1");
    } else {
      EXPECT_EQ(MaxRef("location", "location_ref"), lastLocation);
      EXPECT_EQ(Value("SELECT town FROM location WHERE location_ref = " + std::to_string(oldLocation)), "Wakefield");
      // rfind with position 0 tests for a prefix.
      EXPECT_EQ(Field("LastSql").rfind("UPDATE location SET ", 0), 0u);
      EXPECT_EQ(
          Value("SELECT isNull(convert(varchar, valid_to, 106), 'open') FROM individual_loc WHERE ind_loc_ref = " +
                std::to_string(link)),
          linkEnd);
    }
  }
}

// The setting would update a home address in place. The count of links with edit_link = 0 turns
// that into a replacement, so location 3 keeps its town.
TEST_F(Amend, LinkThatMayNotEditGetsANewLocation) {
  Exec("UPDATE individual_loc SET edit_link = 0 WHERE ind_loc_ref = 3");  // Dr O'Brien's home
  Posted p = Stored("individual", "individual_loc", "ind_loc_ref", "individual_ref", 3);
  const std::string town = p.town;
  p.town = "Salford";
  const int32_t last = MaxRef("location", "location_ref");
  EXPECT_EQ(Run(p), 3);
  EXPECT_EQ(Value("SELECT town FROM location WHERE location_ref = 3"), town);
  EXPECT_EQ(Value("SELECT town FROM location WHERE location_ref = " + std::to_string(last + 1)), "Salford");
}

TEST_F(Amend, ReplacementLinksFurtherOwners) {
  // Work addresses are set to be replaced, so a single changed town is enough to reach the linking
  // of further owners.
  Posted p = SmithWork();
  p.town = "Bradford";
  p.linkCont = 1;  // Mrs Jones as contact: her office link is main so far
  p.linkInd = 3;   // Mrs Jones herself: her home stays main
  p.linkOrg = 1;
  const int32_t last = MaxRef("location", "location_ref");
  EXPECT_EQ(Run(p), 2);
  const std::string loc = std::to_string(last + 1);
  // Further owners get edit_link 0, so a later amendment through such a link makes a new location
  // unless an override is given. Only the contact is linked as main.
  EXPECT_EQ(Rows("SELECT contact_ref, main_location, edit_link FROM contact_loc WHERE location_ref = " + loc),
            (std::vector<std::vector<std::string>>{{"1", "Y", "0"}}));
  // The contact's earlier main link loses its mark, which is stored as NULL and not as "N".
  EXPECT_EQ(Value("SELECT main_location FROM contact_loc WHERE cont_loc_ref = 1"), "NULL");
  EXPECT_EQ(Rows("SELECT individual_ref, main_location, edit_link FROM individual_loc WHERE individual_ref = 3 AND "
                 "location_ref = " +
                 loc),
            (std::vector<std::vector<std::string>>{{"3", "NULL", "0"}}));
  EXPECT_EQ(Rows("SELECT organisation_ref, main_location, edit_link FROM organisation_loc WHERE location_ref = " + loc),
            (std::vector<std::vector<std::string>>{{"1", "NULL", "0"}}));
  // An update in place links nobody.
  Posted home = SmithHome();
  home.town = "Otley";
  home.linkCont = 2;
  Run(home);
  EXPECT_EQ(Value("SELECT count(*) FROM contact_loc WHERE contact_ref = 2"), "0");
}

TEST_F(Amend, OrganisationNewLocationAlwaysBuildsItsDisplayName) {
  // At 1 the entered name is kept, so any difference between the two owner kinds comes from the
  // insert itself.
  SetConfig("globalDisplayAsReadOnly", "1");
  for (const char* entity : {"organisation", "individual"}) {
    Posted p;
    p.entity = entity;
    p.sysRef = 1;
    p.display = "Chosen name";
    p.address1 = "1 Dock Road";
    p.town = "Goole";
    ASSERT_GT(Run(p), 0);
    const std::string expected = p.entity == "organisation" ? "1 Dock Road, Goole" : "Chosen name";
    EXPECT_EQ(Value("SELECT display_name FROM location WHERE location_ref = " +
                    std::to_string(MaxRef("location", "location_ref"))),
              expected)
        << entity;
    // For the organisation the built name goes into a local text that is dropped, so the form
    // still shows the entered name although another one was stored.
    EXPECT_EQ(last_[kDisplay].ToString(), "Chosen name");
  }
}

TEST_F(Amend, FailuresWithTheirStep) {
  Posted p;
  p.sysRef = 1;
  p.entLocRef = 999;
  p.town = "Nowhere";
  // With the switch on, the trap records the error in LastError and the call answers 0; with it
  // off, the error reaches the caller, as the end of this test shows.
  ThreadContext::Current().SysDebug = true;
  EXPECT_EQ(Run(p), 0);
  EXPECT_EQ(Field("LastError"),
            "Description: There is no individual location link 999.<br>Source: quillon.address<br>Step: 6");
  // The failure is the same missing link, but this owner kind does not count steps past "3", so
  // the text stays at 3 instead of 6.
  p.entity = "Organisation";
  EXPECT_EQ(Run(p), 0);
  EXPECT_EQ(Field("LastError"),
            "Description: There is no organisation location link 999.<br>Source: quillon.address<br>Step: 3");

  ThreadContext::Current().SysDebug = false;
  SetField("LastError", "");
  EXPECT_THROW(Run(p), Error);
  EXPECT_EQ(Field("LastError"), "");

  // An owner kind that is not known stores nothing and answers the link passed in.
  Snapshot before = Snap();
  p.entity = "PERSON";
  p.entLocRef = 77;
  // Link 77 is handed back without being looked up.
  EXPECT_EQ(Run(p), 77);
  EXPECT_EQ(Changed(before, Snap()), std::set<std::string>{});
}

TEST_F(Amend, FailedLocationInsertKeepsTheCurrentLink) {
  FailOn("INSERT", "location");
  Snapshot before = Snap();
  Posted fresh;
  fresh.sysRef = 1;
  fresh.address1 = "1 Lost Lane";
  // No location was stored, so the call ends with 0 before any link is looked up or further owner
  // linked.
  EXPECT_EQ(Run(fresh), 0);
  Posted work = SmithWork();
  work.town = "Ripon";
  // The old link is ended only after the new location is stored, so the failed insert leaves link
  // 2 in force.
  EXPECT_EQ(Run(work), 0);
  EXPECT_EQ(Changed(before, Snap()), std::set<std::string>{});
}

}  // namespace
}  // namespace quillon::testing

namespace quillon::testing {
namespace {

// Each thread has its own context: its connection string and debug switch reach only its own
// calls, while the threads amend locations at the same time.
TEST(AmendThreads, ThreadsKeepTheirOwnContext) {
  constexpr int kThreads = 4;
  // Sized before the threads start and never grown, and each thread writes only its own element,
  // so no lock is needed.
  std::vector<std::string> errors(kThreads), towns(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it; the two vectors are shared by
    // reference and outlive the threads, which are joined below.
    threads.emplace_back([t, &errors, &towns] {
      try {
        SeededDatabase db;
        ThreadContext::Current().SysDebug = t % 2 == 1;
        auto a = CreateObject("quillon.address");
        const std::string town = "Town " + std::to_string(t);
        // The town differs on each turn, from "/0" to "/4", so each call finds a change and
        // answers link 1. A repeated town would answer 0 and be reported as an error.
        for (int i = 0; i < 5; ++i) {
          std::vector<Variant> args{"INDIVIDUAL",
                                    1,
                                    1,
                                    "",
                                    "",
                                    "High Street",
                                    "",
                                    "",
                                    town + "/" + std::to_string(i),
                                    "West Yorkshire",
                                    "LS1 1AA",
                                    "United Kingdom",
                                    1,
                                    "Y",
                                    12,
                                    "",
                                    false,
                                    false,
                                    0,
                                    0,
                                    0,
                                    0,
                                    "",
                                    ""};
          if (a->Invoke("AmmendLocation", CallKind::Method, args).ToLong() != 1) errors[t] = "unexpected result";
        }
        auto c = db.Open();
        auto r = c->Execute("SELECT town FROM location WHERE location_ref = 1");
        towns[t] = r->Field(0).ToString();
        ThreadContext::Current().SysDebug = false;
      } catch (const std::exception& e) {
        // An exception leaving a thread's function would end the whole program, so its text is
        // kept for the checks after the join.
        errors[t] = e.what();
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(errors[t], "") << "thread " << t;
    // The last turn has i = 4, so thread 2 must read back "Town 2/4"; another thread's number
    // would show that the contexts were mixed.
    EXPECT_EQ(towns[t], "Town " + std::to_string(t) + "/4");
  }
}

}  // namespace
}  // namespace quillon::testing
