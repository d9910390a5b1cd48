// The statements the library's classes send, as they build them, run through the data
// helpers against the demo database, with their results checked as SQL Server gives them.
// The dialect's single constructs are covered one by one in sqlite_dialect_test.cpp.
#include <gtest/gtest.h>

#include "data/data_helpers.hpp"
#include "db/sqlite/sqlite_test_support.hpp"
#include "core/regional.hpp"
#include "core/text.hpp"
#include "testing/seeded_database.hpp"

namespace quillon {
namespace {

using db::sqlite::testing::Rows;

// Builds a date value from calendar parts. The time defaults to midnight, so D(1980, 3, 12) equals
// a datetime column that was stored from a date alone.
Date D(int y, int m, int d, int h = 0, int mi = 0, int s = 0) { return regional::ToSerial({y, m, d, h, mi, s}); }

// Gives each test its own seeded database and the references of a few known rows. Statements take
// two routes: Ref, V and the helpers called directly use the thread's connection string, while Q
// uses the connection in c_. No test passes a connection string, so db_ must have the thread's
// string pointing at its database before SetUp makes its first lookup. Tests may change rows
// freely, since gtest builds a new fixture object for each one.
class SqlCorpus : public ::testing::Test {
 protected:
  // References are looked up by name or code instead of being written into the tests, so the
  // expectations do not depend on how the demo rows are numbered.
  void SetUp() override {
    c_ = db_.Open();
    smith_ = Ref("SELECT individual_ref FROM individual WHERE surname = 'Smith'");
    jones_ = Ref("SELECT individual_ref FROM individual WHERE surname = 'Jones'");
    org_ = Ref("SELECT organisation_ref FROM organisation WHERE company_name = 'Northern Widgets Ltd'");
    // Needs smith_ already filled, because its number becomes part of this query.
    smithHome_ =
        Ref("SELECT ind_loc_ref FROM individual_loc WHERE individual_ref = " + N(smith_) + " AND main_location = 'Y'");
    uk_ = Ref("SELECT lookup_ref FROM lookup WHERE lookup_code = 'UK'");
    // The code is searched within the type LOCT, so a HOME belonging to another lookup type cannot
    // be picked up.
    home_ =
        Ref("SELECT l.lookup_ref FROM lookup l, lookup_type lt WHERE l.lookup_type_ref = lt.lookup_type_ref AND "
            "lt.lookup_type_code = 'LOCT' AND l.lookup_code = 'HOME'");
  }
  // Closes the connection while db_ still exists; gtest calls TearDown before the fixture's
  // members are destroyed.
  void TearDown() override { c_.reset(); }

  static std::string N(int32_t n) { return std::to_string(n); }
  // The helper returns the number as text, which ToLong turns back into an integer. When there is
  // no row, or the value is null or blank, the check fails and names the query, but the test goes
  // on with whatever false converts to. An ASSERT could not be used here because the function
  // returns a value.
  static int32_t Ref(const std::string& sql) {
    const Variant v = GetSingleValue(sql);
    EXPECT_NE(v, Variant(false)) << sql;
    return v.ToLong();
  }
  // Everything comes back as trimmed text, so counts are compared with "1" or "0". An empty result
  // does not say whether the row was missing or its value was null or blank; tests that care use
  // Q.
  static std::string V(const std::string& sql) { return GetSingleText(sql); }
  // Reads all rows and keeps each value's type, so a test can tell null from an empty text and an
  // integer from its digits.
  std::vector<std::vector<Variant>> Q(const std::string& sql) { return Rows(*c_, sql); }

