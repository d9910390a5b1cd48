/*
 * Checks the database setup functions, the script and key helpers on literal input and the rest
 * against a real database file. The fixture gives each of its tests an empty embedded database in
 * the temporary directory, together with the schema and procedure scripts read from the source
 * tree. Steps build on each other: InitSchema must run before SeedDemo, and SeedDemo before
 * GenerateMembers or ReadDictionaryRows, and several tests check that a step taken too early or
 * twice throws. Results are mostly checked by counting rows through the fixture's own connection,
 * not by trusting what the functions return.
 */
#include "tools/db_setup.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <unistd.h>

#include "core/text.hpp"
#include "testing/odbc_drivers.hpp"
#include "testing/seeded_database.hpp"

namespace quillon::tools {
namespace {

std::string ReadSql(const char* name) { return quillon::testing::ReadSourceFile(std::string("sql/") + name); }

TEST(SplitBatches, SplitsOnLinesHoldingOnlyGo) {
  // The first GO ends batch one. The indented lower-case go closes an empty batch and the next GO
  // closes one holding only a comment, so both are dropped. In what is left GO stands inside a
  // string, at the start of GOTO and after a comment sign, none of which is a line of its own, so
  // it stays one batch.
  auto b = SplitBatches(
      "CREATE TABLE a (x int)\r\nGO\r\n  go  \n-- comment only\nGO\nSELECT 'GO'\nGOTO x\n  SELECT 1 -- GO\n");
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0], "CREATE TABLE a (x int)");
  // The input separates these lines with a bare \n but the expected text has \r\n: lines are
  // joined again with CRLF, and the line break after the last one is dropped.
  EXPECT_EQ(b[1], "SELECT 'GO'\r\nGOTO x\r\n  SELECT 1 -- GO");
  EXPECT_TRUE(SplitBatches("").empty());
  EXPECT_TRUE(SplitBatches("GO\nGO\n-- nothing\n").empty());
}

TEST(TablesInScript, NamesEveryCreatedTable) {
  // Covers lower-case keywords, a name on the line after CREATE TABLE, and a CREATE INDEX that
  // mentions a table without creating one. Names come back spelled as in the script.
  EXPECT_EQ(
      TablesInScript("create table One (a int)\nGO\nCREATE INDEX ix ON One (a)\nGO\nCREATE TABLE\n  two_b (b int)"),
      (std::vector<std::string>{"One", "two_b"}));
}

TEST(DuplicateKeys, ReportsEachRepeatedKeyOnce) {
  // GeneralEmail1 occurs three times but is reported once. The lower-case spelling is a different
  // key under exact comparison, so it neither adds to that count nor appears itself.
  std::vector<std::pair<std::string, Variant>> rows = {{"GeneralEmail1", Variant("a")},
                                                       {"GeneralEmail1", Variant("b")},
                                                       {"generalemail1", Variant("c")},
                                                       {"GeneralEmail1", Variant("d")},
                                                       {"GeneralFax1", Variant::Null()}};
  EXPECT_EQ(DuplicateKeys(rows), std::vector<std::string>{"GeneralEmail1"});
}

