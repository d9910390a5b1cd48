// Hostile texts through every text argument of the location members: each call either stores
// exactly what was given or fails with a clear error, and no row other than the ones the call
// is about changes.
#include <gtest/gtest.h>

#include <functional>

#include "contacts/location_fixture.hpp"
#include "core/text.hpp"

namespace quillon::testing {
namespace {

// Drives the location members with awkward texts, one argument at a time, and compares the
// database before and after the call. Operations() is the table of members: each entry builds a
// valid argument list, names the argument positions to replace and lists the rows the call may
// touch. HostileMember turns each entry into one test, which passes each slot and text to
// Hostile::Check. Check makes the call, judges the changed rows, then the outcome the slot
// demands, and reads the stored value back where there is one. The database carries over from one
// check to the next within a test, so each check compares against its own snapshot.
const std::vector<std::string>& HostileTexts() {
  // Two entries depend on how they are spelled: "bell\x07" and "esc\x1b" are adjacent literals
  // forming one text, split because the e would otherwise be read as a further hex digit, and the
  // NUL text passes its length 8 because the constructor would otherwise stop at the NUL. The run
  // of 3000 x plus a quote is 3001 characters, longer than the widest column listed here (2000).
  static const std::vector<std::string> texts = {
      "O'Brien",
      "''",
      "'); DELETE FROM location; --",
      "x' OR '1'='1",
      "\"quoted\" \\ back\\slash",
      "a;b;c",
      "-- not a comment",
      "/* not a comment */ */",
      "100% _match_ [x]",
      "Ελληνικά Οδός",
      "東京都千代田区",
      "Zoë €5 ñ 🏠",
      "tab\there",
      "line\r\nbreak",
      "bell\x07"
      "esc\x1b",
      std::string(3000, 'x') + "'",
      std::string("nul\0byte", 8),
  };
  return texts;
}

// What a call with a hostile text in the slot must do.
enum class Stored {
  Exact,     // store the text as given (a text with NUL, or too long, is refused with error 5)
  Upper,     // store it in upper case (postcodes)
  Succeeds,  // succeed without storing the text (flags, lists, owner kinds)
  MayFail,   // store it or fail clearly (dates: only date texts are accepted)
  Fails,     // fail clearly (connection strings)
};

// One argument position, counted from 0, and what must become of a text put there. The index must
// lie inside the list that the operation's args builds, since Check writes to it without a bounds
// check.
struct Slot {
  size_t index;
  std::string query;  // reads the stored value; empty when the text is not stored
  Stored stored;
  // 0 means no limit is checked. The width matters for Exact and Upper slots only.
  size_t width = 0;  // characters its column holds; a longer text is refused with error 5
};

struct Operation {
  const char* member;
  // A function rather than a stored list, so each check starts from fresh valid values and a text
  // from an earlier check cannot linger.
  std::function<std::vector<Variant>()> args;
  std::vector<Slot> slots;
  std::vector<std::string> mayGrow;  // tables that may gain rows
  // Keys have the form "table#reference", as Check splits them. A row that is not listed here must
  // stay as it was, even in a table named in mayGrow.
  std::set<std::string> targets;     // existing rows that may change
};

class Hostile : public LocationTest {
 protected:
  // Runs one member with one argument replaced. The row check comes first and applies to all
  // outcomes; the switch then adds what the slot's own kind demands.
  void Check(const Operation& op, const Slot& slot, const std::string& text) {
    // Names the combination in a failure message; cutting at 40 bytes keeps the 3001-character
    // text from flooding it.
    SCOPED_TRACE(std::string(op.member) + " argument " + std::to_string(slot.index) + " = " + text.substr(0, 40));
    Snapshot before = Snap();
    std::vector<Variant> args = op.args();
    args[slot.index] = text;
    bool failed = false;
    // Stays 0 when the call succeeds, so a text that should have been refused but was accepted
    // fails the comparison with 5 below.
    int32_t number = 0;
    try {
      Call(op.member, args);
    } catch (const Error& e) {
      failed = true;
      number = e.number();
      EXPECT_NE(e.number(), 0);
      EXPECT_FALSE(e.description().empty());
    }
    // Restores the test database's connection string before anything is read, because a member may
    // have been handed a hostile one. The second snapshot and the later checks then do not depend
    // on what the call left in the thread's context.
    ThreadContext::Current().ConnectionString = db_.ConnectionString();
    Snapshot after = Snap();
    for (const std::string& key : Changed(before, after)) {
      const std::string table = key.substr(0, key.find('#'));
      // New means absent from the first snapshot: "location#9" is split into table "location" and
      // reference 9 and looked up there. A row that already existed can therefore pass only
      // through targets.
      const bool isNew = !before.count({table, std::stoll(key.substr(key.find('#') + 1))});
      const bool grows = std::find(op.mayGrow.begin(), op.mayGrow.end(), table) != op.mayGrow.end();
      EXPECT_TRUE(op.targets.count(key) || (isNew && grows)) << "row changed: " << key;
    }
    // The same text can be storable in one slot and not in another: "'); DELETE FROM location; --"
    // has 28 characters, so it fits a town (100) but must be refused as a postcode (20).
    const bool storable = text.find('\0') == std::string::npos && (slot.width == 0 || text::Length(text) <= slot.width);
    switch (slot.stored) {
      case Stored::Exact:
      case Stored::Upper:
        if (!storable) {
          EXPECT_EQ(number, 5);
          // A refusal must leave no partial work, so here even the rows the operation may normally
          // touch have to be unchanged.
          EXPECT_EQ(Changed(before, after), std::set<std::string>{});
          return;
        }
        EXPECT_FALSE(failed);
        break;
      case Stored::Succeeds:
        EXPECT_FALSE(failed);
        return;
      case Stored::MayFail:
        // Either result is accepted; only the row check and the demand for an error number and
        // description apply.
        return;
      case Stored::Fails:
        EXPECT_TRUE(failed);
        EXPECT_EQ(Changed(before, after), std::set<std::string>{});
        return;
    }
    // The failure is already recorded above. Reading on would compare against a row this call did
    // not write.
    if (failed) return;
    // In a postcode slot "O'Brien" has to come back as "O'BRIEN".
    const std::string expected = slot.stored == Stored::Upper ? text::UCase(text) : text;
    EXPECT_EQ(Value(slot.query), expected);
  }
};

// A valid insert call whose positions InsertSlots relies on. The invoice flag, when present, takes
// index 16 and pushes the two texts after it to 17 and 18.
std::vector<Variant> InsertBase(int32_t owner, bool invoice) {
  std::vector<Variant> a{owner, "", "", "1 Base Road", "", "",        "Leeds", "", "", "",
                         0,     13, 0,  int16_t{0},    "", uint8_t{1}};
  if (invoice) a.emplace_back(false);
  a.emplace_back("");
  a.emplace_back("");
  return a;
}

// The newest row of a table, for what an insert stored.
std::string Newest(const std::string& column, const std::string& table, const std::string& key) {
  // Relies on new rows getting the highest reference. The names are spliced in unquoted, so pass
  // fixed identifiers only.
  return "SELECT " + column + " FROM " + table + " WHERE " + key + " = (SELECT max(" + key + ") FROM " + table + ")";
}

std::vector<Slot> InsertSlots(const std::string& table, const std::string& key, bool invoice) {
  auto location = [](const char* column) { return Newest(column, "location", "location_ref"); };
  // Shifts only what follows the invoice flag: comments sit at 17 with it and at 16 without it,
  // while indexes up to 14 are the same for both.
  const size_t o = invoice ? 1 : 0;
  return {{1, location("display_name"), Stored::Exact, 255},
          {2, Newest("differentiator", table, key), Stored::Exact, 255},
          {3, location("address1"), Stored::Exact, 100},
          {4, location("address2"), Stored::Exact, 100},
          {5, location("address3"), Stored::Exact, 100},
          {6, location("town"), Stored::Exact, 100},
          {7, location("county"), Stored::Exact, 100},
          {8, location("postcode"), Stored::Upper, 20},
          {9, location("country"), Stored::Exact, 100},
          {14, "", Stored::Succeeds},
          {16 + o, Newest("comments", table, key), Stored::Exact, 2000},
          {17 + o, "", Stored::Fails}};
}

std::vector<Variant> UpdateBase(int32_t location, int32_t link, bool invoice) {
  std::vector<Variant> a;
  // Without the invoice form the location is not passed at all, which is why the contact entry can
  // give 0 here while its slots read location 6.
  if (invoice) a.emplace_back(location);
  for (Variant v : {Variant(link), Variant(""), Variant(""), Variant("Canal Wharf"), Variant(""), Variant(""),
                    Variant("Leeds"), Variant(""), Variant(""), Variant(""), Variant(0), Variant(13), Variant(0),
                    Variant(int16_t{0}), Variant(""), Variant(""), Variant("")})
    a.push_back(v);
  if (invoice) a.emplace_back(false);
  a.emplace_back("");
  a.emplace_back("");
  return a;
}

std::vector<Slot> UpdateSlots(int32_t location, const std::string& table, const std::string& key, int32_t link,
                              bool invoice) {
  // Reads a fixed row instead of the newest one: the update entries allow no new rows, so the text
  // must land in the row named.
  auto inLocation = [&](const char* column) {
    return std::string("SELECT ") + column + " FROM location WHERE location_ref = " + std::to_string(location);
  };
  auto inLink = [&](const char* column) {
    return std::string("SELECT ") + column + " FROM " + table + " WHERE " + key + " = " + std::to_string(link);
  };
  // The offset counts twice after the invoice flag: comments are at 1 + 17 + 1 = 19 with it and at
  // 17 without, the connection string at 20 and 18.
  const size_t o = invoice ? 1 : 0;  // the location reference comes first, IsInvoiceAddress before Comments
  return {
      {o + 1, inLocation("display_name"), Stored::Exact, 255}, {o + 2, inLink("differentiator"), Stored::Exact, 255},
      {o + 3, inLocation("address1"), Stored::Exact, 100},     {o + 4, inLocation("address2"), Stored::Exact, 100},
      {o + 5, inLocation("address3"), Stored::Exact, 100},     {o + 6, inLocation("town"), Stored::Exact, 100},
      {o + 7, inLocation("county"), Stored::Exact, 100},       {o + 8, inLocation("postcode"), Stored::Upper, 20},
      {o + 9, inLocation("country"), Stored::Exact, 100},      {o + 14, "", Stored::Succeeds},
      {o + 15, "", Stored::MayFail} /* valid from */,          {o + 16, "", Stored::MayFail} /* valid to */,
      {o + 17 + o, inLink("comments"), Stored::Exact, 2000},   {o + 18 + o, "", Stored::Fails}};
}

// Declared ahead because Operations() calls it while filling its table.
Operation Amendment();

// Every member with text arguments, with the rows each may touch.
const std::vector<Operation>& Operations() {
  static const std::vector<Operation> ops = {
      {"InsertIndividualAddress",
       [] { return InsertBase(1, true); },
       InsertSlots("individual_loc", "ind_loc_ref", true),
       {"location", "individual_loc"},
       {}},
      {"InsertOrganisationAddress",
       [] { return InsertBase(1, true); },
       InsertSlots("organisation_loc", "org_loc_ref", true),
       {"location", "organisation_loc"},
       {}},
      {"InsertContactAddress",
       [] { return InsertBase(1, false); },
       InsertSlots("contact_loc", "cont_loc_ref", false),
       {"location", "contact_loc"},
       {}},
      {"CreateIndividualLinkAddress",
       [] { return std::vector<Variant>{1, 4, 13, "", uint8_t{0}, false, "", ""}; },
       {{3, "", Stored::Succeeds},
        {6,
         "SELECT differentiator FROM individual_loc WHERE ind_loc_ref = (SELECT max(ind_loc_ref) FROM individual_loc)",
         Stored::Exact, 255},
        {7, "", Stored::Fails}},
       {"individual_loc"},
       {}},
      {"CreateContactLinkAddress",
       [] { return std::vector<Variant>{1, 4, 13, "", uint8_t{0}, "", ""}; },
       {{3, "", Stored::Succeeds},
        {5, "SELECT differentiator FROM contact_loc WHERE cont_loc_ref = (SELECT max(cont_loc_ref) FROM contact_loc)",
         Stored::Exact, 255},
        {6, "", Stored::Fails}},
       {"contact_loc"},
       {}},
      {"UpdateIndividualAddress",
       [] { return UpdateBase(2, 2, true); },
       UpdateSlots(2, "individual_loc", "ind_loc_ref", 2, true),
       {},
       {Key("location", 2), Key("individual_loc", 2)}},
      {"UpdateOrganisationAddress",
       [] { return UpdateBase(6, 1, true); },
       UpdateSlots(6, "organisation_loc", "org_loc_ref", 1, true),
       {},
       {Key("location", 6), Key("organisation_loc", 1)}},
      {"UpdateContactAddress",
       [] { return UpdateBase(0, 1, false); },
       UpdateSlots(6, "contact_loc", "cont_loc_ref", 1, false),
       {},
       {Key("location", 6), Key("contact_loc", 1)}},
      {"ChangeLocationOwner",
       [] {
         // This entry permits neither new nor changed rows, so the call must succeed for each text
         // in the third argument and leave the snapshot identical.
         return std::vector<Variant>{6, 999, "I"};
       },
       {{2, "", Stored::Succeeds}},
       {},
       {}},
      Amendment(),
  };
  return ops;
}

// The parameter is an index into Operations(), so the order of that table decides which member a
// test runs.
class HostileMember : public Hostile, public ::testing::WithParamInterface<size_t> {};

TEST_P(HostileMember, StoresExactlyOrFailsClearly) {
  const Operation& op = Operations()[GetParam()];
  // The full cross product: an insert entry has 12 slots and 17 texts, hence 204 calls in one
  // test. Expectations do not abort, so one bad combination does not hide the others.
  for (const Slot& slot : op.slots)
    for (const std::string& text : HostileTexts()) Check(op, slot, text);
}

INSTANTIATE_TEST_SUITE_P(Locations, HostileMember, ::testing::Range<size_t>(0, Operations().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           // The member name becomes part of the test name, which googletest
                           // requires to be unique, so a member can stand in Operations() only
                           // once.
                           return std::string(Operations()[info.param].member);
                         });

// AmmendLocation storing a new location of Mr Smith.
Operation Amendment() {
  auto location = [](const char* column) { return Newest(column, "location", "location_ref"); };
  // The positions differ from the insert members: address1 is at 5, comments at 22 and the
  // connection string at 23. With no targets listed, existing rows must stay untouched even when a
  // hostile text replaces the owner kind at 0.
  const Operation amend{"AmmendLocation",
                        [] {
                          return std::vector<Variant>{"INDIVIDUAL",
                                                      1,
                                                      0,
                                                      "",
                                                      "",
                                                      "1 Base Road",
                                                      "",
                                                      "",
                                                      "Leeds",
                                                      "",
                                                      "",
                                                      "",
                                                      0,
                                                      "",
                                                      13,
                                                      "ADD1,Address|TOWN,Town",
                                                      false,
                                                      false,
                                                      0,
                                                      0,
                                                      0,
                                                      0,
                                                      "",
                                                      ""};
                        },
                        {{0, "", Stored::Succeeds},
                         {3, "", Stored::Succeeds} /* the site builds display names */,
                         {4, Newest("differentiator", "individual_loc", "ind_loc_ref"), Stored::Exact, 255},
                         {5, location("address1"), Stored::Exact, 100},
                         {6, location("address2"), Stored::Exact, 100},
                         {7, location("address3"), Stored::Exact, 100},
                         {8, location("town"), Stored::Exact, 100},
                         {9, location("county"), Stored::Exact, 100},
                         {10, location("postcode"), Stored::Upper, 20},
                         {11, location("country"), Stored::Exact, 100},
                         {13, "", Stored::Succeeds},
                         {15, "", Stored::Succeeds},
                         {22, Newest("comments", "individual_loc", "ind_loc_ref"), Stored::Exact, 2000},
                         {23, "", Stored::Fails}},
                        {"location", "individual_loc"},
                        {}};
  return amend;
}

// No column limits apply here, so the 3001-character text and the one with a NUL must come back
// whole instead of being refused.
TEST_F(Hostile, DisplayNameKeepsTheTextsGiven) {
  for (const std::string& t : HostileTexts()) {
    EXPECT_EQ(Call("DisplayAddressName", {t, "", ""}).ToString(), t);
    // With no name given, the other two texts are joined by a comma and a space, the last in upper
    // case: "O'Brien" twice gives "O'Brien, O'BRIEN".
    EXPECT_EQ(Call("DisplayAddressName", {"", t, t}).ToString(), t + ", " + text::UCase(t));
  }
}

}  // namespace
}  // namespace quillon::testing