  // Declared before c_, so it is destroyed after it and the database outlives the connection.
  testing::SeededDatabase db_;
  std::unique_ptr<db::Connection> c_;
  int32_t smith_ = 0, jones_ = 0, org_ = 0, smithHome_ = 0, uk_ = 0, home_ = 0;
};

TEST_F(SqlCorpus, WebTextsAndSettings) {
  EXPECT_EQ(V("SELECT setting FROM web_config WHERE global_config = 'globalTelNoDisp'"), "1");
  EXPECT_EQ(
      V("SELECT web_text FROM web_text WHERE web_text_area = 'General' AND web_text_label = 'Email' AND text_id = 1"),
      "Email:");
  // The registration check finds a label in any letter case.
  EXPECT_EQ(V("SELECT web_text_label FROM web_text WHERE web_text_area = 'general' AND web_text_label = 'EMAIL'"),
            "Email");
  // web_text is left out of the column list, so it has to be stored as null.
  ExecuteSql("INSERT into web_text (web_text_label, web_text_area, text_id) VALUES ('NewLabel', 'General', 1)");
  // Read through Q because V would show the null as an empty text.
  auto rows = Q("SELECT text_id, web_text FROM web_text WHERE web_text_label = 'NewLabel'");
  // Stops the test here when the count is wrong, since the lines below index the first row.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], Variant(int32_t{1}));
  EXPECT_TRUE(rows[0][1].IsNull());
}

// Registers a person and an organisation, each with a member row that uses the identity just
// returned, then replaces the main contact between the demo organisation and Jones.
TEST_F(SqlCorpus, PeopleOrganisationsAndContacts) {
  const int32_t status = Ref("SELECT lookup_ref FROM lookup WHERE lookup_code = 'ACTIVE'");
  // The doubled apostrophes must be stored as single ones, and the date text with a month name
  // must become a real date; both are read back below.
  const Variant person = InsertAndGetIdentity(
      "INSERT INTO individual (individual_status, title, forenames, initials, surname, honours, known_as, salutation, "
      "label_name, date_of_birth, gender, comments, previous_surname, overseas, exclude_direct_m, type, ni_number) "
      "VALUES (" +
      N(status) +
      ", 'Mr', 'Peter', 'P', 'O''Neil', null, 'Peter', 'Dear Mr O''Neil', 'Mr P O''Neil', '12-Mar-1980', "
      "'M', null, null, null, 'N',null, null) ");
  // A failed insert gives a Boolean false and an insert without identity gives null. Asking for a
  // Long rules out both before the value is built into further statements.
  ASSERT_EQ(person.type(), VarType::Long);
  ExecuteSql("INSERT INTO member (individual_ref, account_name) VALUES (" + person.ToString() + ",'Mr P O''Neil')");
  // The birth date is fetched twice: once as a date value and once as text in style 106, which is
  // day, short month name and year.
  auto stored =
      Q("SELECT surname, date_of_birth, convert(varchar, date_of_birth, 106) FROM individual WHERE individual_ref = " +
        person.ToString());
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0][0], Variant("O'Neil"));
  EXPECT_EQ(stored[0][1], Variant(D(1980, 3, 12)));
  EXPECT_EQ(stored[0][2], Variant("12 Mar 1980"));

  const Variant org = InsertAndGetIdentity(
      "INSERT INTO organisation (type, company_name, trading_as, label_name, overseas, head_office, comments, status, "
      "exclude_direct_m) VALUES (null, 'Acme & Sons', null, 'Acme & Sons', null, 'Y', null, null, 'N')");
  ASSERT_EQ(org.type(), VarType::Long);
  ExecuteSql("INSERT INTO member (organisation_ref, account_name) VALUES (" + org.ToString() + ", 'Acme & Sons' )");

  // The current main contact of the demo organisation, and the main organisation of Jones.
  const std::string current =
      "(valid_from IS null OR valid_from < getDate()) AND (valid_to IS null OR valid_to >= getDate())";
  // Before any change, exactly one contact of the organisation is both current and main. The same
  // is then checked from Jones's side.
  EXPECT_EQ(V("SELECT count(*) AS cnt FROM contact WHERE " + current +
              " AND  main_contact = 'Y' AND organisation_ref = " + N(org_)),
            "1");
  EXPECT_EQ(V("SELECT count(*) AS cnt FROM contact WHERE " + current +
              " AND main_organisation = 'Y' AND individual_ref = " + N(jones_)),
            "1");
  // The organisation inserted above has no contacts yet. An aggregate still returns a row, so the
  // answer is "0" and not an empty text.
  EXPECT_EQ(V("SELECT count(*) AS cnt FROM contact WHERE " + current +
              " AND  main_contact = 'Y' AND organisation_ref = " + org.ToString()),
            "0");
  // Both old flags are cleared before the new contact goes in. Without the reset of main_contact,
  // the count after the insert would be 2: the earlier main contact and the new one.
  ExecuteSql("UPDATE contact SET main_organisation = null WHERE main_organisation = 'Y' AND individual_ref = " +
             N(jones_));
  ExecuteSql("UPDATE contact SET main_contact = null WHERE main_contact= 'Y' AND organisation_ref = " + N(org_));
  EXPECT_EQ(V("SELECT label_name FROM individual WHERE individual_ref = " + N(jones_)), "Mrs A Jones");
  // '31/12/2030' can only be a day-first date, as there is no month 31. The `current` filter
  // accepts this row while the clock stands between its two dates.
  const Variant contact = InsertAndGetIdentity(
      "INSERT INTO contact (organisation_ref, individual_ref, job_title, display_name, contact_status, type, "
      "valid_from, "
      "valid_to, main_contact, main_organisation, exclude_direct_m, rank) VALUES (" +
      N(org_) + ", " + N(jones_) +
      ", 'Chair', 'Mrs A Jones', null, null, '01/01/2020', '31/12/2030', 'Y', 'Y', 'N', 0) ");
  ASSERT_EQ(contact.type(), VarType::Long);
  EXPECT_EQ(V("SELECT count(*) AS cnt FROM contact WHERE " + current +
              " AND  main_contact = 'Y' AND organisation_ref = " + N(org_)),
            "1");
  // Style 103 writes day/month/year, so the date comes back exactly as it was given in the insert.
  EXPECT_EQ(V("SELECT convert(varchar, valid_to, 103) FROM contact WHERE contact_ref = " + contact.ToString()),
            "31/12/2030");
}