class Database : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter separates the tests of one process and the process id separates test processes
    // running at the same time, so no two fixtures share a file.
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("quillon_setup_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + ".db");
    // Process ids are reused, and CreateDatabaseFile leaves an existing file as it is, so a file
    // left by an aborted run would bring its old tables into the test.
    std::filesystem::remove(path_);
    // Creation has to come first, because opening an embedded database never makes the file.
    CreateDatabaseFile("Data Source=" + path_.string());
    conn_ = db::Open("Data Source=" + path_.string());
    schema_ = ReadSql("schema.sql");
    procedures_ = ReadSql("procedures.sql");
  }
  void TearDown() override {
    // The connection is closed and released and the thread's pool cleared before the file is
    // deleted, so the database is given up before its path disappears.
    conn_->Close();
    conn_.reset();
    db::ClearThreadPool();
    std::filesystem::remove(path_);
    // A database in WAL mode can have these two files beside it. Removing a path that does not
    // exist just returns false, so it does not matter whether SQLite has already deleted them.
    for (const char* companion : {"-wal", "-shm"}) std::filesystem::remove(path_.string() + companion);
  }

  // Reads the first field of the first row without testing for an empty result, so the statement
  // must return a row, as a plain count(*) does even over an empty table.
  int64_t Count(const std::string& sql) {
    auto r = conn_->Execute(sql);
    int64_t n = r->Field(0).ToLong();
    r->Close();
    return n;
  }

  // Column name (lower case) -> data type, as the schema view reports them.
  std::map<std::string, std::string> ColumnsOf(const std::string& table) {
    std::map<std::string, std::string> cols;
    auto r = conn_->Execute("SELECT column_name, data_type FROM information_schema.columns WHERE table_name = '" +
                            table + "'");
    for (; !r->Eof(); r->MoveNext()) cols[text::LCase(r->Field(0).ToString())] = text::LCase(r->Field(1).ToString());
    r->Close();
    return cols;
  }

  std::filesystem::path path_;
  std::unique_ptr<db::Connection> conn_;
  std::string schema_, procedures_;
};

TEST_F(Database, InitCreatesEveryTableAndRefusesASecondTime) {
  // The expected tables are taken from the script itself, so a table added to schema.sql is
  // covered without a change here.
  std::vector<std::string> tables = TablesInScript(schema_);
  // Guards the comparisons below: if the parser found nothing, both would hold trivially, an empty
  // list being equal to an empty list.
  ASSERT_GE(tables.size(), 30u);
  EXPECT_TRUE(ExistingTables(*conn_, tables).empty());
  InitSchema(*conn_, schema_, procedures_);
  // Compares whole vectors, so the tables must come back in script order and with the script's
  // spelling.
  EXPECT_EQ(ExistingTables(*conn_, tables), tables);

  // A try block instead of EXPECT_THROW, because the error's number and text are examined too.
  // FAIL returns from the test and throws nothing, so the handler below cannot mistake it for the
  // refusal.
  try {
    InitSchema(*conn_, schema_, procedures_);
    FAIL() << "a second init must be refused";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), err::kInvalidCall);
    EXPECT_NE(e.description().find("lookup_type"), std::string::npos) << e.description();
  }
}

