// Location insert, link, update, edit right and end of links, through dispatch against the
// demo database: the statements recorded in LastSql, the rows stored, the write-backs into
// by-reference arguments and the error texts.
#include <gtest/gtest.h>

#include "contacts/location_fixture.hpp"

namespace quillon::testing {
namespace {

// The members and tables of one owner kind, as a page sees them.
struct Kind {
  // Tests compare this with std::string("individual") to pick the kind whose insert traps errors.
  // The std::string is needed because comparing two const char pointers would compare addresses,
  // not text.
  const char* name;
  const char* insert;
  const char* link;
  const char* update;
  // Table, owner and linkRef are pasted into the SQL the tests build, without quoting, so they
  // must be the exact table and column names.
  const char* table;
  const char* owner;
  const char* linkRef;
  // True when the insert, link and update members of the kind take IsInvoiceAddress. The argument
  // builders add it only then, so the arguments behind it sit one place earlier for a kind without
  // it.
  bool invoice;
  // LastSql up to the opening bracket of VALUES, compared character for character, down to the
  // space after the first comma that some kinds lack. The two statements order their columns
  // differently: the insert names the differentiator second, the link puts it after main_location.
  const char* insertPrefix;
  const char* linkPrefix;
};

// Some tests pick a kind by index, 0 for individual, 1 for organisation and 2 for contact, so the
// order of the entries must stay.
const Kind kKinds[] = {
    {"individual", "InsertIndividualAddress", "CreateIndividualLinkAddress", "UpdateIndividualAddress",
     "individual_loc", "individual_ref", "ind_loc_ref", true,
     "INSERT INTO individual_loc (individual_ref, differentiator, type, location_ref, valid_from, main_location, "
     "edit_link, comments) VALUES (",
     "INSERT INTO individual_loc (individual_ref, type, location_ref, valid_from, main_location, differentiator, "
     "edit_link) VALUES ("},
    {"organisation", "InsertOrganisationAddress", "CreateOrganisationLinkAddress", "UpdateOrganisationAddress",
     "organisation_loc", "organisation_ref", "org_loc_ref", true,
     "INSERT INTO organisation_loc (organisation_ref,differentiator, type, location_ref, valid_from, main_location, "
     "edit_link, comments) VALUES (",
     "INSERT INTO organisation_loc (organisation_ref, type, location_ref, valid_from, main_location, differentiator, "
     "edit_link) VALUES ("},
    {"contact", "InsertContactAddress", "CreateContactLinkAddress", "UpdateContactAddress", "contact_loc",
     "contact_ref", "cont_loc_ref", false,
     "INSERT INTO contact_loc (contact_ref,differentiator, type, location_ref, valid_from, main_location, edit_link, "
     "comments) VALUES (",
     "INSERT INTO contact_loc (contact_ref, type, location_ref, valid_from, main_location, differentiator, "
     "edit_link) VALUES ("},
};

// Arguments of the insert members, in order; the contact kind has no IsInvoiceAddress.
struct Entered {
  // Fields left empty or zero test the defaults: an empty display makes the member build one from
  // address1, town and county. A zero countryRef, region1 or region2 is written to the location
  // row as null, while a zero type goes into an inserted link row as 0.
  std::string display, differentiator, address1, address2, address3, town, county, postcode, country;
  int32_t countryRef = 0, type = 0, region1 = 0;
  // Kept at 16 bits, as editLink is kept at 8, so that the Variants made from them carry those
  // integer types into the call.
  int16_t region2 = 0;
  std::string main;
  uint8_t editLink = 0;
  bool invoice = false;
  std::string comments;
};

// The result must be kept in a variable by the caller, because the members write back into it.
// With an invoice flag at position 16 the comments land at 17; for the contact kind they land at
// 16, so kInvoice must not be used there.
std::vector<Variant> InsertArgs(const Kind& k, int32_t owner, const Entered& e) {
  std::vector<Variant> a{owner,     e.display, e.differentiator, e.address1, e.address2,   e.address3,
                         e.town,    e.county,  e.postcode,       e.country,  e.countryRef, e.type,
                         e.region1, e.region2, e.main,           e.editLink};
  if (k.invoice) a.emplace_back(e.invoice);
  a.emplace_back(e.comments);
  a.emplace_back("");
  return a;
}

// Positions of the written-back arguments of the insert members.
enum InsertArg { kDisplay = 1, kCountry = 9, kMain = 14, kEditLink = 15, kInvoice = 16 };

// Tests on one owner need a starting state they know. NewIndividual gives an owner whose first
// address takes the special path of first locations; owner 1 of each kind already has a main one.
class LocationMembers : public LocationTest {
 protected:
  // A new individual with a member row and no location yet.
  int32_t NewIndividual() {
    Exec("INSERT INTO individual (title, surname) VALUES ('Ms', 'Newcomer')");
    // The highest reference names the row just added only as long as nothing else inserts into the
    // table between the two statements.
    int32_t ref = MaxRef("individual", "individual_ref");
    // The member row has no invoice location, which is what makes the first address of this person
    // become the invoice address without being asked for.
    Exec("INSERT INTO member (individual_ref, account_name) VALUES (" + std::to_string(ref) + ", 'Ms Newcomer')");
    return ref;
  }
  // Counts rows flagged 'Y' only; a link that is not main may hold NULL or 'N', and neither
  // counts. One is the normal result for an owner with a main location.
  int MainCount(const Kind& k, int32_t owner) {
    return Number(std::string("SELECT count(*) FROM ") + k.table + " WHERE main_location = 'Y' AND " + k.owner + " = " +
                  std::to_string(owner));
  }
};

// Several inputs are chosen to differ from what must be stored, so that a value passed straight
// through would fail: blanks around texts, a lower-case postcode, a country text that contradicts
// its reference, and main and edit link values that get replaced.
TEST_F(LocationMembers, InsertStoresTheLocationAndWritesBack) {
  const int32_t uk = LookupRef("CTRY", "UK"), home = LookupRef("LOCT", "HOME");
  const int32_t person = NewIndividual();
  Entered e;
  e.differentiator = " Flat 2 ";
  e.address1 = " 1 Test Road ";
  e.town = "Leeds";
  e.county = "west yorkshire";
  e.postcode = " ls1 2ab ";
  e.country = "Elsewhere";
  e.countryRef = uk;
  e.type = home;
  // Region1 stays 0 while region2 is set, so the row check below sees both outcomes: NULL for the
  // zero and 7 for the value.
  e.region2 = 7;
  e.main = "N";
  e.editLink = 5;
  e.comments = " ground floor ";
  auto args = InsertArgs(kKinds[0], person, e);
  const int32_t loc = Call("InsertIndividualAddress", args).ToLong();
  ASSERT_GT(loc, 0);
  // The member answers the location reference, not the link's, so the new link has to be found as
  // the highest reference in its table.
  const int32_t link = MaxRef("individual_loc", "ind_loc_ref");

  // LastSql holds the link insert although the member row is updated after it. The differentiator
  // is trimmed, but the comments keep their blanks.
  EXPECT_EQ(Field("LastSql"),
            "INSERT INTO individual_loc (individual_ref, differentiator, type, location_ref, "
            "valid_from, main_location, edit_link, comments) VALUES (" +
                std::to_string(person) + ", 'Flat 2', " + std::to_string(home) + ", " + std::to_string(loc) +
                ", getdate(), 'Y', 1, ' ground floor ')");
  // The first location is main whatever Main said, the edit link is 1, the display name is
  // built, the country comes from its reference, and the member has its invoice location.
  EXPECT_EQ(args[kDisplay].ToString(), "1 Test Road, Leeds, WEST YORKSHIRE");
  EXPECT_EQ(args[kCountry].ToString(), "United Kingdom");
  // The written-back text is the SQL literal, quotes included, whereas the stored column holds a
  // plain Y.
  EXPECT_EQ(args[kMain].ToString(), "'Y'");
  EXPECT_EQ(args[kEditLink].ToLong(), 1);
  // The flag went in as false and comes back true, because the member row had no invoice location
  // and this address was taken for it.
  EXPECT_TRUE(args[kInvoice].ToBool());

  // The county is put in capitals only inside the display name; its own column keeps the text as
  // typed. The postcode is both trimmed and put in capitals.
  EXPECT_EQ(Row("SELECT display_name, address1, address2, address3, town, county, postcode, country, country_ref, "
                "region1, region2 FROM location WHERE location_ref = " +
                std::to_string(loc)),
            (std::vector<std::string>{"1 Test Road, Leeds, WEST YORKSHIRE", "1 Test Road", "NULL", "NULL", "Leeds",
                                      "west yorkshire", "LS1 2AB", "United Kingdom", std::to_string(uk), "NULL", "7"}));
  // The date is the moment of the insert, so the query reduces it to present or absent, which
  // gives a fixed text to compare.
  EXPECT_EQ(
      Row("SELECT individual_ref, location_ref, main_location, edit_link, differentiator, comments, "
          "CASE WHEN valid_from IS NULL THEN 'no date' ELSE 'dated' END FROM individual_loc WHERE ind_loc_ref = " +
          std::to_string(link)),
      (std::vector<std::string>{std::to_string(person), std::to_string(loc), "Y", "1", "Flat 2", " ground floor ",
                                "dated"}));
  EXPECT_EQ(
      Row("SELECT invoice_location, receipt_location FROM member WHERE individual_ref = " + std::to_string(person)),
      (std::vector<std::string>{std::to_string(loc), std::to_string(loc)}));
}

TEST_F(LocationMembers, CountryReferenceWithoutDescriptionStoresNoCountry) {
  Exec(
      "INSERT INTO lookup (lookup_type_ref, lookup_code) SELECT lookup_type_ref, 'XX' FROM lookup_type WHERE "
      "lookup_type_code = 'CTRY'");
  // Two ways to find no country name: the row just inserted, which has no description, and a
  // reference expected to match no row at all.
  for (const int32_t countryRef : {MaxRef("lookup", "lookup_ref"), 99999}) {
    Entered e;
    e.address1 = "1 Border Road";
    e.country = "Atlantis";
    e.countryRef = countryRef;
    auto args = InsertArgs(kKinds[0], 1, e);
    const int32_t loc = Call("InsertIndividualAddress", args).ToLong();
    ASSERT_GT(loc, 0);
    // A reference other than zero overrides the caller's text even when it yields no name, so
    // "Atlantis" is dropped: empty in the argument, NULL in the row.
    EXPECT_EQ(args[kCountry].ToString(), "");
    EXPECT_EQ(Value("SELECT country FROM location WHERE location_ref = " + std::to_string(loc)), "NULL");
  }
}

TEST_F(LocationMembers, InsertKeepsOneMainLocationForEveryKind) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    const int32_t owner = 1;  // each kind's first demo owner already has a main location
    // Remembered so that the loop can check that this same link stays main, not merely that some
    // link does.
    const int32_t oldMain = Number(std::string("SELECT ") + k.linkRef + " FROM " + k.table +
                                   " WHERE main_location = 'Y' AND " + k.owner + " = 1");
    Entered e;
    e.address1 = "2 Side Street";
    e.town = "Hull";
    e.editLink = 0;
    // Both an empty text and "N" leave the existing main link alone and come back as Null, which
    // is the SQL word and not a quoted text.
    for (const char* main : {"", "N"}) {
      e.main = main;
      auto args = InsertArgs(k, owner, e);
      const int32_t loc = Call(k.insert, args).ToLong();
      ASSERT_GT(loc, 0);
      EXPECT_EQ(args[kMain].ToString(), "Null");
      // Empty texts are not treated alike here: an empty differentiator is written as '' but empty
      // comments as NULL.
      EXPECT_EQ(Field("LastSql"),
                std::string(k.insertPrefix) + "1, '', 0, " + std::to_string(loc) + ", getdate(), Null, 0, NULL)");
      EXPECT_EQ(MainCount(k, owner), 1);
      EXPECT_EQ(Value(std::string("SELECT main_location FROM ") + k.table + " WHERE " + k.linkRef + " = " +
                      std::to_string(oldMain)),
                "Y");
    }
    // Asking for main moves the flag: the owner still has exactly one main link, and it now points
    // to the new location.
    e.main = "Y";
    auto args = InsertArgs(k, owner, e);
    const int32_t loc = Call(k.insert, args).ToLong();
    EXPECT_EQ(args[kMain].ToString(), "'Y'");
    EXPECT_EQ(MainCount(k, owner), 1);
    EXPECT_EQ(Value(std::string("SELECT location_ref FROM ") + k.table + " WHERE main_location = 'Y' AND " + k.owner +
                    " = 1"),
              std::to_string(loc));
  }
}