// Follows one new location through its life: it is linked to Smith and to the organisation, edited
// in a single batch, handed from one link to the other, and finally ended for Smith. Each step
// relies on the rows left by the one before.
TEST_F(SqlCorpus, LocationsInsertLinkUpdateAndTransfer) {
  EXPECT_EQ(V("SELECT lookup_full_desc FROM lookup WHERE lookup_ref = " + N(uk_)), "United Kingdom");
  // The table is written LOCATION here and location further down, so table names have to match in
  // any letter case.
  const Variant loc = InsertAndGetIdentity(
      "INSERT INTO LOCATION (display_name, address1, address2, address3, town, county, postcode, country, country_ref, "
      "region1, region2) VALUES ('1 Mill Lane, Otley, WEST YORKSHIRE', '1 Mill Lane', null, null, 'Otley', 'West "
      "Yorkshire', "
      "'LS21 1AA', 'United Kingdom', " +
      N(uk_) + ", 0, 0)");
  ASSERT_EQ(loc.type(), VarType::Long);
  // Smith starts with one main location. It is reset next, so that the link inserted with 'Y'
  // becomes the only main one.
  EXPECT_EQ(V("SELECT count(*) FROM individual_loc WHERE main_location = 'Y' and  individual_ref = " + N(smith_)), "1");
  ExecuteSql("UPDATE individual_loc SET main_location = NULL WHERE individual_ref = " + N(smith_));
  ExecuteSql(
      "INSERT INTO individual_loc (individual_ref, differentiator, type, location_ref, valid_from, main_location, "
      "edit_link, comments) VALUES (" +
      N(smith_) + ", 'Weekend', " + N(home_) + ", " + loc.ToString() + ", getdate(), 'Y', 1, 'Mother''s house')");
  // No member row of Smith lacks an invoice location at this point; the update below therefore
  // replaces a value instead of filling a gap.
  EXPECT_EQ(V("SELECT count(*) FROM member WHERE individual_ref = " + N(smith_) + " AND invoice_location IS NULL"),
            "0");
  ExecuteSql("UPDATE member SET receipt_location = " + loc.ToString() + ", invoice_location = " + loc.ToString() +
             " WHERE individual_ref = " + N(smith_));
  // ExecuteSql returns no identity, so the link is found through its location. That is unambiguous
  // because the location is new and only one individual link refers to it so far.
  const int32_t newLink = Ref("SELECT ind_loc_ref FROM individual_loc WHERE location_ref = " + loc.ToString());
  // The organisation's link to the same location starts with edit_link 0, while Smith's has 1. The
  // transfer further down swaps the two.
  const Variant linked = InsertAndGetIdentity(
      "INSERT INTO organisation_loc (organisation_ref, type, location_ref, valid_from, main_location, differentiator, "
      "edit_link) VALUES (" +
      N(org_) + ", " + N(home_) + ", " + loc.ToString() + ", getdate(), Null, '', 0)");
  ASSERT_EQ(linked.type(), VarType::Long);

  // The stored values of the amendment form, through the link.
  auto stored =
      Q("SELECT l.location_ref, isNull(ll.Differentiator, '') AS differentiator, isNull(l.display_name, '') AS "
        "display_name, isNull(ll.main_location, '') AS main_location, isNull(ll.type, '') AS type, "
        "isNull(l.address1, '') AS address1, isNull(l.address2, '') AS address2, isNull(l.address3, '') AS "
        "address3, isNull(l.town, '') AS town, isNull(l.county, '') AS county, isNull(l.postcode, '') AS "
        "postcode, isNull(l.country, '') AS country, isNull(l.country_ref, 0) AS country_ref, "
        "isNull(ll.comments, '') AS comments FROM individual_loc ll JOIN location l ON l.location_ref = "
        "ll.location_ref  WHERE ll.ind_loc_ref = " +
        N(newLink));
  ASSERT_EQ(stored.size(), 1u);
  // The values stand in the order of the select list. Columns stored as null, such as address2 and
  // address3, arrive as empty texts through isNull, while the references stay integers.
  const std::vector<Variant> expected = {loc,
                                         Variant("Weekend"),
                                         Variant("1 Mill Lane, Otley, WEST YORKSHIRE"),
                                         Variant("Y"),
                                         Variant(home_),
                                         Variant("1 Mill Lane"),
                                         Variant(""),
                                         Variant(""),
                                         Variant("Otley"),
                                         Variant("West Yorkshire"),
                                         Variant("LS21 1AA"),
                                         Variant("United Kingdom"),
                                         Variant(uk_),
                                         Variant("Mother's house")};
  // Comparing whole vectors also checks the number of columns.
  EXPECT_EQ(stored[0], expected);
  EXPECT_EQ(V("SELECT count(*) FROM organisation_loc WHERE org_loc_ref = " + linked.ToString() + " AND edit_link = 0"),
            "1");

  // An update in place: one CR LF batch of location, main reset, link and invoice statements.
  ExecuteSql(
      "UPDATE location SET display_name = '2 Mill Lane, Otley', address1 = '2 Mill Lane', address2 = null, "
      "address3 = null, town = 'Otley', county = null, postcode = 'LS21 1AB', country = 'United Kingdom', "
      "country_ref = " +
      N(uk_) + " WHERE location_ref = " + loc.ToString() + "\r\n" +
      "UPDATE individual_loc SET main_location = NULL WHERE individual_ref = " + N(smith_) + "\r\n" +
      "UPDATE individual_loc SET differentiator = 'Weekends', type = " + N(home_) +
      ", main_location = 'Y', valid_from = GetDate(), comments = null WHERE ind_loc_ref = " + N(newLink) + "\r\n" +
      "UPDATE member SET invoice_location = " + loc.ToString() + " WHERE individual_ref = " + N(smith_));
  // Joins a column of the location with one of the link, so a single comparison shows that two
  // separate statements of the batch took effect: the postcode went from LS21 1AA to LS21 1AB and
  // the differentiator from Weekend to Weekends.
  EXPECT_EQ(V("SELECT postcode + '|' + differentiator FROM location l JOIN individual_loc ll ON ll.location_ref = "
              "l.location_ref WHERE ll.ind_loc_ref = " +
              N(newLink)),
            "LS21 1AB|Weekends");
  // Depends on the order inside the batch: the reset clears every main flag of Smith and the link
  // update then sets one. The other way round the count would be 0.
  EXPECT_EQ(V("SELECT count(*) FROM individual_loc WHERE main_location = 'Y' AND individual_ref = " + N(smith_)), "1");
  // The earlier home link lost only its main flag; the row still exists and still belongs to
  // Smith.
  EXPECT_EQ(V("SELECT individual_ref FROM individual_loc WHERE ind_loc_ref = " + N(smithHome_)), N(smith_));

  // Ownership of the shared location moves to the organisation's link.
  EXPECT_EQ(V("SELECT count(*) FROM organisation_loc WHERE org_loc_ref = " + linked.ToString()), "1");
  // The flag is cleared in all three link tables first, whichever of them held it, so that the
  // update after the loop leaves one editing link for the location.
  for (const char* t : {"contact_loc", "organisation_loc", "individual_loc"})
    ExecuteSql(std::string("UPDATE ") + t + " SET edit_link = 0 WHERE location_ref = " + loc.ToString());
  ExecuteSql("UPDATE organisation_loc SET edit_link = 1 WHERE org_loc_ref = " + linked.ToString());
  // Smith's link was inserted with edit_link 1, so finding it with 0 proves that the loop reached
  // it.
  EXPECT_EQ(V("SELECT count(*) FROM individual_loc WHERE ind_loc_ref = " + N(newLink) + " AND edit_link = 0"), "1");
  // Invalidation ends the link today.
  ExecuteSql("UPDATE individual_loc SET valid_to = getdate(), main_location = null WHERE ind_loc_ref = " + N(newLink));
  // DATEDIFF with d counts the midnights between two times, not full 24-hour spans, so 0 means the
  // same calendar day.
  EXPECT_EQ(V("SELECT DATEDIFF(d, valid_to, getdate()) FROM individual_loc WHERE ind_loc_ref = " + N(newLink)), "0");
}

