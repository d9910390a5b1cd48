/*
 * Sets up, fills and inspects a quillon database, on the embedded SQLite engine or on a server
 * reached through db::Connection. InitSchema cuts the schema script into batches, refuses a
 * database that already holds one of its tables, and then runs them. SeedDemo needs that schema
 * still empty and hands over to Seeder, which keeps the identities of inserted rows in memory so
 * that later rows can refer to them. GenerateMembers builds on seeded lookups and writes numbered
 * members, through prepared statements on the embedded engine or multi-row INSERTs on a server.
 * The remaining functions guard against creating a file by accident, check a file's integrity,
 * format query results and read the dictionary rows.
 */
#include "tools/db_setup.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "core/text.hpp"
#include "data/result_text.hpp"
#include "db/connection_string.hpp"
#include "db/odbc/odbc_api.hpp"
#include "db/sqlite/sqlite_connection.hpp"
#include "db/sqlite/sqlite_files.hpp"
#include "reports/procedure_support.hpp"

namespace quillon::tools {
namespace {

using db::procedures::InsertReturningIdentity;
using db::procedures::Quote;

constexpr const char* kSource = "quillon.tools";

// Returns a view into the caller's text, so it is valid only as long as that text. A carriage
// return is cut at the end only, where a CRLF script leaves one.
std::string_view TrimLine(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r')) t.remove_suffix(1);
  return t;
}

bool IsBlankOrComment(std::string_view line) {
  std::string_view t = TrimLine(line);
  return t.empty() || t.substr(0, 2) == "--";
}

// The separator must stand alone on its line apart from blanks, so "GO 5" or "GO -- next" is
// ordinary text and stays in the batch.
bool IsGoLine(std::string_view line) { return text::IEquals(TrimLine(line), "GO"); }

// Compares ASCII ranges rather than calling isalnum, so the answer does not depend on the locale
// and a negative char is no problem.
bool IsIdentChar(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
}

// The separator goes in once something has been written, so an empty item at the front adds none:
// {"", "a"} gives "a". The table names InitSchema passes are not empty.
std::string Join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += sep;
    out += item;
  }
  return out;
}

// Reads the first column of the first row as an integer, which makes it serve for any
// single-number query: MaxRef and the lookup search in GenerateMembers use it too. No result or no
// row counts as 0.
int64_t CountRows(db::Connection& c, const std::string& sql) {
  auto r = c.Execute(sql);
  int64_t n = (r && !r->Eof()) ? r->Field(0).ToLong() : 0;
  if (r) r->Close();
  return n;
}

// SQL literals for the demo rows.
std::string Q(std::string_view s) { return Quote(s); }
// Turns an empty text into NULL, where Q keeps it as an empty literal. The demo tables write ""
// for a value that is absent.
std::string OrNull(std::string_view s) { return s.empty() ? "NULL" : Quote(s); }
// Zero and negative numbers become NULL, so this suits references, which count from 1, and not
// plain quantities.
std::string Num(int32_t v) { return v > 0 ? std::to_string(v) : "NULL"; }
// Dates as unseparated ISO texts, which SQL Server reads the same in every language.
std::string Day(std::string_view yyyymmdd) { return yyyymmdd.empty() ? "NULL" : Quote(yyyymmdd); }

// Loads the demo rows. Keeps the identities it needs for the link rows.
class Seeder {
 public:
  // Holds a reference to the caller's connection, which has to outlive the Seeder.
  explicit Seeder(db::Connection& c) : c_(c) {}

  // The order matters. Lookups fills the maps that Settings, WebTexts, Parties and Cpd read
  // through Lookup, and Parties sets smithRef_, which Cpd enrols. MailMerge and Report use nothing
  // from the other steps.
  SeedSummary Run() {
    Lookups();
    Settings();
    WebTexts();
    Parties();
    MailMerge();
    Cpd();
    Report();
    return summary_;
  }

 private:
  // Runs one INSERT and returns the identity the database gave the row. Link rows are built from
  // these returned values, so the demo data assumes no particular numbering.
  int32_t Insert(const std::string& sql) { return InsertReturningIdentity(c_, sql); }
  void Exec(const std::string& sql) {
    auto r = c_.Execute(sql);
    if (r) r->Close();
  }

  // Finds a reference by "TYPE/CODE". The type has to be part of the key because codes repeat
  // between types: HOME exists under LOCT and EMLT, ACTIVE under INDS and ORGS. An unknown key
  // throws, so a misspelt code in the demo rows stops the seeding instead of storing a reference
  // of 0.
  int32_t Lookup(const std::string& type, const std::string& code) {
    auto it = lookups_.find(type + "/" + code);
    if (it == lookups_.end())
      throw Error(err::kInvalidCall, "Demo data names an unknown lookup " + type + "/" + code, kSource);
    return it->second;
  }

  // Inserts each type first, since its identity goes into lookup_type_ref of its rows, and records
  // each row in both maps under the same key.
  void Lookups() {
    struct Row {
      const char* code;
      const char* desc;
      const char* validTo;
    };
    // The rows stand inside their type, so a lookup cannot be listed without one. An empty validTo
    // becomes NULL through Day; of the rows below only YU has an end date.
    struct Type {
      const char* code;
      const char* desc;
      std::vector<Row> rows;
    };
    // Codes used elsewhere in Seeder must appear here, and GenerateMembers searches the table for
    // LOCT/HOME, EMLT/HOME, INDS/ACTIVE, INDT/FULL and CTRY/UK. Removing one of those makes it
    // refuse to run.
    const std::vector<Type> types = {
        {"CTRY",
         "Countries",
         {{"UK", "United Kingdom", ""},
          {"IE", "Ireland", ""},
          {"FR", "France", ""},
          {"DE", "Germany", ""},
          {"NL", "Netherlands", ""},
          {"US", "United States", ""},
          {"CA", "Canada", ""},
          {"AU", "Australia", ""},
          {"NZ", "New Zealand", ""},
          {"ZA", "South Africa", ""},
          {"YU", "Yugoslavia", "20030204"}}},
        {"LOCT",
         "Location types",
         {{"HOME", "Home", ""}, {"WORK", "Work", ""}, {"INVOICE", "Invoice", ""}, {"DELIVERY", "Delivery", ""}}},
        {"EMLT", "E-mail types", {{"HOME", "Home e-mail", ""}, {"WORK", "Work e-mail", ""}, {"WWW", "Web site", ""}}},
        {"TELT",
         "Telephone and fax types",
         {{"TELHOME", "Home telephone", ""},
          {"TELWORK", "Work telephone", ""},
          {"MOBILE", "Mobile", ""},
          {"FAXHOME", "Home fax", ""},
          {"FAXWORK", "Work fax", ""}}},
        {"TITL",
         "Titles",
         {{"MR", "Mr", ""},
          {"MRS", "Mrs", ""},
          {"MISS", "Miss", ""},
          {"MS", "Ms", ""},
          {"DR", "Dr", ""},
          {"PROF", "Professor", ""},
          {"SIR", "Sir", ""}}},
        {"INDS",
         "Individual statuses",
         {{"ACTIVE", "Active", ""}, {"LAPSED", "Lapsed", ""}, {"RESIGNED", "Resigned", ""}}},
        {"INDT",
         "Individual types",
         {{"FULL", "Full member", ""}, {"STUDENT", "Student member", ""}, {"RETIRED", "Retired member", ""}}},
        {"ORGS", "Organisation statuses", {{"ACTIVE", "Active", ""}, {"CLOSED", "Closed", ""}}},
        {"ORGT",
         "Organisation types",
         {{"LTD", "Private limited company", ""},
          {"PLC", "Public limited company", ""},
          {"CHARITY", "Charity", ""},
          {"PUBLIC", "Public body", ""}}},
        {"CONS", "Contact statuses", {{"CURRENT", "Current", ""}, {"FORMER", "Former", ""}}},
        {"CONT", "Contact types", {{"PRIMARY", "Primary contact", ""}, {"BILLING", "Billing contact", ""}}},
        {"CPDU", "CPD units", {{"HOURS", "Hours", ""}, {"POINTS", "Points", ""}}},
        {"CPDS", "CPD programme statuses", {{"OPEN", "Open", ""}, {"COMPLETE", "Complete", ""}}},
        {"CPDG", "CPD grades", {{"SATISF", "Satisfactory", ""}, {"MERIT", "Merit", ""}}},
    };
    for (const Type& t : types) {
      int32_t typeRef = Insert("INSERT INTO lookup_type (lookup_type_code, lookup_type_desc) VALUES (" + Q(t.code) +
                               ", " + Q(t.desc) + ")");
      for (const Row& r : t.rows) {
        int32_t ref = Insert(
            "INSERT INTO lookup (lookup_type_ref, lookup_code, lookup_full_desc, valid_from, valid_to) "
            "VALUES (" +
            std::to_string(typeRef) + ", " + Q(r.code) + ", " + Q(r.desc) + ", " + Day("20000101") + ", " +
            Day(r.validTo) + ")");
        // Both maps get the key together, which is why the later descriptions_.at calls succeed
        // for any key found in lookups_.
        lookups_[std::string(t.code) + "/" + r.code] = ref;
        descriptions_[std::string(t.code) + "/" + r.code] = r.desc;
        // Counts lookup values and not their types: the table above gives 52 from 14 types.
        ++summary_.lookups;
      }
    }
  }