TEST_F(LocationMembers, InvoiceLocationOfMembers) {
  // A member with an invoice location keeps it unless the caller asks; asked, the insert sets
  // invoice and receipt location, the link member the invoice location only.
  const int32_t smithInvoice = Number("SELECT invoice_location FROM member WHERE individual_ref = 1");
  Entered e;
  e.address1 = "9 Elm Row";
  auto args = InsertArgs(kKinds[0], 1, e);
  // The flag is not set and the member already has an invoice location, so the call leaves that
  // location in place and writes false back.
  int32_t loc = Call("InsertIndividualAddress", args).ToLong();
  EXPECT_FALSE(args[kInvoice].ToBool());
  EXPECT_EQ(Number("SELECT invoice_location FROM member WHERE individual_ref = 1"), smithInvoice);

  // The request is explicit from here on, so the organisation's existing member row is overwritten
  // in both columns.
  e.invoice = true;
  args = InsertArgs(kKinds[1], 1, e);
  loc = Call("InsertOrganisationAddress", args).ToLong();
  EXPECT_EQ(Row("SELECT invoice_location, receipt_location FROM member WHERE organisation_ref = 1"),
            (std::vector<std::string>{std::to_string(loc), std::to_string(loc)}));

  const int32_t person = NewIndividual();
  // Links the new person to the location just stored for the organisation, so two owners share one
  // location. Main is empty and the invoice flag false, yet both come back set, because this is
  // the person's first location and the member row has no invoice location.
  std::vector<Variant> link{person, loc, 0, "", uint8_t{5}, false, " Rear ", ""};
  const int32_t linkRef = Call("CreateIndividualLinkAddress", link).ToLong();
  ASSERT_GT(linkRef, 0);
  EXPECT_TRUE(link[5].ToBool());
  EXPECT_EQ(link[3].ToString(), "'Y'");
  EXPECT_EQ(
      Row("SELECT invoice_location, receipt_location FROM member WHERE individual_ref = " + std::to_string(person)),
      (std::vector<std::string>{std::to_string(loc), "NULL"}));
  // The link member keeps the edit link and the differentiator as given.
  EXPECT_EQ(Field("LastSql"), std::string(kKinds[0].linkPrefix) + std::to_string(person) + ", 0, " +
                                  std::to_string(loc) + ", getdate(), 'Y', ' Rear ', 5)");
  EXPECT_EQ(Row("SELECT edit_link, differentiator, main_location FROM individual_loc WHERE ind_loc_ref = " +
                std::to_string(linkRef)),
            (std::vector<std::string>{"5", " Rear ", "Y"}));
}