// Checks how fax and telephone types are told apart by the prefix of their code, then inserts a
// number, rewrites it and reads it back in the pieces a form shows.
TEST_F(SqlCorpus, TelephoneNumbersAndTheirForm) {
  const int32_t fax = Ref("SELECT lookup_ref FROM lookup WHERE lookup_code = 'FAXHOME'");
  const int32_t tel = Ref("SELECT lookup_ref FROM lookup WHERE lookup_code = 'TELHOME'");
  EXPECT_EQ(V("SELECT count(lookup_ref) FROM lookup WHERE lookup_ref = " + N(fax) + " AND lookup_code like 'FAX%'"),
            "1");
  EXPECT_EQ(V("SELECT count(lookup_ref) FROM lookup WHERE lookup_ref = " + N(tel) + " AND lookup_code like 'FAX%'"),
            "0");
  // The same filter without count() yields no row at all, which V reports as an empty text instead
  // of "0".
  EXPECT_EQ(V("SELECT lookup_ref FROM lookup WHERE lookup_ref = " + N(tel) + " AND lookup_code like 'FAX%'"), "");
  // The main reset of a telephone number leaves the fax numbers alone.
  ExecuteSql(
      "UPDATE telephone SET main_number = 'N' WHERE type IN (SELECT lookup_ref FROM lookup INNER JOIN lookup_type ON "
      "lookup_type.lookup_type_ref = lookup.lookup_type_ref WHERE NOT lookup_code like 'FAX%' AND "
      "lookup_type.lookup_type_code = 'TELT') AND individual_ref=" +
      N(smith_));
  // The reset set every non-fax number of Smith to 'N', so the one still marked main is a number
  // that the subquery left out.
  EXPECT_EQ(V("SELECT count(*) FROM telephone WHERE main_number = 'Y' AND individual_ref = " + N(smith_)), "1");
  const Variant number = InsertAndGetIdentity(
      "INSERT INTO telephone (individual_ref, organisation_ref, type, std_code, number, extension, main_number, "
      "comments, "
      "valid_from, valid_to, Contact_Ref) VALUES (" +
      N(smith_) + ", Null, " + N(tel) +
      ", '0113', '496 0999', Null, 'Y', "
      "Null, GetDate(), Null,Null )");
  ASSERT_EQ(number.type(), VarType::Long);
  // '01/02/2005' is valid in either day or month order. The last check of this test settles it: 01
  // Feb 2005 is the day-first reading, while month first would give 02 Jan 2005.
  ExecuteSql(
      "UPDATE telephone SET  individual_ref = " + N(smith_) + ",  organisation_ref = Null, type = " + N(tel) +
      ", std_code = '0113', number = '496 0998', extension = '12', main_number = 'Y', comments = Null,  valid_from "
      "= '01/02/2005',  valid_to = GetDate() WHERE telephone_ref = " +
      number.ToString());
  // Each part goes through isNull because adding null to a text gives null; a single missing part
  // would otherwise empty the whole line.
  EXPECT_EQ(V("SELECT isNull(std_code,'') + '|' + isNull(number,'') + '|' +  isNull(extension,'') + '|' +  "
              "isNull(main_number,'') FROM telephone WHERE telephone_ref = " +
              number.ToString()),
            "0113|496 0998|12|Y");
  // The type is resolved to its code through the lookup table, showing that the update kept the
  // reference intact.
  EXPECT_EQ(V("SELECT l.lookup_code AS lookup_code FROM lookup l, telephone t WHERE l.lookup_ref = t.type AND "
              "t.telephone_ref =" +
              number.ToString()),
            "TELHOME");
  EXPECT_EQ(V("SELECT lookup_code FROM lookup WHERE lookup_ref = " + N(fax)), "FAXHOME");
  EXPECT_EQ(V("SELECT convert(varchar, valid_from, 106) FROM telephone WHERE telephone_ref = " + number.ToString()),
            "01 Feb 2005");
}