// Every table and column the library's SQL names, with the data type where the duplicate
// search (which formats values by the reported type) or the forms depend on it.
TEST_F(Database, SchemaHoldsEveryColumnTheLibraryNames) {
  InitSchema(*conn_, schema_, procedures_);
  // Columns are listed in lower case because ColumnsOf lower-cases its keys; a name with a capital
  // letter would never be found.
  const std::map<std::string, std::vector<std::string>> required = {
      {"web_text", {"web_text_area", "web_text_label", "text_id", "web_text"}},
      {"web_config", {"global_config", "setting"}},
      {"individual",
       {"individual_ref", "individual_status", "title", "forenames", "initials", "surname", "honours", "known_as",
        "salutation", "label_name", "date_of_birth", "gender", "comments", "previous_surname", "overseas",
        "exclude_direct_m", "type", "ni_number"}},
      {"organisation",
       {"organisation_ref", "type", "company_name", "trading_as", "label_name", "overseas", "head_office", "comments",
        "status", "exclude_direct_m"}},
      {"member",
       {"member_ref", "individual_ref", "organisation_ref", "account_name", "invoice_location", "receipt_location"}},
      {"contact",
       {"contact_ref", "organisation_ref", "individual_ref", "job_title", "display_name", "contact_status", "type",
        "valid_from", "valid_to", "main_contact", "main_organisation", "exclude_direct_m", "rank"}},
      {"location",
       {"location_ref", "display_name", "building_number", "building_name", "address1", "address2", "address3", "town",
        "county", "postcode", "country", "country_ref", "region1", "region2"}},
      {"individual_loc",
       {"ind_loc_ref", "individual_ref", "differentiator", "type", "location_ref", "valid_from", "valid_to",
        "main_location", "edit_link", "comments"}},
      {"organisation_loc",
       {"org_loc_ref", "organisation_ref", "differentiator", "type", "location_ref", "valid_from", "valid_to",
        "main_location", "edit_link", "comments"}},
      {"contact_loc",
       {"cont_loc_ref", "contact_ref", "differentiator", "type", "location_ref", "valid_from", "valid_to",
        "main_location", "edit_link", "comments"}},
      {"telephone",
       {"telephone_ref", "individual_ref", "organisation_ref", "contact_ref", "type", "std_code", "number", "extension",
        "main_number", "comments", "valid_from", "valid_to"}},
      {"email", {"email_ref", "email_address", "individual_ref", "organisation_ref", "type"}},
      {"lookup", {"lookup_ref", "lookup_code", "lookup_full_desc", "lookup_type_ref", "valid_to"}},
      {"lookup_type", {"lookup_type_ref", "lookup_type_code"}},
      {"app_profile", {"section", "entry", "value"}},
      {"web_mailmerge", {"web_mailmerge_ref", "merge_field", "merge_description", "merge_sql"}},
      {"web_mailmerge_permission", {"web_mailmerge_ref", "web_mailmerge_group_ref"}},
      {"FormValidator", {"formguid", "securita", "inserteddatetime"}},
      {"FormValidatorData", {"formguid", "name", "value", "inserteddatetime"}},
      {"cpd_programme", {"programme_ref", "description", "unit"}},
      {"ind_programme", {"ind_prog_ref", "programme_ref", "value", "start_date", "end_date", "status", "grade_ref"}},
      {"cpd_grade", {"grade_ref", "grade_lookup_ref"}},
      {"ind_period", {"ind_period_ref", "ind_prog_ref", "period_ref", "value", "start_date", "end_date", "grade_ref"}},
      {"cpd_period", {"period_ref", "description"}},
      {"ind_cpd", {"ind_cpd_ref", "ind_period_ref", "course_ref", "value", "detail", "start_date", "end_date"}},
      {"cpd_source", {"ind_cpd_ref", "object_ref"}},
      {"cpd_object", {"object_ref", "description"}},
      {"cpd_course", {"course_ref", "description"}},
  };
  for (const auto& [table, columns] : required) {
    // A table that does not exist gives an empty map, so each of its columns is reported. As these
    // are EXPECT checks, one run lists everything missing instead of stopping at the first gap.
    std::map<std::string, std::string> have = ColumnsOf(table);
    for (const std::string& column : columns) {
      EXPECT_TRUE(have.count(column)) << table << "." << column;
    }
  }

  struct TypeCase {
    const char* table;
    const char* column;
    const char* type;
  };
  const TypeCase types[] = {{"individual", "surname", "varchar"},
                            {"location", "postcode", "varchar"},
                            {"individual", "date_of_birth", "datetime"},
                            {"individual", "gender", "char"},
                            {"member", "member_ref", "int"},
                            {"location", "region2", "smallint"}};
  // Indexing the returned map adds an empty string for an absent column, so a missing column shows
  // up as a mismatch with an empty type.
  for (const TypeCase& t : types) EXPECT_EQ(ColumnsOf(t.table)[t.column], t.type) << t.table << "." << t.column;
}