TEST_F(LocationMembers, LinkMembersOfEveryKind) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    // The arguments give the location (4) before the type (13), but the statement writes the type
    // first, hence "1, 13, 4" in the expected text. Distinct numbers would show a swap.
    std::vector<Variant> a{1, 4, 13, "N", uint8_t{0}};
    if (k.invoice) a.emplace_back(false);
    a.emplace_back("Shared");
    a.emplace_back("");
    const int32_t linkRef = Call(k.link, a).ToLong();
    ASSERT_GT(linkRef, 0);
    EXPECT_EQ(a[3].ToString(), "Null");
    EXPECT_EQ(Field("LastSql"), std::string(k.linkPrefix) + "1, 13, 4, getdate(), Null, 'Shared', 0)");
    EXPECT_EQ(MainCount(k, 1), 1);
  }
  // A reference below 1 names no location: nothing is linked.
  Snapshot before = Snap();
  // Main and the invoice flag are both asked for, so a call that got past the reference check
  // would show up in the snapshot.
  std::vector<Variant> none{1, 0, 13, "Y", uint8_t{1}, true, "", ""};
  EXPECT_EQ(Call("CreateIndividualLinkAddress", none).ToLong(), 0);
  EXPECT_EQ(Changed(before, Snap()), std::set<std::string>{});
  EXPECT_EQ(Field("LastError"), "CreateIndividualLinkAddress: LocationRef 0 names no location; nothing was linked.");
  // A refused link insert answers 0 with the database's reason.
  FailOn("INSERT", "organisation_loc");
  std::vector<Variant> refused{1, 4, 13, "N", uint8_t{0}, false, "", ""};
  EXPECT_EQ(Call("CreateOrganisationLinkAddress", refused).ToLong(), 0);
  const std::string error = Field("LastError");
  // The member's own prefix is checked at the start and the trigger's message anywhere after it,
  // so the test does not depend on what the database puts around its message.
  EXPECT_EQ(error.rfind("CreateOrganisationLinkAddress: the link was not stored: ", 0), 0u) << error;
  EXPECT_NE(error.find("refused by test trigger"), std::string::npos) << error;
}