TEST_F(SqlCorpus, NameTemplatesAndLookupLists) {
  // The templates are stored as plain text, so the placeholders in angle brackets must come back
  // unchanged.
  EXPECT_EQ(V("SELECT value FROM app_profile WHERE section = 'LabelName' AND entry = 'Salutation'"),
            "Dear <Title> <Surname>");
  EXPECT_EQ(V("SELECT value FROM app_profile WHERE section = 'LabelName' AND entry = 'KnownAs'"), "<Forename1>");
  EXPECT_EQ(V("SELECT value FROM app_profile WHERE section = 'LabelName' AND entry = 'Label'"),
            "<Title> <Initials> <Surname> <Honours>");

  // SetUp found this reference by code alone; restricted to the type CTRY, the query must arrive
  // at the same row.
  EXPECT_EQ(
      V("SELECT l.lookup_ref AS lr FROM lookup l, lookup_type lt WHERE l.lookup_type_ref = lt.lookup_type_ref AND "
        "lt.lookup_type_code = 'CTRY' AND l.lookup_code = 'UK'"),
      N(uk_));
  auto countries =
      Q("SELECT isNull(l.lookup_full_desc, '') AS lfd, l.lookup_ref AS lr FROM lookup l, lookup_type lt WHERE "
        "l.lookup_type_ref = lt.lookup_type_ref AND lt.lookup_type_code = 'CTRY' AND (l.valid_to is null OR "
        "l.valid_to > getdate()) ORDER BY l.lookup_full_desc");
  // At least two rows are needed for the loop to compare a pair.
  ASSERT_GE(countries.size(), 2u);
  // Sorting must ignore letter case, so neighbours are compared in lower case. Equal descriptions
  // are allowed.
  for (size_t i = 1; i < countries.size(); ++i)
    EXPECT_LE(text::LCase(countries[i - 1][0].ToString()), text::LCase(countries[i][0].ToString()));

  // A list of given references, with and without a code prefix filter.
  std::string refs;
  // Builds the inside of an IN list, such as 4,9,12, with a comma before each reference but the
  // first.
  for (const auto& row : Q("SELECT lookup_ref FROM lookup WHERE lookup_code IN ('HOME', 'WORK', 'WWW')"))
    refs += (refs.empty() ? "" : ",") + row[0].ToString();
  auto all = Q("SELECT lookup_ref, lookup_full_desc FROM lookup WHERE lookup_ref IN (" + refs +
               ")  ORDER BY lookup_full_desc");
  auto noWeb = Q("SELECT lookup_ref, lookup_full_desc FROM lookup WHERE lookup_ref IN (" + refs +
                 ")  AND NOT  lookup_code LIKE 'WWW%' ORDER BY lookup_full_desc");
  // The pattern is in lower case while the code is WWW, so LIKE has to ignore letter case for this
  // list to hold anything.
  auto onlyWeb = Q("SELECT lookup_ref, lookup_full_desc FROM lookup WHERE lookup_ref IN (" + refs +
                   ")  AND  lookup_code LIKE 'www%' ORDER BY lookup_full_desc");
  // The prefix filter must drop at least one row, and the two filtered lists together must have as
  // many rows as the unfiltered one.
  EXPECT_GT(all.size(), noWeb.size());
  EXPECT_EQ(all.size(), noWeb.size() + onlyWeb.size());
  EXPECT_FALSE(onlyWeb.empty());
}