  void Setting(const std::string& name, const std::string& value) {
    Exec("INSERT INTO web_config (global_config, setting) VALUES (" + Q(name) + ", " + Q(value) + ")");
    ++summary_.settings;
  }

  void Settings() {
    Setting("globalShowLabel", "False");
    Setting("globalLabelsMyIPOnly", "False");
    Setting("globalLablesIPAddress", "127.0.0.1");
    Setting("globalDisplayAsReadOnly", "0");
    // Home addresses are changed in place; work addresses are replaced, keeping the old one.
    Setting("globalLocationUpdate_" + std::to_string(Lookup("LOCT", "HOME")), "1");
    // The setting's name ends in the identity the database gave the lookup, so it can only be
    // formed after Lookups has run. If WORK got reference 13, the row is named
    // globalLocationUpdate_13.
    Setting("globalLocationUpdate_" + std::to_string(Lookup("LOCT", "WORK")), "2");
    Setting("globalNewUpdate", "3");
    Setting("globalEnablePaf", "False");
    Setting("globalEmailUpd", "1");
    Setting("globalPortalEmailUpd", "1");
    Setting("globalTeleUpd", "1");
    Setting("globalTelNoDisp", "1");

    // These rows go into app_profile through Exec and not through Setting, so summary_.settings
    // does not count them. The angle-bracket names are stored as they stand.
    const char* profile[][3] = {{"LabelName", "Salutation", "Dear <Title> <Surname>"},
                                {"LabelName", "KnownAs", "<Forename1>"},
                                {"LabelName", "Label", "<Title> <Initials> <Surname> <Honours>"}};
    for (const auto& p : profile) {
      Exec("INSERT INTO app_profile (section, entry, value) VALUES (" + Q(p[0]) + ", " + Q(p[1]) + ", " + Q(p[2]) +
           ")");
    }
  }

  // Stores one wording with text_id fixed at 1. An empty wording becomes NULL. A row is identified
  // by area, label and text_id together, so each pair of area and label should be passed once.
  void Text(const std::string& area, const std::string& label, const std::string& wording) {
    Exec("INSERT INTO web_text (web_text_area, web_text_label, text_id, web_text) VALUES (" + Q(area) + ", " +
         Q(label) + ", 1, " + OrNull(wording) + ")");
    ++summary_.webTexts;
  }

  void WebTexts() {
    const char* general[][2] = {
        {"DisplayName", "Display Name:"},
        {"Differentiator", "Differentiator:"},
        {"Address1", "Address:"},
        {"Address2", "[/BLANK]"},
        {"Address3", "[/BLANK]"},
        {"Town", "Town:"},
        {"County", "County:"},
        {"PostCode", "Postcode:"},
        {"Country", "Country:"},
        {"LocationComments", "Comments:"},
        {"NoCountryList", "[Not Specified]"},
        {"LocType", "Location Type:"},
        {"MainLocation", "Main Location:"},
        {"PAFText", "Please enter the house number into address line 1 and the postcode and click 'find address'."},
        {"Title", "Title:"},
        {"Forename", "Forename(s):"},
        {"Surname", "Surname:"},
        {"Salutation", "Salutation:"},
        {"Honours", "Honours:"},
        {"DOB", "Date Of Birth:"},
        {"DOBMask", "(dd-mmm-yyyy)"},
        {"Gender", "Gender:"},
        {"GenderMale", "Male"},
        {"GenderFemale", "Female"},
        {"Email", "Email:"},
        {"EmailType", "Email Type"},
        {"EmailDefault", "Default Email:"},
        {"Telephone", "Telephone:"},
        {"TelephoneType", "Telephone Type"},
        {"TelephoneDefault", "Default Number:"},
        {"PhoneType", "Telephone Type"},
        {"Fax", "Fax:"},
        {"FaxType", "Fax Type"},
        {"Extension", "Ext:"},
        {"OrgParentTitle", "Parent"},
        {"OrgTypeTitle", "Type"},
        {"OrgStatusTitle", "Status"},
        {"OrgHeadCount", "Head Count"},
    };
    for (const auto& g : general) Text("General", g[0], g[1]);
    Text("Update", "CompanyNameLabel", "Company/Organisation Name:");
    // A site may rename single lookup values; the key is the lookup reference.
    Text("Lookup", std::to_string(Lookup("TELT", "MOBILE")), "Mobile telephone");
    // The country's wording changes here only. The lookup row and the country name AddLocation
    // copies keep "United Kingdom".
    Text("Lookup", std::to_string(Lookup("CTRY", "UK")), "United Kingdom (UK)");
    // Every other lookup value under its own description, so that the demo's dictionary holds
    // each option text a page shows and no page looks one up in the table.
    const std::set<std::string> renamed = {"TELT/MOBILE", "CTRY/UK"};
    // Goes through the map in key order, so the rows come out the same way on each run. Skipping
    // the renamed keys matters: without it MOBILE and UK would get a second row with the same
    // area, label and text_id. Of 52 lookups, 50 are written here.
    for (const auto& [key, ref] : lookups_)
      if (!renamed.count(key)) Text("Lookup", std::to_string(ref), descriptions_.at(key));
    // The label with a space is a key of its own beside "DisplayName" in the list above; both rows
    // are stored.
    Text("General", "Display Name", "Display Name:");
    Text("General", "NiNumber", "NI Number:");
    Text("MailMerge", "[Salutation]", "Salutation (Dear ...)");
  }

  // One demo person as literals. An empty string means NULL in the table, dob is written yyyymmdd,
  // and status and type are codes under INDS and INDT, which AddPerson turns into references.
  struct Person {
    const char* title;
    const char* forenames;
    const char* initials;
    const char* surname;
    const char* honours;
    const char* knownAs;
    const char* salutation;
    const char* label;
    const char* dob;
    const char* gender;
    const char* overseas;
    const char* status;
    const char* type;
    const char* ni;
  };

  // Inserts the individual and then the member row that points at it, and returns the individual's
  // reference, not the member's. The member row starts without invoice and receipt locations
  // because no address exists yet; Parties fills them in later.
  int32_t AddPerson(const Person& p) {
    int32_t ref = Insert(
        "INSERT INTO individual (individual_status, title, forenames, initials, surname, honours, known_as, "
        "salutation, "
        "label_name, date_of_birth, gender, comments, previous_surname, overseas, exclude_direct_m, type, ni_number) "
        "VALUES (" +
        Num(Lookup("INDS", p.status)) + ", " + OrNull(p.title) + ", " + OrNull(p.forenames) + ", " +
        OrNull(p.initials) + ", " + OrNull(p.surname) + ", " + OrNull(p.honours) + ", " + OrNull(p.knownAs) + ", " +
        OrNull(p.salutation) + ", " + OrNull(p.label) + ", " + Day(p.dob) + ", " + OrNull(p.gender) + ", NULL, NULL, " +
        OrNull(p.overseas) + ", 'N', " + Num(Lookup("INDT", p.type)) + ", " + OrNull(p.ni) + ")");
    // The label doubles as the account name. The member's own identity is dropped, as later steps
    // find the row by individual_ref.
    Insert("INSERT INTO member (individual_ref, account_name) VALUES (" + std::to_string(ref) + ", " + Q(p.label) +
           ")");
    ++summary_.individuals;
    return ref;
  }

  // An address as literals. An empty number, address2 or county is stored as NULL, while
  // countryCode must be a code under CTRY.
  struct Address {
    const char* number;
    const char* address1;
    const char* address2;
    const char* town;
    const char* county;
    const char* postcode;
    const char* countryCode;
  };