TEST_F(LocationMembers, FailedLocationInsertStoresNothingElse) {
  // The trigger stays in force for the whole loop, so each kind is refused at the same statement,
  // both with and without SysDebug.
  FailOn("INSERT", "location");
  for (bool debug : {false, true}) {
    ThreadContext::Current().SysDebug = debug;
    for (const Kind& k : kKinds) {
      SCOPED_TRACE(k.name);
      const int32_t person = NewIndividual();
      const int32_t owner = k.name == std::string("individual") ? person : 1;
      // Taken after NewIndividual, so the rows that helper adds are not mistaken for changes made
      // by the member.
      Snapshot before = Snap();
      Entered e;
      e.address1 = "5 Nowhere Lane";
      // Main and the invoice flag are set so that clearing the old main link or updating the
      // member row, if either ran despite the refusal, would be seen as a change.
      e.main = "Y";
      e.invoice = true;
      auto args = InsertArgs(k, owner, e);
      EXPECT_EQ(Call(k.insert, args).ToLong(), 0);
      EXPECT_EQ(Changed(before, Snap()), std::set<std::string>{});
      EXPECT_EQ(Field("LastSql"),
                "INSERT INTO LOCATION (display_name, address1, address2, address3, town, county, postcode, country, "
                "country_ref, region1, region2) VALUES ('5 Nowhere Lane', '5 Nowhere Lane', null, null, null, null, "
                "null, null, null, null, null)");
      // The reason is the database's; the trapping member writes it in its own format.
      const std::string error = Field("LastError");
      // Only the individual insert with SysDebug on reports in the "Description:" format. With it
      // off, or for the other kinds, the text begins with the member's name. The result is 0
      // either way.
      const std::string head = debug && k.name == std::string("individual")
                                   ? "Description: The location was not stored: "
                                   : std::string(k.insert) + ": the location was not stored: ";
      EXPECT_EQ(error.rfind(head, 0), 0u) << error;
      EXPECT_NE(error.find("refused by test trigger"), std::string::npos) << error;
      if (head.rfind("Description", 0) == 0) {
        EXPECT_NE(error.find("<br>Source: quillon.db.sqlite<br>Step: 2 of 6"), std::string::npos) << error;
      }
    }
  }
}