// Stores a form's fields under one key, counts how often each field name occurs, then ages some
// rows and purges them by calendar day.
TEST_F(SqlCorpus, FormValidatorStoreCheckAndPurge) {
  const std::string guid = "{0F8FAD5B-D9CB-469F-A165-70867728950E}";
  ExecuteSql("INSERT INTO FormValidator (FormGuid, Securita, InsertedDateTime) VALUES ('" + guid + "', 3, GETDATE()) ");
  // Leeds is stored under Town, while Mr and Mrs both go under Title, which gives one name that
  // occurs twice.
  for (const char* value : {"Leeds", "Mr", "Mrs"})
    ExecuteSql("INSERT INTO FormValidatorData (FormGuid, Name, Value, InsertedDateTime) VALUES ('" + guid + "', '" +
               (std::string(value) == "Leeds" ? "Town" : "Title") + "', '" + value + "', GETDATE()) ");
  // COUNT over a constant counts rows, since the constant is never null.
  EXPECT_EQ(V("SELECT COUNT('X') AS FormFoundCount FROM FormValidator fv WHERE fv.FormGuid = '" + guid +
              "' AND fv.Securita = 3 "),
            "1");
  // The nested query counts, for each row, the rows with the same key and name: 2 for each Title
  // and 1 for Town. Sorting by name puts Town last, at index 2. The order of the two Title rows is
  // not fixed, so their values are not compared.
  auto rows =
      Q("SELECT fvd.Name, fvd.Value, (SELECT COUNT('X') FROM FormValidatorData fvd2 WHERE fvd2.FormGuid = "
        "fvd.FormGuid AND fvd2.Name IN (SELECT fvd3.Name FROM FormValidatorData fvd3 WHERE fvd3.FormGuid = "
        "fvd.FormGuid AND fvd3.Name = fvd.Name)) AS NameCount FROM FormValidatorData fvd WHERE fvd.FormGuid = '" +
        guid + "' ORDER BY fvd.Name ASC ");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][0], Variant("Title"));
  EXPECT_EQ(rows[0][2], Variant(int32_t{2}));
  EXPECT_EQ(rows[2][0], Variant("Town"));
  EXPECT_EQ(rows[2][2], Variant(int32_t{1}));
  // Rows two calendar days old go, yesterday's stay.
  ExecuteSql("UPDATE FormValidator SET InsertedDateTime = DATEADD(d, -1, GETDATE())");
  ExecuteSql("UPDATE FormValidatorData SET InsertedDateTime = DATEADD(d, -2, GETDATE()) WHERE Name = 'Town'");
  // The difference runs from now to the stored time, so past days are negative: -2 for the Town
  // row, which goes, and 0 for the two Title rows. The FormValidator row stands at -1 and survives
  // the next statement.
  ExecuteSql("DELETE FROM FormValidatorData WHERE DATEDIFF(d,GETDATE(),InsertedDateTime) <= -2 ");
  ExecuteSql("DELETE FROM FormValidator WHERE DATEDIFF(d,GETDATE(),InsertedDateTime) <= -2 ");
  EXPECT_EQ(V("SELECT count(*) FROM FormValidatorData"), "2");
  EXPECT_EQ(V("SELECT count(*) FROM FormValidator"), "1");
}