  // Inserts the address alone and returns its reference; Link ties it to an owner. One location
  // can thus serve several owners, as the office does for the organisation and its contact.
  int32_t AddLocation(const Address& a) {
    int32_t country = Lookup("CTRY", a.countryCode);
    // The row carries the country both as text and as a reference. The two come from the same
    // lookup key, so they agree.
    std::string countryName = descriptions_.at(std::string("CTRY/") + a.countryCode);
    // Builds the one-line name, leaving out the parts that are empty. Number 12, High Street,
    // Leeds, West Yorkshire gives "12 High Street, Leeds, WEST YORKSHIRE"; Canal Wharf has no
    // number and starts with the street line; the Paris address has no county and ends with the
    // town.
    std::string display = std::string(a.number).empty() ? a.address1 : std::string(a.number) + " " + a.address1;
    display += std::string(", ") + a.town;
    if (!std::string(a.county).empty()) display += ", " + text::UCase(a.county);
    ++summary_.locations;
    return Insert(
        "INSERT INTO location (display_name, building_number, building_name, address1, address2, address3, town, "
        "county, postcode, country, country_ref, region1, region2) VALUES (" +
        Q(display) + ", " + OrNull(a.number) + ", NULL, " + Q(a.address1) + ", " + OrNull(a.address2) + ", NULL, " +
        Q(a.town) + ", " + OrNull(a.county) + ", " + Q(a.postcode) + ", " + Q(countryName) + ", " +
        std::to_string(country) + ", NULL, NULL)");
  }

  // Links a location to an owner; `table` and `owner` name the link table and its owner column.
  int32_t Link(const std::string& table, const std::string& owner, int32_t ownerRef, int32_t location,
               const std::string& typeCode, bool main, int editLink, const std::string& differentiator = "") {
    // The table and column names go into the statement unquoted, so they must be fixed identifiers
    // from this code, not outside text. A link that is not the main one stores NULL in
    // main_location, whereas Phone and Email write 'N' in their flags.
    return Insert("INSERT INTO " + table + " (" + owner +
                  ", location_ref, differentiator, type, valid_from, main_location, edit_link, comments) VALUES (" +
                  std::to_string(ownerRef) + ", " + std::to_string(location) + ", " + Q(differentiator) + ", " +
                  std::to_string(Lookup("LOCT", typeCode)) + ", " + Day("20240115") + ", " + (main ? "'Y'" : "NULL") +
                  ", " + std::to_string(editLink) + ", NULL)");
  }

  // Here `owner` names the column that takes the reference, individual_ref or organisation_ref.
  // Fax numbers go through this method too and differ only in their type code.
  void Phone(const std::string& owner, int32_t ownerRef, const std::string& typeCode, const char* std,
             const char* number, const char* ext, bool main) {
    // An empty dialling code or extension becomes NULL. valid_to is NULL as well, so the number
    // has no end date.
    Exec("INSERT INTO telephone (" + owner +
         ", type, std_code, number, extension, main_number, comments, valid_from, "
         "valid_to) VALUES (" +
         std::to_string(ownerRef) + ", " + std::to_string(Lookup("TELT", typeCode)) + ", " + OrNull(std) + ", " +
         Q(number) + ", " + OrNull(ext) + ", " + (main ? "'Y'" : "'N'") + ", NULL, " + Day("20240115") + ", NULL)");
  }

  // Web sites are stored as e-mail rows of type WWW, so the text is not necessarily a mail
  // address.
  int32_t Email(const std::string& owner, int32_t ownerRef, const std::string& typeCode, const char* address,
                bool main) {
    return Insert("INSERT INTO email (" + owner + ", type, email_address, main_email, valid_from) VALUES (" +
                  std::to_string(ownerRef) + ", " + std::to_string(Lookup("EMLT", typeCode)) + ", " + Q(address) +
                  ", " + (main ? "'Y'" : "'N'") + ", " + Day("20240115") + ")");
  }

  // Works from the referenced rows towards the referring ones: people and addresses first, then
  // the links, the members' invoice locations and the contact points, and last the organisation
  // with its contacts.
  void Parties() {
    // Individuals: a full member with home and work addresses, one with an apostrophe in the
    // name, a contact of the organisation and an overseas member.
    int32_t smith = AddPerson({"Mr", "John Paul", "J P", "Smith", "", "John", "Dear Mr Smith", "Mr J P Smith",
                               "19700512", "M", "", "ACTIVE", "FULL", "AB123456C"});
    int32_t obrien = AddPerson({"Dr", "Mary-Jane", "M-J", "O'Brien", "PhD", "Mary-Jane", "Dear Dr O'Brien",
                                "Dr M-J O'Brien PhD", "19811103", "F", "", "ACTIVE", "FULL", "CD654321A"});
    int32_t jones = AddPerson({"Mrs", "Anne", "A", "Jones", "", "Anne", "Dear Mrs Jones", "Mrs A Jones", "19650227",
                               "F", "", "ACTIVE", "FULL", "EF112233B"});
    int32_t dubois = AddPerson({"Mr", "Pierre", "P", "Dubois", "", "Pierre", "Dear Mr Dubois", "Mr P Dubois",
                                "19900618", "M", "Y", "ACTIVE", "STUDENT", ""});
    // Kept for Cpd, which runs after this method and enrols the same person.
    smithRef_ = smith;

    // Each address is inserted once and its reference kept in a variable, because the links and
    // the invoice locations below both need it.
    int32_t smithHome = AddLocation({"12", "High Street", "", "Leeds", "West Yorkshire", "LS1 1AA", "UK"});
    int32_t smithWork = AddLocation({"", "Canal Wharf", "Holbeck", "Leeds", "West Yorkshire", "LS11 5PS", "UK"});
    int32_t obrienHome = AddLocation({"7", "Quay Street", "", "Manchester", "Greater Manchester", "M3 3JE", "UK"});
    int32_t joinesHome = AddLocation({"3", "Church Lane", "", "York", "North Yorkshire", "YO1 7HH", "UK"});
    int32_t duboisHome = AddLocation({"18", "Rue de Rivoli", "", "Paris", "", "75004", "FR"});
    int32_t office = AddLocation({"4", "Riverside Park", "Kirkstall Road", "Leeds", "West Yorkshire", "LS3 1LH", "UK"});

    Link("individual_loc", "individual_ref", smith, smithHome, "HOME", true, 1);
    // The differentiator is given here only, on the second of Smith's two addresses. The other
    // links store an empty text, not NULL, since Link quotes it with Q.
    Link("individual_loc", "individual_ref", smith, smithWork, "WORK", false, 1, "Head office");
    Link("individual_loc", "individual_ref", obrien, obrienHome, "HOME", true, 1);
    Link("individual_loc", "individual_ref", jones, joinesHome, "HOME", true, 1);
    Link("individual_loc", "individual_ref", dubois, duboisHome, "HOME", true, 1);
    struct Invoice {
      int32_t individual, location;
    };
    // Completes the member rows AddPerson left without locations. Each person's home address
    // becomes both the invoice and the receipt location; the rows are found by individual_ref.
    for (Invoice inv : {Invoice{smith, smithHome}, Invoice{obrien, obrienHome}, Invoice{jones, joinesHome},
                        Invoice{dubois, duboisHome}}) {
      Exec("UPDATE member SET invoice_location = " + std::to_string(inv.location) + ", receipt_location = " +
           std::to_string(inv.location) + " WHERE individual_ref = " + std::to_string(inv.individual));
    }

    Phone("individual_ref", smith, "TELHOME", "0113", "496 0123", "", true);
    Phone("individual_ref", smith, "MOBILE", "07700", "900 123", "", false);
    // Smith has two numbers marked as main, one telephone and one fax. The flag is therefore not
    // unique among a person's rows in this table.
    Phone("individual_ref", smith, "FAXHOME", "0113", "496 0124", "", true);
    Phone("individual_ref", obrien, "TELHOME", "0161", "496 0456", "", true);
    Phone("individual_ref", jones, "TELHOME", "01904", "496 789", "", true);
    Phone("individual_ref", dubois, "TELHOME", "+33 1", "55 55 12 34", "", true);

    Email("individual_ref", smith, "HOME", "john.smith@example.com", true);
    Email("individual_ref", smith, "WORK", "j.smith@northern-widgets.example", false);
    Email("individual_ref", obrien, "HOME", "mj.obrien@example.org", true);
    Email("individual_ref", jones, "WORK", "anne.jones@northern-widgets.example", true);
    Email("individual_ref", dubois, "HOME", "pierre.dubois@example.fr", true);

    // An organisation with its head office, two contacts and contact points.
    int32_t org = Insert(
        "INSERT INTO organisation (type, company_name, trading_as, label_name, overseas, head_office, comments, "
        "status, "
        "exclude_direct_m) VALUES (" +
        std::to_string(Lookup("ORGT", "LTD")) + ", 'Northern Widgets Ltd', 'Northern Widgets', " +
        "'Northern Widgets Ltd', NULL, 'Y', 'Corporate member since 2015', " +
        std::to_string(Lookup("ORGS", "ACTIVE")) + ", NULL)");
    // The office already exists at this point, so this member row gets its invoice and receipt
    // locations at once and needs no later UPDATE as the individuals do.
    Insert("INSERT INTO member (organisation_ref, account_name, invoice_location, receipt_location) VALUES (" +
           std::to_string(org) + ", 'Northern Widgets Ltd', " + std::to_string(office) + ", " + std::to_string(office) +
           ")");
    ++summary_.organisations;
    Link("organisation_loc", "organisation_ref", org, office, "WORK", true, 1);
    Phone("organisation_ref", org, "TELWORK", "0113", "496 0900", "", true);
    Phone("organisation_ref", org, "FAXWORK", "0113", "496 0901", "", true);
    Email("organisation_ref", org, "WORK", "info@northern-widgets.example", true);
    Email("organisation_ref", org, "WWW", "www.northern-widgets.example", false);

    // The contact's identity is kept because a location link and a telephone row below point at
    // it. The second contact has neither, so its identity is dropped.
    int32_t primary = Insert(
        "INSERT INTO contact (organisation_ref, individual_ref, job_title, display_name, contact_status, type, "
        "valid_from, valid_to, main_contact, main_organisation, exclude_direct_m, rank) VALUES (" +
        std::to_string(org) + ", " + std::to_string(jones) + ", 'Office Manager', 'Mrs A Jones', " +
        std::to_string(Lookup("CONS", "CURRENT")) + ", " + std::to_string(Lookup("CONT", "PRIMARY")) + ", " +
        Day("20150301") + ", NULL, 'Y', 'Y', 'N', 1)");
    // Smith is thus a member in his own right and a contact of the organisation. The optional
    // main_contact flag is NULL here, and rank 2 places him after the first contact.
    Insert(
        "INSERT INTO contact (organisation_ref, individual_ref, job_title, display_name, contact_status, type, "
        "valid_from, valid_to, main_contact, main_organisation, exclude_direct_m, rank) VALUES (" +
        std::to_string(org) + ", " + std::to_string(smith) + ", 'Engineering Director', 'Mr J P Smith', " +
        std::to_string(Lookup("CONS", "CURRENT")) + ", " + std::to_string(Lookup("CONT", "BILLING")) + ", " +
        Day("20180901") + ", NULL, NULL, 'Y', 'N', 2)");
    // The contact reaches the organisation's office through a link that may not edit it.
    Link("contact_loc", "contact_ref", primary, office, "WORK", true, 0);
    // Written out instead of calling Phone, which sets one owner column and a fixed start date:
    // this row names Contact_Ref, leaves organisation_ref NULL and starts on the contact's own
    // date. The number is the organisation's main one, with extension 214 added.
    Exec(
        "INSERT INTO telephone (Contact_Ref, organisation_ref, type, std_code, number, extension, main_number, "
        "valid_from) VALUES (" +
        std::to_string(primary) + ", NULL, " + std::to_string(Lookup("TELT", "TELWORK")) +
        ", '0113', '496 0900', '214', 'N', " + Day("20150301") + ")");
  }