TEST_F(LocationMembers, IndividualInsertReportsItsStageWhenTrapping) {
  const int32_t person = NewIndividual();
  Entered e;
  e.address1 = "8 Stage Street";
  // Stage 4: the link insert fails; the location stays stored and the result is 0.
  FailOn("INSERT", "individual_loc");
  auto args = InsertArgs(kKinds[0], person, e);
  // Baseline for the count at the end of this stage: the two calls below each store a location
  // before their link is refused, so the highest reference rises by 2.
  const int32_t locationsBefore = MaxRef("location", "location_ref");
  // With SysDebug off the error reaches the caller as an exception and LastError stays empty; with
  // it on, the same failure becomes a result of 0 and a text in LastError.
  ThreadContext::Current().SysDebug = false;
  EXPECT_THROW(Call("InsertIndividualAddress", args), Error);
  EXPECT_EQ(Field("LastError"), "");
  ThreadContext::Current().SysDebug = true;
  EXPECT_EQ(Call("InsertIndividualAddress", args).ToLong(), 0);
  const std::string error = Field("LastError");
  EXPECT_EQ(error.rfind("Description: ", 0), 0u) << error;
  EXPECT_NE(error.find("refused by test trigger"), std::string::npos) << error;
  EXPECT_NE(error.find("<br>Source: quillon.db.sqlite<br>Step: 4 of 6"), std::string::npos) << error;
  EXPECT_EQ(MaxRef("location", "location_ref"), locationsBefore + 2);

  // Stage 5: the member update fails after the link was stored; the result is the location.
  Raw("DROP TRIGGER fail_individual_loc_INSERT");
  // The link trigger must be dropped before this one matters, or the call would still stop at
  // stage 4 and never reach the member update.
  FailOn("UPDATE", "member");
  e.invoice = true;
  args = InsertArgs(kKinds[0], person, e);
  const int32_t loc = Call("InsertIndividualAddress", args).ToLong();
  // An error text does not mean a result of 0: once the link is stored, the new location's
  // reference is still answered, so a caller has to look at LastError as well.
  EXPECT_EQ(loc, MaxRef("location", "location_ref"));
  EXPECT_NE(Field("LastError").find("<br>Step: 5 of 6"), std::string::npos) << Field("LastError");

  // The other kinds trap nothing.
  args = InsertArgs(kKinds[1], 1, e);
  // SysDebug is still on and the same member trigger fires, yet the organisation insert raises the
  // error instead of reporting it.
  EXPECT_THROW(Call("InsertOrganisationAddress", args), Error);
}

TEST_F(LocationMembers, InsertRefusesADisplayNameItCannotStore) {
  // No address part gives no display name; three long parts give one longer than its column
  // (which SQL Server would refuse after the main-location reset).
  const std::string longPart(100, 'x');
  // The length in the second text comes from three parts of 100 characters joined by two
  // separators of two characters: 300 + 4 = 304, against a limit of 255.
  struct Case {
    std::string address1, town, county, description;
  } cases[] = {
      {"", "", "", "Invalid procedure call or argument"},
      {longPart, longPart, longPart,
       "InsertContactAddress: Display is 304 characters long; its column holds at most 255"},
  };
  for (const Case& c : cases) {
    Snapshot before = Snap();
    Entered e;
    e.address1 = c.address1;
    e.town = c.town;
    e.county = c.county;
    // A postcode is given to show that it does not help: a display name is built from address1,
    // town and county alone.
    e.postcode = "LS1 1AA";
    e.main = "Y";
    auto args = InsertArgs(kKinds[2], 1, e);
    try {
      Call("InsertContactAddress", args);
      // Reached only when the call returns normally; without it a missing exception would pass
      // unnoticed.
      ADD_FAILURE() << "expected error 5";
    } catch (const Error& err) {
      EXPECT_EQ(err.number(), 5);
      EXPECT_EQ(err.description(), c.description);
    }
    // Main was asked for, so this also proves that the owner's old main link kept its flag.
    EXPECT_EQ(Changed(before, Snap()), std::set<std::string>{});
  }
}

// Arguments of UpdateIndividualAddress / UpdateOrganisationAddress, or of UpdateContactAddress
// (no location reference, no IsInvoiceAddress).
std::vector<Variant> UpdateArgs(const Kind& k, int32_t location, int32_t link, const Entered& e,
                                const std::string& validFrom = "", const std::string& validTo = "") {
  std::vector<Variant> a;
  // With the location in front, display is at position 2, country at 10 and main at 15, the
  // positions the tests read. For the contact kind each is one lower.
  if (k.invoice) a.emplace_back(location);
  // The order of this list is the order of the arguments. The edit link of Entered is left out,
  // since the update members take none.
  for (Variant v : {Variant(link), Variant(e.display), Variant(e.differentiator), Variant(e.address1),
                    Variant(e.address2), Variant(e.address3), Variant(e.town), Variant(e.county), Variant(e.postcode),
                    Variant(e.country), Variant(e.countryRef), Variant(e.type), Variant(e.region1), Variant(e.region2),
                    Variant(e.main), Variant(validFrom), Variant(validTo)})
    a.push_back(v);
  if (k.invoice) a.emplace_back(e.invoice);
  a.emplace_back(e.comments);
  a.emplace_back("");
  return a;
}