TEST_F(Database, SeedLoadsAConsistentDemoDataSet) {
  EXPECT_THROW(SeedDemo(*conn_), Error);  // no schema yet
  InitSchema(*conn_, schema_, procedures_);
  SeedSummary s = SeedDemo(*conn_);
  EXPECT_GT(s.lookups, 30);
  EXPECT_GE(s.individuals, 3);
  EXPECT_EQ(s.organisations, 1);
  // The summary is checked against the stored rows, so it has to count what was really inserted.
  EXPECT_EQ(Count("SELECT count(*) FROM individual"), s.individuals);
  EXPECT_EQ(Count("SELECT count(*) FROM web_text"), s.webTexts);

  // The queries the forms run: the UK default country and the list of current countries.
  EXPECT_EQ(Count("SELECT count(*) FROM lookup l, lookup_type lt WHERE l.lookup_type_ref = lt.lookup_type_ref AND "
                  "lt.lookup_type_code = 'CTRY' AND l.lookup_code = 'UK'"),
            1);
  // Strictly less: the demo data must hold at least one country whose valid_to has passed,
  // otherwise the filter on current countries would go untested.
  EXPECT_LT(Count("SELECT count(*) FROM lookup l, lookup_type lt WHERE l.lookup_type_ref = lt.lookup_type_ref AND "
                  "lt.lookup_type_code = 'CTRY' AND (l.valid_to is null OR l.valid_to > getdate())"),
            Count("SELECT count(*) FROM lookup l, lookup_type lt WHERE l.lookup_type_ref = lt.lookup_type_ref AND "
                  "lt.lookup_type_code = 'CTRY'"));
  EXPECT_GT(Count("SELECT count(*) FROM lookup l JOIN lookup_type t ON t.lookup_type_ref = l.lookup_type_ref "
                  "WHERE t.lookup_type_code = 'TELT' AND l.lookup_code LIKE 'FAX%'"),
            0);
  EXPECT_GT(Count("SELECT count(*) FROM lookup WHERE lookup_code LIKE 'WWW%'"), 0);

  // Every owner with links has exactly one main location; every individual member an invoice location.
  for (const char* sql :
       {"SELECT count(*) FROM individual i WHERE (SELECT count(*) FROM individual_loc l WHERE l.individual_ref = "
        "i.individual_ref AND l.main_location = 'Y') <> 1",
        "SELECT count(*) FROM organisation o WHERE (SELECT count(*) FROM organisation_loc l WHERE l.organisation_ref = "
        "o.organisation_ref AND l.main_location = 'Y') <> 1",
        "SELECT count(*) FROM member WHERE invoice_location IS NULL",
        "SELECT count(*) FROM organisation o WHERE (SELECT count(*) FROM contact c WHERE c.organisation_ref = "
        "o.organisation_ref AND c.main_contact = 'Y') <> 1"}) {
    // Each query counts the rows that break its rule, so 0 is a pass. The <> 1 catches an owner
    // with no main row as well as one with two.
    EXPECT_EQ(Count(sql), 0) << sql;
  }

  // The name templates, a member per party, the settings the forms read and a report.
  EXPECT_EQ(Count("SELECT count(*) FROM app_profile WHERE section = 'LabelName'"), 3);
  EXPECT_EQ(Count("SELECT count(*) FROM member"), s.individuals + s.organisations);
  EXPECT_EQ(Count("SELECT count(*) FROM web_config WHERE global_config LIKE 'globalLocationUpdate_%'"), 2);
  EXPECT_GT(Count("SELECT count(*) FROM web_mailmerge m JOIN web_mailmerge_permission p ON p.web_mailmerge_ref = "
                  "m.web_mailmerge_ref AND web_mailmerge_group_ref = 1"),
            0);
  EXPECT_GT(Count("SELECT count(*) FROM ReportPageInstance"), 0);
  EXPECT_GT(Count("SELECT count(*) FROM ReportPageInstanceParameter"), 0);
  EXPECT_GT(Count("SELECT count(*) FROM ind_cpd"), 0);

  // A second seed is refused and adds nothing.
  EXPECT_THROW(SeedDemo(*conn_), Error);
  EXPECT_EQ(Count("SELECT count(*) FROM individual"), s.individuals);
}