  // Stores the merge queries as data and runs none of them. Each contains the marker [/MEM] where
  // the member's reference belongs.
  void MailMerge() {
    struct Field {
      const char* field;
      const char* description;
      const char* sql;
      // The two flags decide which permission rows a field gets. Fields that read the individual
      // table are for individuals, the company name is for organisations, and those that read
      // member alone are for both.
      bool individuals, organisations;
    };
    const Field fields[] = {
        {"[Forename]", "Forename",
         "SELECT i.forenames FROM member m JOIN individual i ON i.individual_ref = m.individual_ref "
         "WHERE m.member_ref = [/MEM]",
         true, false},
        {"[Surname]", "Surname",
         "SELECT i.surname FROM member m JOIN individual i ON i.individual_ref = m.individual_ref "
         "WHERE m.member_ref = [/MEM]",
         true, false},
        {"[Salutation]", "Salutation",
         "SELECT i.salutation FROM member m JOIN individual i ON i.individual_ref = m.individual_ref "
         "WHERE m.member_ref = [/MEM]",
         true, false},
        {"[CompanyName]", "Company name",
         "SELECT o.company_name FROM member m JOIN organisation o ON o.organisation_ref = m.organisation_ref "
         "WHERE m.member_ref = [/MEM]",
         false, true},
        {"[MemberNo]", "Membership number", "SELECT member_ref FROM member WHERE member_ref = [/MEM]", true, true},
        {"[AccountName]", "Account name", "SELECT account_name FROM member WHERE member_ref = [/MEM]", true, true},
    };
    for (const Field& f : fields) {
      // The identity is needed for the permission rows that follow. The six fields produce eight
      // of them: five for group 1 and three for group 2.
      int32_t ref = Insert("INSERT INTO web_mailmerge (merge_field, merge_description, merge_sql) VALUES (" +
                           Q(f.field) + ", " + Q(f.description) + ", " + Q(f.sql) + ")");
      // Group 1: e-mails to individual members; group 2: e-mails to organisations.
      if (f.individuals)
        Exec("INSERT INTO web_mailmerge_permission (web_mailmerge_ref, web_mailmerge_group_ref) VALUES (" +
             std::to_string(ref) + ", 1)");
      // Not an else branch: [MemberNo] and [AccountName] have both flags set and get a row in each
      // group.
      if (f.organisations)
        Exec("INSERT INTO web_mailmerge_permission (web_mailmerge_ref, web_mailmerge_group_ref) VALUES (" +
             std::to_string(ref) + ", 2)");
    }
  }

  // Builds the scheme first (programme, grades, periods, courses, objectives) and then one
  // person's record in it, from the enrolment through its periods to the activities. Each level
  // stores the identity of the one above, so the order cannot be changed freely.
  void Cpd() {
    int32_t programme = Insert(
        "INSERT INTO cpd_programme (description, unit) VALUES ('Professional development scheme "
        "2024', " +
        std::to_string(Lookup("CPDU", "HOURS")) + ")");
    // A grade here is the lookup value tied to one programme. The enrolment and its periods store
    // this row's identity, not the lookup's.
    int32_t satisfactory = Insert("INSERT INTO cpd_grade (grade_lookup_ref, programme_ref) VALUES (" +
                                  std::to_string(Lookup("CPDG", "SATISF")) + ", " + std::to_string(programme) + ")");
    int32_t merit = Insert("INSERT INTO cpd_grade (grade_lookup_ref, programme_ref) VALUES (" +
                           std::to_string(Lookup("CPDG", "MERIT")) + ", " + std::to_string(programme) + ")");
    int32_t firstHalf = Insert("INSERT INTO cpd_period (programme_ref, description) VALUES (" +
                               std::to_string(programme) + ", 'January to June 2024')");
    int32_t secondHalf = Insert("INSERT INTO cpd_period (programme_ref, description) VALUES (" +
                                std::to_string(programme) + ", 'July to December 2024')");
    int32_t law = Insert("INSERT INTO cpd_course (description) VALUES ('Data protection update')");
    int32_t lead = Insert("INSERT INTO cpd_course (description) VALUES ('Leadership workshop')");
    int32_t conf = Insert("INSERT INTO cpd_course (description) VALUES ('Annual conference')");
    int32_t keepUp = Insert("INSERT INTO cpd_object (description) VALUES ('Keep up to date with legislation')");
    int32_t manage = Insert("INSERT INTO cpd_object (description) VALUES ('Develop management skills')");

    // Uses smithRef_, which is 0 until Parties has run.
    int32_t enrolment = Insert(
        "INSERT INTO ind_programme (individual_ref, programme_ref, value, start_date, end_date, status, grade_ref) "
        "VALUES (" +
        std::to_string(smithRef_) + ", " + std::to_string(programme) + ", 30, " + Day("20240101") + ", " +
        Day("20241231") + ", " + std::to_string(Lookup("CPDS", "OPEN")) + ", " + std::to_string(satisfactory) + ")");
    // Adds a period to the enrolment above, which it captures by reference. The grade must be one
    // of this programme's cpd_grade rows.
    auto period = [&](int32_t periodRef, int value, const char* from, const char* to, int32_t grade) {
      return Insert(
          "INSERT INTO ind_period (ind_prog_ref, period_ref, value, start_date, end_date, grade_ref) VALUES (" +
          std::to_string(enrolment) + ", " + std::to_string(periodRef) + ", " + std::to_string(value) + ", " +
          Day(from) + ", " + Day(to) + ", " + std::to_string(grade) + ")");
    };
    // The values agree with the activities entered below: 4 + 8 = 12 for the first half and 8 for
    // the second. Change an activity's value and its period's value has to follow.
    int32_t p1 = period(firstHalf, 12, "20240101", "20240630", merit);
    int32_t p2 = period(secondHalf, 8, "20240701", "20241231", satisfactory);
    // Dates must lie inside the period the activity is booked under, as they do below: February
    // and April for p1, September for p2. Nothing here checks it.
    auto activity = [&](int32_t periodRef, int32_t course, int value, const char* detail, const char* from,
                        const char* to) {
      return Insert("INSERT INTO ind_cpd (ind_period_ref, course_ref, value, detail, start_date, end_date) VALUES (" +
                    std::to_string(periodRef) + ", " + std::to_string(course) + ", " + std::to_string(value) + ", " +
                    Q(detail) + ", " + Day(from) + ", " + Day(to) + ")");
    };
    int32_t a1 = activity(p1, law, 4, "Half-day course on the new data protection rules", "20240212", "20240212");
    int32_t a2 = activity(p1, lead, 8, "Two-day workshop for team leaders", "20240415", "20240416");
    activity(p2, conf, 8, "Members' annual conference, Harrogate", "20240919", "20240920");
    // Ties an activity to an objective. The conference gets no such row, so the demo also has an
    // activity without an objective.
    Exec("INSERT INTO cpd_source (ind_cpd_ref, object_ref) VALUES (" + std::to_string(a1) + ", " +
         std::to_string(keepUp) + ")");
    Exec("INSERT INTO cpd_source (ind_cpd_ref, object_ref) VALUES (" + std::to_string(a2) + ", " +
         std::to_string(manage) + ")");
  }