// With SysDebug on, DisplayAddressName traps and answers the empty text. No location is built
// from that: the individual member stops at stage 1 with the reason in its own format, the
// other kinds, which trap nothing, raise it.
TEST_F(LocationMembers, FailedDisplayNameStepStoresNothing) {
  const std::string description =
      "No display name could be built: Display is empty and Address1, Town and County are blank "
      "(DisplayAddressName:- 5: Invalid procedure call or argument)";
  ThreadContext::Current().SysDebug = true;
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    // The new person is created before the snapshot, so its rows do not count as a change.
    const int32_t owner = k.name == std::string("individual") ? NewIndividual() : 1;
    Snapshot before = Snap();
    Entered e;
    e.postcode = "LS1 1AA";
    e.main = "Y";
    auto args = InsertArgs(k, owner, e);
    // The same failure has two forms: the individual insert answers 0 and names stage 1 of 6,
    // while the other kinds throw error 5 with the same description.
    if (k.name == std::string("individual")) {
      EXPECT_EQ(Call(k.insert, args).ToLong(), 0);
      EXPECT_EQ(Field("LastError"),
                "Description: " + description + "<br>Source: quillon.address.DisplayAddressName<br>Step: 1 of 6");
    } else {
      try {
        Call(k.insert, args);
        ADD_FAILURE() << "expected error 5";
      } catch (const Error& err) {
        EXPECT_EQ(err.number(), 5);
        EXPECT_EQ(err.description(), description);
      }
    }
    EXPECT_EQ(Changed(before, Snap()), std::set<std::string>{});
  }
  // The update members share the step: the contact update, which traps, changes nothing.
  Snapshot before = Snap();
  Entered e;
  e.postcode = "LS1 1AA";
  // The location passed here is ignored, because UpdateArgs leaves it out for the contact kind;
  // link 1 alone says what to update.
  auto args = UpdateArgs(kKinds[2], 0, 1, e);
  EXPECT_EQ(Call("UpdateContactAddress", args).ToLong(), 0);
  // The contact update reports the error number, a colon and the description, without the source
  // and step that the individual insert adds.
  EXPECT_EQ(Field("LastError"), "5: " + description);
  EXPECT_EQ(Changed(before, Snap()), std::set<std::string>{});
}

TEST_F(LocationMembers, UpdateWritesTheWholeBatch) {
  const int32_t uk = LookupRef("CTRY", "UK"), work = LookupRef("LOCT", "WORK");
  // Smith's work address (location 2, link 2, not main) becomes main and the invoice address.
  Entered e;
  e.address1 = " Canal Wharf ";
  e.town = "Leeds";
  e.county = "West Yorkshire";
  e.postcode = "ls11 5ps";
  e.countryRef = uk;
  e.type = work;
  e.region1 = 3;
  e.main = "Y";
  e.invoice = true;
  e.comments = " side door ";
  // GETDATE() is recognised in capitals and written as a call, GetDate(), whereas the other date
  // goes into the statement as a quoted text.
  auto args = UpdateArgs(kKinds[0], 2, 2, e, "GETDATE()", "20300101");
  EXPECT_EQ(Call("UpdateIndividualAddress", args).ToLong(), 2);
  // Three statements are joined by line ends, and their order matters: clearing the owner's main
  // flags after setting the new one would leave no main link. Unlike in the insert, the comments
  // are trimmed.
  EXPECT_EQ(Field("LastSql"),
            "UPDATE location SET display_name = 'Canal Wharf, Leeds, WEST YORKSHIRE', address1 = 'Canal Wharf', "
            "address2 = null, address3 = null, town = 'Leeds', county = 'West Yorkshire', postcode = 'LS11 5PS', "
            "country = 'United Kingdom', country_ref = " +
                std::to_string(uk) +
                ", region1 = 3, region2 = null WHERE location_ref = 2\r\n"
                "UPDATE individual_loc SET main_location = NULL WHERE individual_ref = 1\r\n"
                "UPDATE individual_loc SET type = " +
                std::to_string(work) +
                ", differentiator = null, main_location = 'Y', valid_from = GetDate(), valid_to = '20300101', "
                "comments = 'side door' WHERE ind_loc_ref = 2");
  EXPECT_EQ(args[2].ToString(), "Canal Wharf, Leeds, WEST YORKSHIRE");
  EXPECT_EQ(args[10].ToString(), "United Kingdom");
  EXPECT_EQ(args[15].ToString(), "'Y'");
  // The stored second address line is cleared; the invoice location moves, the receipt stays.
  EXPECT_EQ(Value("SELECT address2 FROM location WHERE location_ref = 2"), "NULL");
  EXPECT_EQ(Rows("SELECT ind_loc_ref FROM individual_loc WHERE main_location = 'Y' AND individual_ref = 1"),
            (std::vector<std::vector<std::string>>{{"2"}}));
  // Smith's invoice location becomes 2 while the receipt location stays 1; an insert with the same
  // flag would set both.
  EXPECT_EQ(Row("SELECT invoice_location, receipt_location FROM member WHERE individual_ref = 1"),
            (std::vector<std::string>{"2", "1"}));
  EXPECT_EQ(Value("SELECT convert(varchar, valid_to, 106) FROM individual_loc WHERE ind_loc_ref = 2"), "01 Jan 2030");
}

