/*
 * Reads the site's tables with SQL and hands the rows to the pages as plain structs, numbers and
 * strings. The reading functions go through Rows, which opens a connection of its own and closes
 * it before returning, so calls share no state and need no order. Callers then pick columns by
 * position and pass them through Text and Number, which flatten Null. ForgetForm alone writes, on
 * its own connection. Whatever is joined into the SQL text is either an integer or a string whose
 * characters were checked first.
 */
#include "site_data.hpp"

#include <cctype>

#include "db/database.hpp"

namespace quillon::members {
namespace {

using Row = std::vector<Variant>;

// Collects the whole result before closing, so callers may loop over it and run further queries
// inside or after the loop. Values stand in select order, which makes a caller's r[2] the third
// column. No rows gives an empty vector. If a call throws, the unique_ptrs release the result
// first and then the connection.
std::vector<Row> Rows(const std::string& connection, const std::string& sql) {
  std::unique_ptr<db::Connection> c = db::Open(connection);
  std::unique_ptr<db::Result> r = c->Execute(sql);
  std::vector<Row> rows;
  for (; !r->Eof(); r->MoveNext()) {
    Row row;
    for (int i = 0; i < r->FieldCount(); ++i) row.push_back(r->Field(i));
    rows.push_back(std::move(row));
  }
  r->Close();
  c->Close();
  return rows;
}

// Null and Empty both become an empty string, so a caller cannot tell a missing value from a blank
// one.
std::string Text(const Variant& v) { return v.IsNull() || v.IsEmpty() ? std::string() : v.ToString(); }
// 0 stands for a missing value as well as for a stored 0.
int32_t Number(const Variant& v) { return v.IsNull() || v.IsEmpty() ? 0 : v.ToLong(); }
std::string Ref(int32_t n) { return std::to_string(n); }

}  // namespace

// The inner join leaves out member rows without an individual, and an individual with two member
// rows is listed twice.
std::vector<MemberChoice> IndividualMembers(const std::string& connection) {
  std::vector<MemberChoice> out;
  for (const Row& r : Rows(connection,
                           "SELECT i.individual_ref, i.label_name FROM member m JOIN individual i ON "
                           "i.individual_ref = m.individual_ref ORDER BY i.individual_ref"))
    out.push_back({Number(r[0]), Text(r[1])});
  return out;
}

// Style 103 writes the date as dd/mm/yyyy, so 31 January 1980 arrives as "31/01/1980"; a Null date
// becomes an empty string.
std::optional<Person> FindPerson(const std::string& connection, int32_t individualRef) {
  const auto rows = Rows(connection,
                         "SELECT individual_ref, title, forenames, surname, convert(varchar, date_of_birth, 103), "
                         "gender, ni_number, salutation, honours, label_name FROM individual WHERE individual_ref = " +
                             Ref(individualRef));
  if (rows.empty()) return std::nullopt;
  const Row& r = rows[0];
  return Person{Number(r[0]), Text(r[1]), Text(r[2]), Text(r[3]), Text(r[4]),
                Text(r[5]),   Text(r[6]), Text(r[7]), Text(r[8]), Text(r[9])};
}

// Ended links are included, after the open ones; within each group main addresses come first, then
// the highest reference. Open link 5, open main link 7 and ended main link 9 come out as 7, 5, 9.
// The LEFT JOIN keeps a link whose type has no lookup row, with an empty type name.
std::vector<AddressLink> AddressLinks(const std::string& connection, int32_t individualRef) {
  std::vector<AddressLink> out;
  for (const Row& r :
       Rows(connection,
            "SELECT ll.ind_loc_ref, ll.location_ref, isNull(l.country_ref, 0), isNull(ll.type, 0), "
            "isNull(t.lookup_full_desc, ''), l.display_name, ll.differentiator, l.address1, l.address2, l.address3, "
            "l.town, l.county, l.postcode, l.country, ll.main_location, ll.comments, "
            "convert(varchar, ll.valid_from, 103), convert(varchar, ll.valid_to, 103), l.building_number "
            "FROM individual_loc ll JOIN location l ON l.location_ref = ll.location_ref "
            "LEFT JOIN lookup t ON t.lookup_ref = ll.type WHERE ll.individual_ref = " +
                Ref(individualRef) +
                " ORDER BY CASE WHEN ll.valid_to IS NULL THEN 0 ELSE 1 END, "
                "CASE WHEN ll.main_location = 'Y' THEN 0 ELSE 1 END, ll.ind_loc_ref DESC")) {
    // The indexes follow the select list above, so a new column belongs at its end, or every later
    // index has to move with it.
    AddressLink a;
    a.linkRef = Number(r[0]);
    a.locationRef = Number(r[1]);
    a.countryRef = Number(r[2]);
    a.type = Number(r[3]);
    a.typeName = Text(r[4]);
    a.displayName = Text(r[5]);
    a.differentiator = Text(r[6]);
    a.address1 = Text(r[7]);
    a.address2 = Text(r[8]);
    a.address3 = Text(r[9]);
    a.town = Text(r[10]);
    a.county = Text(r[11]);
    a.postcode = Text(r[12]);
    a.country = Text(r[13]);
    a.main = Text(r[14]);
    a.comments = Text(r[15]);
    a.validFrom = Text(r[16]);
    a.validTo = Text(r[17]);
    a.buildingNumber = Text(r[18]);
    out.push_back(std::move(a));
  }
  return out;
}

// Only numbers without an end date are listed; one whose type has no lookup row stays, with an
// empty type name.
std::vector<Telephone> Telephones(const std::string& connection, int32_t individualRef) {
  std::vector<Telephone> out;
  for (const Row& r : Rows(connection,
                           "SELECT t.telephone_ref, isNull(t.type, 0), isNull(l.lookup_full_desc, ''), t.std_code, "
                           "t.number, t.extension, t.main_number FROM telephone t LEFT JOIN lookup l ON "
                           "l.lookup_ref = t.type WHERE t.individual_ref = " +
                               Ref(individualRef) + " AND t.valid_to IS NULL ORDER BY t.telephone_ref"))
    out.push_back({Number(r[0]), Number(r[1]), Text(r[2]), Text(r[3]), Text(r[4]), Text(r[5]), Text(r[6])});
  return out;
}

// Both references are in the condition, so another individual's telephone gives false just as an
// unknown one does. An ended number still counts as owned.
bool OwnsTelephone(const std::string& connection, int32_t individualRef, int32_t telephoneRef) {
  return !Rows(connection, "SELECT telephone_ref FROM telephone WHERE telephone_ref = " + Ref(telephoneRef) +
                               " AND individual_ref = " + Ref(individualRef))
              .empty();
}

std::vector<Email> Emails(const std::string& connection, int32_t individualRef) {
  std::vector<Email> out;
  for (const Row& r : Rows(connection,
                           "SELECT email_ref, isNull(type, 0), email_address, main_email FROM email WHERE "
                           "individual_ref = " +
                               Ref(individualRef) + " AND valid_to IS NULL ORDER BY email_ref"))
    out.push_back({Number(r[0]), Number(r[1]), Text(r[2]), Text(r[3])});
  return out;
}

// Takes the individual's first current contact by rank, then reads the organisation's main e-mail
// and telephone rows in two further queries. Without a current contact the result is nullopt.
std::optional<Organisation> OrganisationOf(const std::string& connection, int32_t individualRef) {
  const auto rows = Rows(connection,
                         "SELECT o.organisation_ref, isNull(o.type, 0), isNull(o.status, 0), o.company_name, "
                         "isNull(t.lookup_full_desc, ''), isNull(s.lookup_full_desc, ''), c.job_title "
                         "FROM contact c JOIN organisation o ON o.organisation_ref = c.organisation_ref "
                         "LEFT JOIN lookup t ON t.lookup_ref = o.type LEFT JOIN lookup s ON s.lookup_ref = o.status "
                         "WHERE c.valid_to IS NULL AND c.individual_ref = " +
                             Ref(individualRef) + " ORDER BY c.rank, c.contact_ref");
  if (rows.empty()) return std::nullopt;
  Organisation o;
  o.organisationRef = Number(rows[0][0]);
  o.type = Number(rows[0][1]);
  o.status = Number(rows[0][2]);
  o.name = Text(rows[0][3]);
  o.typeName = Text(rows[0][4]);
  o.statusName = Text(rows[0][5]);
  o.jobTitle = Text(rows[0][6]);
  const std::string org = Ref(o.organisationRef);
  for (const Row& r : Rows(connection,
                           "SELECT email_address, isNull(type, 0) FROM email WHERE valid_to IS NULL AND "
                           "organisation_ref = " +
                               org + " AND main_email = 'Y'")) {
    o.email = Text(r[0]);
    o.emailType = Number(r[1]);
  }
  // Contact_Ref IS NULL keeps to the organisation's own numbers. The lookup join is an inner one
  // because its code decides between fax and telephone.
  for (const Row& r : Rows(connection,
                           "SELECT l.lookup_code, t.std_code, t.number, t.extension, isNull(t.type, 0) FROM telephone "
                           "t JOIN lookup l ON l.lookup_ref = t.type WHERE t.valid_to IS NULL AND t.Contact_Ref IS "
                           "NULL AND t.main_number = 'Y' AND t.organisation_ref = " +
                               org)) {
    // Only the start of the code counts: "FAX" and "FAX2" are faxes, "TELFAX" is not.
    const bool fax = Text(r[0]).rfind("FAX", 0) == 0;
    (fax ? o.faxStd : o.telStd) = Text(r[1]);
    (fax ? o.faxNo : o.telNo) = Text(r[2]);
    (fax ? o.faxExt : o.telExt) = Text(r[3]);
    (fax ? o.faxType : o.telType) = Number(r[4]);
  }
  return o;
}

// Builds a comma-separated list: with references 12, 15 and 19, where the code of 15 starts with
// `leaveOut`, it returns "12,19". No match gives an empty string.
std::string LookupRefs(const std::string& connection, const std::string& typeCode, const std::string& leaveOut) {
  // The code goes between quotes in the SQL, so any other character throws before a query runs.
  for (char ch : typeCode)
    if (ch < 'A' || ch > 'Z') throw Error(err::kInvalidCall, "LookupRefs: a lookup type code is upper-case letters");
  std::string list;
  for (const Row& r : Rows(connection,
                           "SELECT l.lookup_ref, l.lookup_code FROM lookup l JOIN lookup_type t ON "
                           "t.lookup_type_ref = l.lookup_type_ref WHERE t.lookup_type_code = '" +
                               typeCode + "' ORDER BY l.lookup_ref")) {
    // Every code starts with an empty prefix, so without the first test an empty `leaveOut` would
    // drop every row.
    if (!leaveOut.empty() && Text(r[1]).rfind(leaveOut, 0) == 0) continue;
    if (!list.empty()) list += ",";
    list += Ref(Number(r[0]));
  }
  return list;
}

// --- The reports page ---------------------------------------------------------------------

std::vector<int32_t> ReportRefs(const std::string& connection) {
  // References are passed on unfiltered; ReportsView skips those outside 1 to 32767.
  std::vector<int32_t> out;
  for (const Row& r : Rows(connection, "SELECT Report_REF FROM Report ORDER BY Report_REF"))
    out.push_back(Number(r[0]));
  return out;
}

// --- The CPD statement page -----------------------------------------------------------------

std::vector<Programme> Programmes(const std::string& connection, int32_t individualRef, int32_t only) {
  // A positive `only` narrows the list to one row, still within the individual's own, so someone
  // else's reference gives an empty list. Zero or less means all.
  std::string sql =
      "SELECT ip.ind_prog_ref, cp.description, convert(varchar, ip.start_date, 106), convert(varchar, ip.end_date, "
      "106), s.lookup_full_desc FROM ind_programme ip JOIN cpd_programme cp ON cp.programme_ref = ip.programme_ref "
      "LEFT JOIN lookup s ON s.lookup_ref = ip.status WHERE ip.individual_ref = " +
      Ref(individualRef);
  if (only > 0) sql += " AND ip.ind_prog_ref = " + Ref(only);
  std::vector<Programme> out;
  // The order is appended last because the optional condition must still fall inside WHERE. It
  // sorts on the stored date, not on the formatted text.
  for (const Row& r : Rows(connection, sql + " ORDER BY ip.start_date, ip.ind_prog_ref"))
    out.push_back({Number(r[0]), Text(r[1]), Text(r[2]), Text(r[3]), Text(r[4])});
  return out;
}

// --- The mail-merge and join pages ----------------------------------------------------------

int32_t MemberEmailRef(const std::string& connection, int32_t memberRef) {
  // An organisation's e-mail is considered only when the member has no individual. Main rows win,
  // then the lowest reference: 4 and main 9 give 9, while 4 and 6 with neither main give 4. No row
  // gives 0.
  const auto rows = Rows(connection,
                         "SELECT TOP 1 e.email_ref FROM member m JOIN email e ON (e.individual_ref = m.individual_ref "
                         "OR (m.individual_ref IS NULL AND e.organisation_ref = m.organisation_ref)) WHERE "
                         "m.member_ref = " +
                             Ref(memberRef) + " ORDER BY CASE WHEN e.main_email = 'Y' THEN 0 ELSE 1 END, e.email_ref");
  return rows.empty() ? 0 : Number(rows[0][0]);
}

std::string MemberName(const std::string& connection, int32_t memberRef) {
  const auto rows = Rows(connection, "SELECT account_name FROM member WHERE member_ref = " + Ref(memberRef));
  return rows.empty() ? std::string() : Text(rows[0][0]);
}

// 0 means the individual has no member row.
int32_t MemberOfIndividual(const std::string& connection, int32_t individualRef) {
  const auto rows = Rows(connection, "SELECT member_ref FROM member WHERE individual_ref = " + Ref(individualRef));
  return rows.empty() ? 0 : Number(rows[0][0]);
}

void ForgetForm(const std::string& connection, const std::string& formGuid) {
  // An unusable GUID is ignored without an error. Only hexadecimal digits, hyphens and braces
  // pass, since the text is placed between quotes in both statements below.
  if (formGuid.empty() || formGuid.size() > 100) return;
  for (char c : formGuid)
    if (!std::isxdigit(static_cast<unsigned char>(c)) && c != '-' && c != '{' && c != '}') return;
  std::unique_ptr<db::Connection> c = db::Open(connection);
  // The data rows go first, so none is left behind without its FormValidator row if the second
  // statement fails.
  c->Execute("DELETE FROM FormValidatorData WHERE FormGuid = '" + formGuid + "'");
  c->Execute("DELETE FROM FormValidator WHERE FormGuid = '" + formGuid + "'");
  c->Close();
}

}  // namespace quillon::members