  // Inserts one report, its parameter definitions and three saved pages. The saved values refer to
  // definitions by their index in the array below.
  void Report() {
    int32_t report = Insert(
        "INSERT INTO Report (ReportName, ReportFileNameOld, ReportFileNameNew, ASPFileNameNew, ReportStatus, "
        "ContextUser) VALUES ('Members by region', 'members_region.rpt', 'members_by_region.rpt', "
        "'RenderReport.asp', 1, 'demo')");
    ++summary_.reports;
    struct Definition {
      const char* name;
      const char* passName;
      const char* defaultValue;
      int type;
      const char* prompt;
    };
    // The index in this list is the number `saved` takes: 0 is Region, 1 and 2 are the two dates,
    // 3 is Status. Dates are written day first, as 31/12/2024 shows.
    const Definition definitions[] = {
        {"Region", "Region", "All", 3, "Region"},
        {"Joined from", "StartDate", "01/01/2024", 6, "Joined on or after"},
        {"Joined to", "EndDate", "31/12/2024", 6, "Joined on or before"},
        {"Member status", "Status", "1", 1, "Status"},
    };
    std::vector<int32_t> defs;
    int16_t order = 1;
    // defs receives one identity per definition in the same order, so defs[i] belongs to
    // definitions[i]. ParameterOrder runs from 1 to 4.
    for (const Definition& d : definitions) {
      defs.push_back(Insert(
          "INSERT INTO ReportParameterDefinition (Report_REF, ParameterName, ParameterPassName, ParameterDefaultValue, "
          "ParameterValueType, ParameterOrder, ParameterPrompt) VALUES (" +
          std::to_string(report) + ", " + Q(d.name) + ", " + Q(d.passName) + ", " + Q(d.defaultValue) + ", " +
          std::to_string(d.type) + ", " + std::to_string(order++) + ", " + Q(d.prompt) + ")"));
    }
    // Adds a saved page of the report and returns its identity; the page number is stored in
    // PageReport_REF.
    auto page = [&](int pageNo, const char* name) {
      return Insert(
          "INSERT INTO ReportPageInstance (Report_REF, PageName, PageReport_REF, PageReportStatus, "
          "ContextUser) VALUES (" +
          std::to_string(report) + ", " + Q(name) + ", " + std::to_string(pageNo) + ", 1, 'demo')");
    };
    // A saved value for a definition, as the parameter set stores it.
    auto saved = [&](int32_t pageRef, size_t def, const char* value) {
      // Takes two inserts: the value with a copy of the definition's name, prompt and type, then
      // the row that ties page, definition and value together. The second needs the identity from
      // the first.
      const Definition& d = definitions[def];
      int32_t ref = Insert(
          "INSERT INTO ReportParameter (ParameterName, ParameterValue, ParameterPrompt, ParameterUserDefined, "
          "ParameterValueType, ParameterContextRef, ParameterPublic) VALUES (" +
          Q(d.name) + ", " + Q(value) + ", " + Q(d.prompt) + ", 0, " + std::to_string(d.type) + ", 'demo', 1)");
      Exec(
          "INSERT INTO ReportPageInstanceParameter (ReportPageInstance_REF, ReportParameterDefinition_REF, "
          "ReportParameter_REF, UserContext) VALUES (" +
          std::to_string(pageRef) + ", " + std::to_string(defs[def]) + ", " + std::to_string(ref) + ", 'demo')");
    };
    // The three pages differ in how much they save: one value, then two, then none.
    int32_t north = page(1, "Northern members 2024");
    saved(north, 0, "North");
    int32_t firstQuarter = page(2, "Joined in the first quarter");
    saved(firstQuarter, 1, "01/01/2024");
    saved(firstQuarter, 2, "31/03/2024");
    // No values are saved for this page, so the demo includes a page without parameter rows.
    page(3, "All members");
  }

  db::Connection& c_;
  // Raised next to the inserts as they run and returned by Run.
  SeedSummary summary_;
  // References by "TYPE/CODE", filled by Lookups and read through Lookup. WebTexts also relies on
  // its sorted order.
  std::map<std::string, int32_t> lookups_;
  // Descriptions under the same keys as lookups_. AddLocation takes country names from here and
  // WebTexts the wording of options.
  std::map<std::string, std::string> descriptions_;
  int32_t smithRef_ = 0;
};

}  // namespace

// Does nothing unless the string is routed to the embedded engine, so a caller can run it for any
// connection string. For a server, the database has to exist already.
void CreateDatabaseFile(const std::string& connectionString) {
  if (db::RouteConnectionString(connectionString).backend == "sqlite") db::sqlite::CreateDatabase(connectionString);
}

// Returns the string to connect with. Strings for other backends, and for ODBC drivers whose
// library name does not start with "libsqlite", come back unchanged; for the SQLite driver the
// file must exist and NoCreat is added.
std::string WithoutFileCreation(const std::string& connectionString) {
  if (db::RouteConnectionString(connectionString).backend != "odbc") return connectionString;
  const std::string library = std::filesystem::path(db::odbc::DriverLibrary(connectionString)).filename().string();
  // Goes by the file name of the driver's library, with its folder removed, so the name the driver
  // is registered under and the place it is installed do not matter.
  if (library.rfind("libsqlite", 0) != 0) return connectionString;
  // If the option is absent the existence test below is skipped, and NoCreat is still added.
  const std::string file = db::ConnectionOption(connectionString, "Database");
  std::error_code ec;
  // The overload with an error code does not throw: a path that cannot be examined yields false
  // and is reported as missing.
  if (!file.empty() && !std::filesystem::exists(file, ec))
    throw Error(err::kDatabase,
                "The database file \"" + file +
                    "\" does not exist; the SQLite ODBC driver would create it empty, so it was not opened.",
                kSource);
  // A NoCreat already given with a value is respected, whatever it is; adding another would put
  // the option in twice.
  if (!db::ConnectionOption(connectionString, "NoCreat").empty()) return connectionString;
  // Adds a semicolon only where one is missing: "Database=a.db" becomes "Database=a.db;NoCreat=1",
  // and a string already ending in ";" does not get a second one.
  const bool separated = connectionString.empty() || connectionString.back() == ';';
  return connectionString + (separated ? "" : ";") + "NoCreat=1";
}

// Each later result set overwrites the text of the one before, so for a script of several SELECTs
// only the last is returned. No result at all gives an empty text.
std::string LastResultSetText(db::Connection& c, std::string_view sql, bool header) {
  std::unique_ptr<db::Result> r = c.Execute(sql);
  if (!r) return {};
  // A first result without columns, such as that of an INSERT, has nothing to format and leaves
  // the text empty.
  std::string text = r->FieldCount() > 0 ? FormatRows(*r, header) : std::string();
  while (r->NextResultSet()) text = FormatRows(*r, header);
  r->Close();
  return text;
}