// Generated members on both kinds of connection: every one with its main home location and
// e-mail row, the links pointing at the member's own rows, postcodes and addresses its own.
TEST_F(Database, GeneratedMembersAreLinkedToRowsOfTheirOwn) {
  InitSchema(*conn_, schema_, procedures_);
  EXPECT_THROW(GenerateMembers(*conn_, "Data Source=" + path_.string(), 10), Error) << "no lookups yet";
  SeedDemo(*conn_);
  // Used below as the largest member reference too, which holds as long as the seed numbers its
  // members from 1 without gaps. With 4 seeded members, for instance, the first generated one
  // would be 5 and the 1200th would be 1204.
  const int64_t seeded = Count("SELECT count(*) FROM member");
  // Two counts below the lower limit of 1, and the first one above the upper limit of 1,000,000.
  for (int32_t bad : {0, -1, 1000001})
    EXPECT_THROW(GenerateMembers(*conn_, "Data Source=" + path_.string(), bad), Error);
  EXPECT_EQ(GenerateMembers(*conn_, "Data Source=" + path_.string(), 1200), seeded + 1);
  int64_t generated = 1200;
  // Without the driver this part is skipped and `generated` stays at 1200, so the checks after it
  // still hold.
  if (quillon::testing::OdbcDriverRegistered("SQLite3")) {
    // The multi-row statements a server gets, through the SQLite ODBC driver on the same file.
    const std::string odbc = quillon::testing::SqliteOdbcConnectionString(path_.string());
    auto server = db::Open(odbc);
    // The second run must continue after the 1200 members of the first, so its first reference is
    // 1200 + 1 above the seeded ones.
    EXPECT_EQ(GenerateMembers(*server, odbc, 700), seeded + 1201);
    server->Close();
    generated += 700;
  }
  EXPECT_EQ(Count("SELECT count(*) FROM member"), seeded + generated);
  // The first query counts a member once only if its main location is also its invoice location
  // and it has one main e-mail: a missing link lowers the total and a duplicate raises it. The
  // other two take references above 6 and 7 as the generated rows, so these limits must follow the
  // seed's own locations and e-mails. A distinct count equal to `generated`, 1900 with both runs,
  // means no value repeats.
  for (const std::string& sql : std::vector<std::string>{
           "SELECT count(*) FROM member m JOIN individual_loc l ON l.individual_ref = m.individual_ref AND "
           "l.main_location = 'Y' AND l.location_ref = m.invoice_location JOIN location o ON o.location_ref = "
           "l.location_ref JOIN email e ON e.individual_ref = m.individual_ref AND e.main_email = 'Y' WHERE "
           "m.member_ref > " +
               std::to_string(seeded),
           "SELECT count(DISTINCT postcode) FROM location WHERE location_ref > 6",
           "SELECT count(DISTINCT email_address) FROM email WHERE email_ref > 7",
       })
    EXPECT_EQ(Count(sql), generated) << sql;
  // Shows that surnames vary widely across the generated members instead of repeating a handful.
  EXPECT_GT(Count("SELECT count(DISTINCT surname) FROM individual"), 250);
}

TEST_F(Database, DictionaryRowsAreKeyedAsTheApplicationNeedsThem) {
  InitSchema(*conn_, schema_, procedures_);
  SeedDemo(*conn_);
  DictionaryRows rows = ReadDictionaryRows(*conn_);
  // A map keeps only the first of several equal keys and would hide a repeat, which is why the
  // duplicate checks below use the original row lists.
  std::map<std::string, Variant> text(rows.showText.begin(), rows.showText.end());
  std::map<std::string, Variant> config(rows.webConfig.begin(), rows.webConfig.end());
  // Asserted before indexing, since operator[] would quietly insert an empty value for a missing
  // key. The trailing 1 of the key is the text_id.
  ASSERT_TRUE(text.count("GeneralEmail1"));
  EXPECT_EQ(text["GeneralEmail1"].ToString(), "Email:");
  EXPECT_EQ(text["UpdateCompanyNameLabel1"].ToString(), "Company/Organisation Name:");
  ASSERT_TRUE(config.count("globalTelNoDisp"));
  EXPECT_EQ(config["globalTelNoDisp"].ToString(), "1");
  EXPECT_TRUE(DuplicateKeys(rows.showText).empty());
  EXPECT_TRUE(DuplicateKeys(rows.webConfig).empty());
}

}  // namespace
}  // namespace quillon::tools