// Reads the merge fields permitted to two groups, checks who owns an e-mail address, and runs one
// field's stored query for a member.
TEST_F(SqlCorpus, MailMergeListsAndFields) {
  auto fields =
      Q("SELECT m.merge_field , m.merge_description FROM web_mailmerge m JOIN web_mailmerge_permission p ON "
        "p.web_mailmerge_ref = m.web_mailmerge_ref AND web_mailmerge_group_ref = 1 ORDER BY m.merge_description");
  ASSERT_FALSE(fields.empty());
  // The list is sorted by description, so this entry comes first.
  EXPECT_EQ(fields[0][1], Variant("Account name"));
  auto sqls =
      Q("SELECT m.merge_field , m.merge_sql FROM web_mailmerge m JOIN web_mailmerge_permission p ON "
        "p.web_mailmerge_ref = m.web_mailmerge_ref AND web_mailmerge_group_ref = 2 ORDER BY m.merge_description");
  ASSERT_FALSE(sqls.empty());
  const int32_t email = Ref("SELECT email_ref FROM email WHERE email_address = 'john.smith@example.com'");
  EXPECT_EQ(V("SELECT isNull(individual_ref,0) FROM email WHERE email_ref= " + N(email)), N(smith_));
  EXPECT_EQ(V("SELECT isNull(email_address,'') FROM email WHERE email_ref= " + N(email)), "john.smith@example.com");
  // The address belongs to a person, so its organisation is null and isNull turns it into the
  // integer 0.
  auto owner = Q("SELECT isNull(individual_ref,0), isNull(organisation_ref,0) FROM email WHERE email_ref= " + N(email));
  ASSERT_EQ(owner.size(), 1u);
  EXPECT_EQ(owner[0][1], Variant(int32_t{0}));
  // Kept as text because it is inserted into another statement below.
  const std::string member = V("SELECT member_ref FROM member WHERE individual_ref = " + N(smith_));
  EXPECT_EQ(V("SELECT member_ref FROM member WHERE organisation_ref = " + N(org_)).empty(), false);
  // A merge field's own query with the member reference in place of its placeholder.
  for (const auto& row : Q("SELECT merge_field, merge_sql FROM web_mailmerge WHERE merge_field = '[Surname]'")) {
    std::string sql = row[1].ToString();
    // The 6 is the length of the placeholder, so exactly that text is replaced, and only its first
    // occurrence. A query without it would make replace throw, since find then returns npos.
    sql.replace(sql.find("[/MEM]"), 6, member);
    EXPECT_EQ(V(sql), "Smith");
  }
}

// Checks the column types reported by the information schema, then runs searches whose conditions
// are joined onto the member table.
TEST_F(SqlCorpus, DuplicateSearch) {
  struct Case {
    const char* table;
    const char* column;
    const char* type;
  } types[] = {{"individual", "surname", "varchar"},
               {"location", "postcode", "varchar"},
               {"individual", "date_of_birth", "datetime"},
               {"member", "member_ref", "int"}};
  // The type name is put in lower case first, so the test does not depend on how the engine spells
  // it.
  for (const Case& c : types)
    EXPECT_EQ(text::LCase(V(std::string("SELECT data_type FROM information_schema.columns WHERE table_name = '") +
                            c.table + "' AND column_name = '" + c.column + "'")),
              c.type)
        << c.table << "." << c.column;
  // An unknown column is no error: the schema query finds no row and V gives an empty text.
  EXPECT_EQ(
      V("SELECT data_type FROM information_schema.columns WHERE table_name = 'individual' AND column_name = 'nothing'"),
      "");
  // WHERE 1=1 lets every condition be appended with AND, even when there are none, as in the last
  // query of this test. The date is read day first, as 12 May 1970.
  auto found =
      Q("SELECT member_ref,member.individual_ref FROM member INNER JOIN individual a0 ON a0.individual_ref = "
        "member.individual_ref INNER JOIN individual_loc a2 ON a2.individual_ref = member.individual_ref INNER "
        "JOIN location a3 ON a3.location_ref = a2.location_ref WHERE 1=1  AND a0.surname = 'Smith' AND "
        "a3.postcode = 'LS1 1AA' AND a0.date_of_birth = '12/05/1970'");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0][1], Variant(smith_));
  // The same kind of search with an escaped apostrophe and a year-first date; no member meets both
  // conditions.
  auto none =
      Q("SELECT member_ref,member.individual_ref FROM member INNER JOIN individual a0 ON a0.individual_ref = "
        "member.individual_ref WHERE 1=1  AND a0.surname = 'O''Brien' AND a0.date_of_birth = '1981-11-04'");
  EXPECT_TRUE(none.empty());
  // Executed directly on the connection with a static cursor, so that RowCount can be asked
  // without reading the rows.
  auto everyone = c_->Execute("SELECT member_ref,member.individual_ref FROM member WHERE 1=1 ", db::Cursor::Static);
  EXPECT_GT(everyone->RowCount(), 1);
}