// Returns one line per problem, and an empty list when the check passes. Damage to the file is
// reported in the list, while a check that could not run for another reason throws.
std::vector<std::string> IntegrityProblems(const std::string& connectionString) {
  const db::EmbeddedOptions options = db::EmbeddedDatabaseOptions(connectionString);
  // Opens a connection of its own in read-only mode, so checking a possibly damaged file writes
  // nothing to its tables.
  db::sqlite::SqliteConnection c("Data Source=" + db::OdbcValue(options.path) + ";Mode=ReadOnly");
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(c.Handle(), "PRAGMA integrity_check", -1, &stmt, nullptr);
  std::vector<std::string> problems;
  // Starts with the result of the prepare: if that failed, no step is tried and rc keeps the error
  // for the tests below. Otherwise the loop runs until a step returns something other than a row.
  while (rc == SQLITE_OK || rc == SQLITE_ROW) {
    rc = sqlite3_step(stmt);
    if (rc != SQLITE_ROW) break;
    const unsigned char* line = sqlite3_column_text(stmt, 0);
    problems.emplace_back(line ? reinterpret_cast<const char*>(line) : "");
  }
  // The message is copied before sqlite3_finalize, because a later call on the connection may
  // replace it.
  const std::string failure = rc == SQLITE_DONE ? std::string() : sqlite3_errmsg(c.Handle());
  sqlite3_finalize(stmt);
  // SQLite reports success as a single row "ok", which is not a problem. A list with more rows is
  // left as it is.
  if (problems.size() == 1 && problems[0] == "ok") problems.clear();
  // Damage the check runs into ends it, after the problems it listed so far: one more of them.
  if ((rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB) {
    // The low byte holds the primary code, so extended codes land here as well:
    // SQLITE_CORRUPT_VTAB is 267, and 267 & 0xff is 11, SQLITE_CORRUPT.
    problems.push_back(failure);
  } else if (rc != SQLITE_DONE) {
    // Other failures, such as a locked database, say nothing about the state of the file.
    // Returning the list here could pass for a clean result.
    throw Error(err::kDatabase, "The integrity check of \"" + options.path + "\" could not run: " + failure, kSource);
  }
  c.Close();
  return problems;
}

// Splits a script at its GO lines and drops blank lines and whole-line "--" comments. "-- x",
// "SELECT 1", "GO", "GO", "SELECT 2" gives two batches, "SELECT 1" and "SELECT 2". It works line
// by line without parsing SQL, so a GO line inside a string literal would split it as well.
std::vector<std::string> SplitBatches(std::string_view script) {
  std::vector<std::string> batches;
  std::string current;
  bool meaningful = false;
  // Ends the current batch. One without a statement line is dropped, so GO lines in a row, or a GO
  // after comments alone, produce no empty batch to execute.
  auto flush = [&] {
    if (meaningful) batches.push_back(current);
    current.clear();
    meaningful = false;
  };
  size_t pos = 0;
  // The equality lets an empty last line through. The loop still ends, since pos becomes
  // script.size() + 1 once no newline is left.
  while (pos <= script.size()) {
    size_t end = script.find('\n', pos);
    if (end == std::string_view::npos) end = script.size();
    std::string_view line = script.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (IsGoLine(line)) {
      flush();
    } else if (!IsBlankOrComment(line)) {
      // Lines are joined with CRLF whatever ending the script used, so a batch has the same text
      // from an LF and a CRLF file. Indentation and trailing comments are kept.
      if (!current.empty()) current += "\r\n";
      current += line;
      meaningful = true;
    }
    pos = end + 1;
  }
  // The last batch need not be followed by GO.
  flush();
  return batches;
}

// Lists the names after each CREATE TABLE, in script order and spelt as in the script. Going
// through SplitBatches first means that a table in a commented-out line is not counted.
std::vector<std::string> TablesInScript(std::string_view schemaSql) {
  std::vector<std::string> tables;
  for (const std::string& batch : SplitBatches(schemaSql)) {
    // The search runs on the upper-case copy and the name is cut from the original, so positions
    // in the two must match. This relies on UCase keeping the length.
    std::string upper = text::UCase(batch);
    size_t at = 0;
    while ((at = upper.find("CREATE TABLE", at)) != std::string::npos) {
      // 12 is the length of "CREATE TABLE". For "create table member (" the blank is skipped and
      // the name runs up to the next blank, giving "member".
      size_t p = at + 12;
      while (p < batch.size() && (batch[p] == ' ' || batch[p] == '\t' || batch[p] == '\r' || batch[p] == '\n')) ++p;
      size_t q = p;
      while (q < batch.size() && IsIdentChar(batch[q])) ++q;
      // Expects a plain identifier. When none follows, q equals p and nothing is added.
      if (q > p) tables.emplace_back(batch.substr(p, q - p));
      // q is at least 12 past the match, so the search moves on even when no name was found.
      at = q;
    }
  }
  return tables;
}

// Returns those of the given names that exist, in the given order and spelling. InitSchema uses
// the names in its message, SeedDemo just their number.
std::vector<std::string> ExistingTables(db::Connection& c, const std::vector<std::string>& tables) {
  std::vector<std::string> found;
  for (const std::string& t : tables) {
    // Asks for the table's columns, so a table counts as existing when at least one column is
    // listed for it.
    if (CountRows(c, "SELECT count(*) FROM information_schema.columns WHERE table_name = " + Quote(t)) > 0) {
      found.push_back(t);
    }
  }
  return found;
}

// Makes its checks before the first statement runs, so a refused database is left untouched.
void InitSchema(db::Connection& c, std::string_view schemaSql, std::string_view proceduresSql) {
  std::vector<std::string> tables = TablesInScript(schemaSql);
  // Catches an empty or wrong script. Without this the list of existing tables would be empty too,
  // and the run would seem to succeed.
  if (tables.empty()) throw Error(err::kInvalidCall, "The schema script creates no table.", kSource);
  std::vector<std::string> existing = ExistingTables(c, tables);
  // One table in common is enough to refuse; the message names those found.
  if (!existing.empty()) {
    throw Error(
        err::kInvalidCall,
        "The database already holds quillon tables (" + Join(existing, ", ") + "); init needs a database without them.",
        kSource);
  }
  for (const std::string& batch : SplitBatches(schemaSql)) {
    auto r = c.Execute(batch);
    if (r) r->Close();
  }
  // A server keeps the report store's procedures itself; the embedded engine has them built in.
  if (c.Backend() != "sqlite") {
    // Procedures are cut at GO as the schema is, so each reaches the server as a batch of its own.
    for (const std::string& batch : SplitBatches(proceduresSql)) {
      auto r = c.Execute(batch);
      if (r) r->Close();
    }
  }
}

// Accepts only a database with the schema in place and no data, so running it twice throws instead
// of doubling the rows.
SeedSummary SeedDemo(db::Connection& c) {
  // A sample of the tables, not the whole schema: finding all six is taken as proof that init has
  // run.
  const std::vector<std::string> needed = {"lookup_type", "lookup", "individual", "member", "web_config", "Report"};
  if (ExistingTables(c, needed).size() != needed.size()) {
    throw Error(err::kInvalidCall, "The database has no quillon schema; run init first.", kSource);
  }
  // Three tables stand for the rest: a row in any of them is enough to refuse. The order of the
  // tests matters, because these counts need the tables checked for above.
  if (CountRows(c, "SELECT count(*) FROM member") > 0 || CountRows(c, "SELECT count(*) FROM web_config") > 0 ||
      CountRows(c, "SELECT count(*) FROM lookup") > 0) {
    throw Error(err::kInvalidCall, "The database already holds data; the demo data set goes into a new schema only.",
                kSource);
  }
  return Seeder(c).Run();
}

// ---- Generated members (benchmarks and load tests) ----------------------------------------

namespace {

// Pick chooses from these lists by number modulo their length, so adding, removing or moving an
// entry changes the values generated for existing numbers.
constexpr const char* kForenames[] = {"James",  "Mary",  "Oliver",  "Amelia", "George", "Isla",  "Harry",   "Ava",
                                      "Jack",   "Emily", "Noah",    "Sophia", "Leo",    "Grace", "Arthur",  "Lily",
                                      "Thomas", "Freya", "Henry",   "Ella",   "Oscar",  "Mia",   "William", "Ivy",
                                      "Alfie",  "Evie",  "Charlie", "Rosie",  "Samuel", "Ruby",  "Joseph",  "Alice"};
constexpr const char* kSurnameStarts[] = {"Ash",   "Black", "Brad", "Brook", "Cald",  "Carr",  "Dun",   "Ed",
                                          "Fair",  "Green", "Hal",  "Hart",  "Kings", "Lang",  "Marsh", "Mill",
                                          "North", "Ox",    "Pem",  "Rad",   "Ship",  "South", "Stan",  "Thorn",
                                          "Wake",  "West",  "Whit", "Wood",  "Yar",   "Bram"};
constexpr const char* kSurnameEnds[] = {"ford", "well",  "ley",   "ton",   "wood", "field", "by",
                                        "ham",  "worth", "more",  "dale",  "cott", "bury",  "stone",
                                        "wick", "ridge", "croft", "hurst", "land", "man"};
constexpr const char* kStreets[] = {"High Street",   "Station Road", "Church Lane", "Mill Lane",  "Park Avenue",
                                    "Victoria Road", "Green Lane",   "Manor Road",  "Kings Road", "The Crescent"};
constexpr const char* kTowns[] = {"Leeds", "York",      "Bradford", "Harrogate", "Wakefield",
                                  "Hull",  "Sheffield", "Ripon",    "Selby",     "Halifax"};

// Takes the list's length from its type, so the index stays inside whatever is added or removed.
// Numbers beyond the end start over: with 10 towns, 76 picks entry 6.
template <class T, size_t N>
const char* Pick(const T (&list)[N], uint64_t n) {
  return list[n % N];
}

// A postcode of the member's own: area letters and district from the number, then a sector
// digit and two unit letters, e.g. "LS12 3AB".
std::string Postcode(int64_t n) {
  // The digits of the result come from dividing n step by step, so numbers from 0 to 5,353,919 (8
  // * 99 * 10 * 26 * 26 values) give different postcodes. For 1000: entry 0 is "LS", 1000 / 8 =
  // 125, 1 + 125 % 99 = 27, then 125 / 99 = 1 is the sector and 0 remains, giving "LS27 1AA".
  static constexpr const char* kAreas[] = {"LS", "YO", "BD", "HG", "WF", "HU", "S", "HX"};
  std::string p = Pick(kAreas, static_cast<uint64_t>(n));
  // The divisor is the length of kAreas. If the list changes, this must change with it, or
  // postcodes start to repeat or leave gaps.
  n /= 8;
  p += std::to_string(1 + n % 99) + " ";
  n /= 99;
  p += std::to_string(n % 10);
  n /= 10;
  p += static_cast<char>('A' + n % 26);
  p += static_cast<char>('A' + (n / 26) % 26);
  return p;
}

// Gives 0 for an empty table, so the caller's "+ 1" makes the first reference 1.
int32_t MaxRef(db::Connection& c, const std::string& table, const std::string& column) {
  return static_cast<int32_t>(CountRows(c, "SELECT COALESCE(max(" + column + "), 0) FROM " + table));
}

// The values of generated member number n.
struct GeneratedMember {
  std::string title, forename, initials, surname, salutation, label, gender, number, street, town, display, postcode,
      email;
};

// Depends on n alone, with no randomness or stored state, so both writers produce the same person
// for the same number and a run can be repeated.
GeneratedMember MakeMember(uint64_t n) {
  GeneratedMember m;
  m.title = n % 2 ? "Mr" : "Ms";
  m.gender = n % 2 ? "M" : "F";
  m.forename = Pick(kForenames, n);
  m.initials = m.forename.substr(0, 1);
  // The divisors make the two halves change at different rates: the start every 7 numbers, the end
  // every 211. For 1000, 142 % 30 = 22 picks "Stan" and 4 picks "wood", so the surname is
  // "Stanwood". The lists allow 600 surnames, so large runs repeat them.
  m.surname = std::string(Pick(kSurnameStarts, n / 7)) + Pick(kSurnameEnds, n / 211);
  m.salutation = "Dear " + m.title + " " + m.surname;
  m.label = m.title + " " + m.initials + " " + m.surname;
  m.number = std::to_string(1 + n % 180);
  // The street changes every 3 numbers and the town every 13. For 1000 this gives house number
  // 101, "Mill Lane" and "Sheffield".
  m.street = Pick(kStreets, n / 3);
  m.town = Pick(kTowns, n / 13);
  m.display = m.number + " " + m.street + ", " + m.town;
  m.postcode = Postcode(static_cast<int64_t>(n));
  // The number is part of the address, which keeps it unique although names repeat.
  m.email = text::LCase(m.forename + "." + m.surname) + "." + std::to_string(n) + "@example.net";
  return m;
}

// The references of the lookups generated rows use.
struct GeneratedLookups {
  // GenerateMembers fills these by position, so their order must match the list of lookups there.
  // It throws for a missing lookup, and so the zeros do not reach a writer.
  int64_t home = 0, homeEmail = 0, active = 0, full = 0, uk = 0;
};

// The rows of one member, in table order: individual, location, member, individual_loc, email.
constexpr const char* kGeneratedInserts[] = {
    "INSERT INTO individual (individual_ref, individual_status, title, forenames, initials, surname, known_as, "
    "salutation, label_name, gender, exclude_direct_m, type) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'N', ?)",
    "INSERT INTO location (location_ref, display_name, building_number, address1, town, postcode, country, "
    "country_ref) VALUES (?, ?, ?, ?, ?, ?, 'United Kingdom', ?)",
    "INSERT INTO member (individual_ref, account_name, invoice_location, receipt_location, joined_date) VALUES (?, ?, "
    "?, ?, @now)",
    "INSERT INTO individual_loc (individual_ref, location_ref, type, main_location, edit_link, valid_from) VALUES (?, "
    "?, ?, 'Y', 1, @now)",
    "INSERT INTO email (individual_ref, type, email_address, main_email, valid_from) VALUES (?, ?, ?, 'Y', @now)"};

// The embedded engine: the statements prepared once and run for every member, on a connection
// of the engine's own (its collation) inside its write lock. The dates the columns' defaults
// would give are the start's, read once (the default's clock costs more than the insert).
void WriteEmbedded(const std::string& connectionString, const GeneratedLookups& l, int32_t firstIndividual,
                   int32_t firstLocation, int32_t count) {
  // Takes a connection string instead of the caller's connection because the statements need the
  // raw SQLite handle. A negative cache size is in KiB, so the value set next is 256 MiB.
  db::sqlite::SqliteConnection c(connectionString);
  // The indexes take their rows in no order: a page cache that holds them saves rereading.
  sqlite3_exec(c.Handle(), "PRAGMA cache_size = -262144", nullptr, nullptr, nullptr);
  // One transaction covers all the rows, which spares a commit for each and lets a failure undo
  // the whole run.
  c.BeginExclusive("generate:members");
  // Filled with null first: if a prepare fails halfway, the cleanup can finalize the whole list,
  // since sqlite3_finalize accepts null.
  std::vector<sqlite3_stmt*> st(std::size(kGeneratedInserts), nullptr);
  // Accepts the two codes that mean success here, OK from prepare and DONE from an INSERT that has
  // run. The message is read at once, before another call on the connection can replace it.
  const auto check = [&](int rc) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE)
      throw Error(err::kDatabase, std::string("Generating members failed: ") + sqlite3_errmsg(c.Handle()), kSource);
  };
  try {
    for (size_t i = 0; i < st.size(); ++i)
      check(sqlite3_prepare_v2(c.Handle(), kGeneratedInserts[i], -1, &st[i], nullptr));
    // One text for the whole run, bound as @now in three of the statements, so the generated rows
    // share the same timestamp.
    std::string now;
    {
      sqlite3_stmt* clock = nullptr;
      check(sqlite3_prepare_v2(c.Handle(), "SELECT strftime('%Y-%m-%d %H:%M:%f','now','localtime')", -1, &clock,
                               nullptr));
      // Copied into a string before the statement is finalized, because the pointer from
      // sqlite3_column_text is gone after that.
      if (sqlite3_step(clock) == SQLITE_ROW) now = reinterpret_cast<const char*>(sqlite3_column_text(clock, 0));
      sqlite3_finalize(clock);
    }
    for (int32_t i = 0; i < count; ++i) {
      // A member's number is the reference of its individual row. A second run therefore carries
      // on with new numbers, and new e-mail addresses, instead of repeating the first.
      const GeneratedMember m = MakeMember(static_cast<uint64_t>(firstIndividual) + static_cast<uint64_t>(i));
      const int64_t individual = firstIndividual + i, location = firstLocation + i;
      // Parameters are numbered from 1 and both helpers increment before binding, so the counter
      // goes back to 0 before each statement.
      int at = 0;
      const auto text = [&](sqlite3_stmt* s, const std::string& v) {
        // SQLITE_TRANSIENT makes SQLite copy the text, so the binding does not depend on how long
        // the string lives.
        sqlite3_bind_text(s, ++at, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
      };
      const auto number = [&](sqlite3_stmt* s, int64_t v) { sqlite3_bind_int64(s, ++at, v); };
      // The calls must follow the order of the question marks; the comma operator guarantees that
      // they run from left to right. The forename is bound twice, as forenames and as known_as.
      number(st[0], individual), number(st[0], l.active), text(st[0], m.title), text(st[0], m.forename),
          text(st[0], m.initials), text(st[0], m.surname), text(st[0], m.forename), text(st[0], m.salutation),
          text(st[0], m.label), text(st[0], m.gender), number(st[0], l.full);
      at = 0;
      number(st[1], location), text(st[1], m.display), text(st[1], m.number), text(st[1], m.street),
          text(st[1], m.town), text(st[1], m.postcode), number(st[1], l.uk);
      at = 0;
      // The home address is both the invoice and the receipt location. @now comes last in the
      // statement, so it has the number after the question marks, here 5.
      number(st[2], individual), text(st[2], m.label), number(st[2], location), number(st[2], location),
          text(st[2], now);
      at = 0;
      number(st[3], individual), number(st[3], location), number(st[3], l.home), text(st[3], now);
      at = 0;
      number(st[4], individual), number(st[4], l.homeEmail), text(st[4], m.email), text(st[4], now);
      // Runs in the order of the list, so the individual and the location exist before the rows
      // that refer to them.
      for (sqlite3_stmt* s : st) {
        check(sqlite3_step(s));
        // A statement must be reset before it can be bound and run for the next member.
        sqlite3_reset(s);
      }
    }
  } catch (...) {
    // The statements are finalized before the transaction ends, then the changes are rolled back
    // and the error goes on to the caller.
    for (sqlite3_stmt* s : st) sqlite3_finalize(s);
    c.EndTransaction(false);
    throw;
  }
  for (sqlite3_stmt* s : st) sqlite3_finalize(s);
  // Commits the rows of all members together; up to here another connection sees none of them.
  c.EndTransaction(true);
  // The planner's statistics, so that a search starts from the most selective index (a
  // postcode rather than a surname shared by hundreds).
  check(sqlite3_exec(c.Handle(), "ANALYZE", nullptr, nullptr, nullptr));
  c.Close();
}

// A server: multi-row INSERTs (at most 1000 rows in one VALUES list there) in one held
// transaction; the identities follow the largest references, as nobody else writes meanwhile.
void WriteOnServer(db::Connection& c, const GeneratedLookups& l, int32_t firstIndividual, int32_t firstLocation,
                   int32_t count) {
  // The transaction holds over all the statements below, so the predicted references stay valid
  // and a failure removes everything.
  c.BeginExclusive("generate:members");
  try {
    // Stays below the limit of 1000 rows and keeps the statement texts moderate in size. 1200
    // members take three rounds: 500, 500 and 200.
    constexpr int32_t kRowsPerStatement = 500;
    for (int32_t from = 0; from < count; from += kRowsPerStatement) {
      const int32_t to = std::min(count, from + kRowsPerStatement);
      std::string people, locations, members, links, emails;
      for (int32_t i = from; i < to; ++i) {
        const GeneratedMember m = MakeMember(static_cast<uint64_t>(firstIndividual) + static_cast<uint64_t>(i));
        // These references are predictions: the individual and location rows are inserted without
        // them and the server numbers the rows itself. The check after the loop confirms the
        // outcome.
        const std::string individual = std::to_string(firstIndividual + i),
                          location = std::to_string(firstLocation + i);
        // Opens the first row of a statement with "(" and each later one with ", (", so the list
        // has no stray comma.
        const std::string sep = i == from ? "(" : ", (";
        people += sep + std::to_string(l.active) + ", " + Q(m.title) + ", " + Q(m.forename) + ", " + Q(m.initials) +
                  ", " + Q(m.surname) + ", " + Q(m.forename) + ", " + Q(m.salutation) + ", " + Q(m.label) + ", " +
                  Q(m.gender) + ", 'N', " + std::to_string(l.full) + ")";
        locations += sep + Q(m.display) + ", " + Q(m.number) + ", " + Q(m.street) + ", " + Q(m.town) + ", " +
                     Q(m.postcode) + ", 'United Kingdom', " + std::to_string(l.uk) + ")";
        // The date columns are left out here and in the two lists below, so they take their
        // defaults on the server.
        members += sep + individual + ", " + Q(m.label) + ", " + location + ", " + location + ")";
        links += sep + individual + ", " + location + ", " + std::to_string(l.home) + ", 'Y', 1)";
        emails += sep + individual + ", " + std::to_string(l.homeEmail) + ", " + Q(m.email) + ", 'Y')";
      }
      // The order matters as in the embedded writer: individuals and locations go in before the
      // members, links and e-mails that name their references.
      for (const std::string& sql :
           {"INSERT INTO individual (individual_status, title, forenames, initials, surname, known_as, salutation, "
            "label_name, gender, exclude_direct_m, type) VALUES " +
                people,
            "INSERT INTO location (display_name, building_number, address1, town, postcode, country, country_ref) "
            "VALUES " +
                locations,
            "INSERT INTO member (individual_ref, account_name, invoice_location, receipt_location) VALUES " + members,
            "INSERT INTO individual_loc (individual_ref, location_ref, type, main_location, edit_link) VALUES " + links,
            "INSERT INTO email (individual_ref, type, email_address, main_email) VALUES " + emails}) {
        auto r = c.Execute(sql);
        if (r) r->Close();
      }
    }
    // With a first reference of 5 and 1200 rows the largest must be 1204. A gap in the server's
    // numbering would leave links pointing at the wrong rows, so a mismatch throws inside the try
    // block and the transaction is rolled back.
    if (MaxRef(c, "individual", "individual_ref") != firstIndividual + count - 1 ||
        MaxRef(c, "location", "location_ref") != firstLocation + count - 1)
      throw Error(err::kDatabase, "The generated rows did not take the expected identities; nothing was kept.",
                  kSource);
  } catch (...) {
    c.EndTransaction(false);
    throw;
  }
  c.EndTransaction(true);
}

}  // namespace