TEST_F(LocationMembers, UpdateMainFlagAndLinkScope) {
  Entered e;
  e.address1 = "12 High Street";
  e.town = "Leeds";
  // Main empty: Smith's home link loses its flag and no other link gains it.
  auto args = UpdateArgs(kKinds[0], 1, 1, e);
  Call("UpdateIndividualAddress", args);
  EXPECT_EQ(args[15].ToString(), "Null");
  // An update, unlike an insert, can leave an owner without a main location.
  EXPECT_EQ(MainCount(kKinds[0], 1), 0);

  // The organisation stores "N" for a link that is not main.
  e.main = "N";
  args = UpdateArgs(kKinds[1], 6, 1, e);
  Call("UpdateOrganisationAddress", args);
  EXPECT_EQ(args[15].ToString(), "'N'");
  EXPECT_EQ(Value("SELECT main_location FROM organisation_loc WHERE org_loc_ref = 1"), "N");

  // Without a link reference only the location row changes.
  Snapshot before = Snap();
  // Main and the invoice flag are set on purpose with link reference 0: neither may have an
  // effect, as there is no link through which to find an owner.
  e.main = "Y";
  e.invoice = true;
  args = UpdateArgs(kKinds[0], 3, 0, e);
  EXPECT_EQ(Call("UpdateIndividualAddress", args).ToLong(), 3);
  EXPECT_EQ(Changed(before, Snap()), std::set<std::string>{Key("location", 3)});
  // The text ends with a line end because the separator follows the location statement even when
  // no link statements come after it.
  EXPECT_EQ(Field("LastSql"),
            "UPDATE location SET display_name = '12 High Street, Leeds', address1 = '12 High Street', address2 = null, "
            "address3 = null, town = 'Leeds', county = null, postcode = null, country = null, country_ref = null, "
            "region1 = null, region2 = null WHERE location_ref = 3\r\n");
}

TEST_F(LocationMembers, UpdateWithAnUnreadableDateChangesNothing) {
  // Made main, the link's owner would lose its main flag if the batch stopped at the link.
  struct Case {
    // A reference into kKinds, which lives for the whole program, so it stays valid throughout the
    // loop.
    const Kind& kind;
    int32_t location, link;
    const char *from, *to, *argument;
  } cases[] = {
      {kKinds[0], 2, 2, "not a date", "", "ValidFrom"},
      {kKinds[1], 6, 1, "getdate()", "31/02/2020", "ValidTo"},
      {kKinds[2], 0, 1, "", "someday", "ValidTo"},
  };
  // In the second case the first date is valid, so the error must name ValidTo; 31 February fails
  // because no such day exists.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind.name);
    Entered e;
    e.address1 = "1 Changed Road";
    e.main = "Y";
    Snapshot before = Snap();
    auto args = UpdateArgs(c.kind, c.location, c.link, e, c.from, c.to);
    try {
      Call(c.kind.update, args);
      ADD_FAILURE() << "expected the date to be refused";
    } catch (const Error& err) {
      EXPECT_EQ(err.number(), 3000);
      // Only the start of the text is compared: the member called, then the argument at fault.
      // What follows is left open.
      EXPECT_EQ(err.description().rfind(std::string(c.kind.update) + ": " + c.argument + ": ", 0), 0u)
          << err.description();
    }
    EXPECT_EQ(Changed(before, Snap()), std::set<std::string>{});
  }
}