// Runs the three queries behind a statement: the programme a person is enrolled in, its periods
// with their activities, and the home address.
TEST_F(SqlCorpus, StatementDocumentQueries) {
  const int32_t enrolment = Ref("SELECT ind_prog_ref FROM ind_programme WHERE individual_ref = " + N(smith_));
  // The LEFT JOINs belong to ind_programme, so an enrolment without a status or grade still gives
  // a row. The tables after the commas are tied in the WHERE clause and must match.
  auto programme = Q(
      "SELECT ip.value AS programmeValue, convert(varchar, ip.start_date, 106) AS programmeStart, convert(varchar, "
      "ip.end_date, 106) AS programmeEnd, ips.lookup_full_desc AS programmeStatus, cgl.lookup_full_desc AS "
      "programmeGrade, "
      "cp.description AS programmeName, cpu.lookup_full_desc AS programmeUnit FROM cpd_programme cp, ind_programme ip "
      "LEFT JOIN lookup ips ON ip.status = ips.lookup_ref LEFT JOIN cpd_grade cg ON ip.grade_ref = cg.grade_ref LEFT "
      "JOIN "
      "lookup cgl ON cg.grade_lookup_ref = cgl.lookup_ref, lookup cpu WHERE cp.programme_ref = ip.programme_ref AND "
      "cpu.lookup_ref = cp.unit AND ip.ind_prog_ref = " +
      N(enrolment));
  ASSERT_EQ(programme.size(), 1u);
  EXPECT_EQ(programme[0][1], Variant("01 Jan 2024"));
  EXPECT_EQ(programme[0][2], Variant("31 Dec 2024"));
  EXPECT_EQ(programme[0][5], Variant("Professional development scheme 2024"));

  // Gives one row per activity, repeating its period's columns, sorted by period and then by
  // activity dates. Objectives are reached by LEFT JOINs, so an activity without one keeps its row
  // and isNull supplies an empty text.
  auto periods =
      Q("SELECT cp.period_ref AS periodRef, cp.description AS periodDesc, ip.value AS periodValue, convert(varchar, "
        "ip.start_date, 106) AS periodStart, convert(varchar, ip.end_date, 106) AS periodEnd, cgl.lookup_full_desc AS "
        "periodGrade, cc.description AS courseDesc, ic.value AS courseValue, ic.detail AS courseDescription, "
        "isNull(co.description, '') AS obj_desc, convert(varchar, ic.start_date, 106) AS courseStart, convert(varchar, "
        "ic.end_date, 106) AS courseEnd FROM ind_period ip  LEFT JOIN cpd_grade cg ON ip.grade_ref = cg.grade_ref LEFT "
        "JOIN "
        "lookup cgl ON cg.grade_lookup_ref = cgl.lookup_ref, cpd_period cp, ind_cpd ic LEFT JOIN cpd_source cs ON "
        "cs.ind_cpd_ref = ic.ind_CPD_ref LEFT JOIN cpd_object co ON co.object_ref = cs.object_ref, cpd_course cc WHERE "
        "cp.period_ref = ip.period_ref AND cc.course_ref = ic.course_ref AND ip.ind_period_ref = ic.ind_period_ref AND "
        "ip.ind_prog_ref = " +
        N(enrolment) + " ORDER BY ip.start_date asc, ip.end_date asc, ic.start_date asc, ic.end_date asc");
  ASSERT_EQ(periods.size(), 3u);
  // The indexes follow the select list: 1 is the period's description, 6 the course, 9 the
  // objective, and 10 and 11 the activity's start and end.
  EXPECT_EQ(periods[0][1], Variant("January to June 2024"));
  EXPECT_EQ(periods[0][6], Variant("Data protection update"));
  EXPECT_EQ(periods[0][9], Variant("Keep up to date with legislation"));
  EXPECT_EQ(periods[0][10], Variant("12 Feb 2024"));
  EXPECT_EQ(periods[1][11], Variant("16 Apr 2024"));
  EXPECT_EQ(periods[2][1], Variant("July to December 2024"));
  EXPECT_EQ(periods[2][9], Variant(""));  // an activity without an objective

  // The inner V supplies the location reference as text for the outer statement, so Smith's home
  // link must still have one.
  auto address =
      Q("SELECT display_name, building_number, building_name, address1, address2, address3, town, county, "
        "postcode, country FROM location l WHERE l.location_ref = " +
        V("SELECT location_ref FROM individual_loc WHERE ind_loc_ref = " + N(smithHome_)));
  ASSERT_EQ(address.size(), 1u);
  EXPECT_EQ(address[0][3], Variant("High Street"));
  // This query uses no isNull, so a missing building name arrives as a real null.
  EXPECT_TRUE(address[0][2].IsNull());
  EXPECT_EQ(address[0][8], Variant("LS1 1AA"));
}

}  // namespace
}  // namespace quillon