// Adds `count` members and returns the reference expected for the first one. Needs the lookups
// that SeedDemo inserts, but not its people.
int32_t GenerateMembers(db::Connection& c, const std::string& connectionString, int32_t count) {
  if (count < 1 || count > 1000000)
    throw Error(err::kInvalidCall, "The number of members to generate must be from 1 to 1000000.", kSource);
  // Finds a reference by type and code in the database, as no Seeder maps exist here. The codes go
  // between quotes as they are, which suits the fixed literals below and nothing else.
  const auto lookup = [&](const char* type, const char* code) {
    // COALESCE turns "not found" into 0, which the next test reports. Should a code occur twice,
    // the largest reference is taken.
    const int64_t ref =
        CountRows(c, std::string("SELECT COALESCE(max(l.lookup_ref), 0) FROM lookup l JOIN lookup_type t ON "
                                 "t.lookup_type_ref = l.lookup_type_ref WHERE t.lookup_type_code = '") +
                         type + "' AND l.lookup_code = '" + code + "'");
    if (ref < 1)
      throw Error(err::kInvalidCall,
                  std::string("The database has no lookup ") + type + "/" + code + "; run seed before generate.",
                  kSource);
    return ref;
  };
  // Listed in the order of the fields of GeneratedLookups: home, homeEmail, active, full, uk. All
  // are plain integers, so the compiler would not notice a swap.
  const GeneratedLookups l{lookup("LOCT", "HOME"), lookup("EMLT", "HOME"), lookup("INDS", "ACTIVE"),
                           lookup("INDT", "FULL"), lookup("CTRY", "UK")};
  // New references continue after the largest present; empty tables start at 1. The embedded
  // writer stores these numbers itself, the server writer expects them from the server.
  const int32_t firstIndividual = MaxRef(c, "individual", "individual_ref") + 1;
  const int32_t firstLocation = MaxRef(c, "location", "location_ref") + 1;
  // Read before writing, as afterwards the maximum would include the new rows. Neither writer sets
  // member_ref; the database numbers those rows.
  const int32_t firstMember = MaxRef(c, "member", "member_ref") + 1;
  if (c.Backend() == "sqlite")
    WriteEmbedded(connectionString, l, firstIndividual, firstLocation, count);
  else
    WriteOnServer(c, l, firstIndividual, firstLocation, count);
  return firstMember;
}