TEST_F(LocationMembers, ContactUpdateTracesAndReportsAMissingLink) {
  Entered e;
  e.address1 = "4 Riverside Park";
  e.town = "Leeds";
  e.main = "Y";
  auto args = UpdateArgs(kKinds[2], 0, 1, e);
  ThreadContext::Current().SysDebug = true;
  // No location was passed in; the answer 6 was found through contact link 1.
  EXPECT_EQ(Call("UpdateContactAddress", args).ToLong(), 6);
  // With SysDebug on, a successful call still leaves a text: error number 0 and an empty
  // description. An empty LastError is therefore not the sign of success here.
  EXPECT_EQ(Field("LastError"), "0: ");
  EXPECT_EQ(Field("LastSql").rfind("UPDATE location SET display_name = '4 Riverside Park, Leeds', ", 0), 0u);
  // The contact's link statement sets neither type nor dates, unlike the individual's, so those
  // columns keep their values.
  EXPECT_NE(Field("LastSql").find(" WHERE location_ref = 6\r\nUPDATE contact_loc SET main_location = NULL WHERE "
                                  "contact_ref = 1\r\nUPDATE contact_loc SET differentiator = null, main_location = "
                                  "'Y', comments = null WHERE cont_loc_ref = 1"),
            std::string::npos)
      << Field("LastSql");

  ThreadContext::Current().OnErrorOnly = true;
  Snapshot before = Snap();
  args = UpdateArgs(kKinds[2], 0, 999, e);
  EXPECT_EQ(Call("UpdateContactAddress", args).ToLong(), 0);
  EXPECT_EQ(Field("LastError"), "5: There is no contact location link 999.");
  // The last statement recorded is the search for the link's location, which shows that the call
  // stopped before any update was sent.
  EXPECT_EQ(Field("LastSql"), "SELECT location_ref FROM contact_loc WHERE cont_loc_ref = 999");
  EXPECT_EQ(Changed(before, Snap()), std::set<std::string>{});

  // The same missing link is thrown as an error once SysDebug is off.
  ThreadContext::Current().SysDebug = false;
  EXPECT_THROW(Call("UpdateContactAddress", args), Error);
}

TEST_F(LocationMembers, ChangeLocationOwnerMovesTheEditRightWithinOneLocation) {
  // The office (location 6) is edited through the organisation's link; the contact's may not.
  EXPECT_TRUE(Call("ChangeLocationOwner", {6, 1, "contact"}).ToBool());
  // LastSql keeps the last statement only, the one granting the right; the right of the location's
  // other links was cleared before it.
  EXPECT_EQ(Field("LastSql"), "UPDATE contact_loc SET edit_link = 1 WHERE cont_loc_ref = 1");
  EXPECT_EQ(Value("SELECT edit_link FROM contact_loc WHERE cont_loc_ref = 1"), "1");
  EXPECT_EQ(Value("SELECT edit_link FROM organisation_loc WHERE org_loc_ref = 1"), "0");

  // Taken after the successful move, so the refusals are measured against the state with the
  // contact holding the right.
  Snapshot before = Snap();
  struct Case {
    int32_t location, link;
    const char* entity;
    const char* reason;
  } refused[] = {
      {6, 999, "Organisation", "location 6 has no organisation link 999"},
      {6, 1, "individual", "location 6 has no individual link 1"},  // a link of location 1
      {6, 1, "x<b>", "EntityType names no owner kind (I, O or C)"},
      {6, 1, "", "EntityType names no owner kind (I, O or C)"},
  };
  for (const Case& c : refused) {
    EXPECT_FALSE(Call("ChangeLocationOwner", {c.location, c.link, c.entity}).ToBool()) << c.entity;
    // A refused call leaves LastSql empty, so the statement of the earlier successful move does
    // not linger there.
    EXPECT_EQ(Field("LastSql"), "");
    EXPECT_EQ(Field("LastError"), std::string("ChangeLocationOwner: ") + c.reason + "; nothing was changed.");
  }
  EXPECT_EQ(Changed(before, Snap()), std::set<std::string>{});

  FailOn("UPDATE", "organisation_loc");
  ThreadContext::Current().SysDebug = true;
  // One letter is enough to name the kind, and its case does not matter.
  EXPECT_FALSE(Call("ChangeLocationOwner", {6, 1, "o"}).ToBool());
  // The trigger stops the clearing step, which runs before the grant, so the recorded statement is
  // the one setting edit_link to 0.
  EXPECT_EQ(Field("LastSql"), "UPDATE organisation_loc SET edit_link = 0 WHERE location_ref = 6");
  EXPECT_EQ(Field("LastError").rfind("3000: ", 0), 0u) << Field("LastError");
}

TEST_F(LocationMembers, InvalidateLocationEndsTheLinksGiven) {
  Snapshot before = Snap();
  // Without arguments there is no link to end; the call does nothing and returns an empty value.
  EXPECT_TRUE(Call("InvalidateLocation", {}).IsEmpty());
  EXPECT_EQ(Changed(before, Snap()), std::set<std::string>{});

  // The three arguments are the individual, organisation and contact link references, and 0 skips
  // a kind, so organisation link 1 is untouched. The first snapshot still serves because the call
  // before changed nothing.
  EXPECT_TRUE(Call("InvalidateLocation", {1, 0, 1}).IsEmpty());
  EXPECT_EQ(Changed(before, Snap()), (std::set<std::string>{Key("individual_loc", 1), Key("contact_loc", 1)}));
  // Ending a link sets only its end date as far as the main flag goes: the ended link is still
  // marked 'Y', so a query for main links can return ended ones.
  EXPECT_EQ(Value("SELECT count(*) FROM individual_loc WHERE valid_to IS NOT NULL AND main_location = 'Y' AND "
                  "ind_loc_ref = 1"),
            "1");
  EXPECT_EQ(Value("SELECT count(*) FROM contact_loc WHERE valid_to IS NOT NULL AND cont_loc_ref = 1"), "1");
}

}  // namespace
}  // namespace quillon::testing