// Reads the web texts and settings as key and value pairs in a fixed order. Repeated keys are kept
// as separate entries, so DuplicateKeys can find them.
DictionaryRows ReadDictionaryRows(db::Connection& c) {
  DictionaryRows rows;
  auto r = c.Execute(
      "SELECT web_text_area, web_text_label, text_id, web_text FROM web_text "
      "ORDER BY web_text_area, web_text_label, text_id");
  for (; !r->Eof(); r->MoveNext()) {
    Variant area = r->Field(0), label = r->Field(1), id = r->Field(2);
    // The parts are joined without a separator: General, Town and 1 give "GeneralTown1", and a
    // NULL id counts as 0. Different rows can thus meet in one key, as "AB" + "C" and "A" + "BC"
    // do.
    std::string key = area.ToString() + label.ToString() + std::to_string(id.IsNull() ? 0 : id.ToLong());
    rows.showText.emplace_back(std::move(key), r->Field(3));
  }
  r->Close();
  r = c.Execute("SELECT global_config, setting FROM web_config ORDER BY global_config");
  for (; !r->Eof(); r->MoveNext()) rows.webConfig.emplace_back(r->Field(0).ToString(), r->Field(1));
  r->Close();
  return rows;
}

// Names each repeated key once, in the order in which the first repeats turn up: a, b, b, a, b
// gives b, a. Keys are compared exactly, so a difference in letter case makes them distinct.
std::vector<std::string> DuplicateKeys(const std::vector<std::pair<std::string, Variant>>& rows) {
  std::set<std::string> seen, reported;
  std::vector<std::string> duplicates;
  for (const auto& row : rows) {
    // The second insert runs only when the first has found the key already seen, so `reported`
    // holds repeated keys alone and a third occurrence adds nothing.
    if (!seen.insert(row.first).second && reported.insert(row.first).second) duplicates.push_back(row.first);
  }
  return duplicates;
}

}  // namespace quillon::tools
