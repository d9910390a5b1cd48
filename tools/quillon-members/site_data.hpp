// Private header: the site's own reads. A members area looks up the records it shows in its
// own database (through the site's data-access layer) and hands the values to quillon's
// builders; these functions are that layer for the demo. Only numbers reach the statements.
// Each call opens a connection of the calling thread from the connection string and closes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillon::members {

// A row of the sign-in list: an individual with a member row.
struct MemberChoice {
  int32_t individualRef = 0;
  std::string labelName;
};
std::vector<MemberChoice> IndividualMembers(const std::string& connection);

struct Person {
  int32_t individualRef = 0;
  std::string title, forenames, surname, dateOfBirth, gender, niNumber, salutation, honours, labelName;
};
std::optional<Person> FindPerson(const std::string& connection, int32_t individualRef);

// One link of an individual to a location (a row of individual_loc with its location).
struct AddressLink {
  int32_t linkRef = 0, locationRef = 0, countryRef = 0, type = 0;
  std::string typeName, displayName, differentiator, buildingNumber, address1, address2, address3, town, county,
      postcode, country, main, comments, validFrom, validTo;
  bool Current() const { return validTo.empty(); }
};
// Every link of the individual, current ones first (main first), then ended ones, newest first.
std::vector<AddressLink> AddressLinks(const std::string& connection, int32_t individualRef);

struct Telephone {
  int32_t telephoneRef = 0, type = 0;
  std::string typeName, stdCode, number, extension, main;
};
std::vector<Telephone> Telephones(const std::string& connection, int32_t individualRef);
bool OwnsTelephone(const std::string& connection, int32_t individualRef, int32_t telephoneRef);

struct Email {
  int32_t emailRef = 0, type = 0;
  std::string address, main;
};
std::vector<Email> Emails(const std::string& connection, int32_t individualRef);

// The organisation an individual is a current contact of (the first by rank).
struct Organisation {
  int32_t organisationRef = 0, type = 0, status = 0;
  std::string name, typeName, statusName, email, jobTitle;
  int32_t emailType = 0;
  std::string telStd, telNo, telExt, faxStd, faxNo, faxExt;
  int32_t telType = 0, faxType = 0;
};
std::optional<Organisation> OrganisationOf(const std::string& connection, int32_t individualRef);

// The references of a lookup type's rows ("LOCT", "TELT", ...), comma-separated, for the
// builders' type lists; codes beginning with `leaveOut` are left out when it is not empty.
std::string LookupRefs(const std::string& connection, const std::string& typeCode, const std::string& leaveOut = {});

// The references of every report of the report store, in order. The report classes load a
// report by its reference but have no list of the reports.
std::vector<int32_t> ReportRefs(const std::string& connection);

// --- The CPD statement page -----------------------------------------------------------------

struct Programme {
  int32_t ref = 0;  // ind_prog_ref
  std::string name, start, end, status;
};
// The individual's CPD programmes in order of their start, or the one of them with `only` when
// it is above 0 (none when that one is not the individual's).
std::vector<Programme> Programmes(const std::string& connection, int32_t individualRef, int32_t only = 0);

// --- The mail-merge and join pages ----------------------------------------------------------

// A member's e-mail row for a merge: its main one, else its first; 0 when it has none (or the
// member does not exist). An individual member's rows are the individual's, an organisation's
// the organisation's.
int32_t MemberEmailRef(const std::string& connection, int32_t memberRef);
// The member's account name, or "" when there is no such member.
std::string MemberName(const std::string& connection, int32_t memberRef);
// The member row of an individual; 0 when none.
int32_t MemberOfIndividual(const std::string& connection, int32_t individualRef);

// Removes the stored fields of a form that was used (the form validator's rows of that form
// identifier), so that it cannot be posted again. An identifier that is not of the validator's
// form (hex digits, '-', braces) is left alone.
void ForgetForm(const std::string& connection, const std::string& formGuid);

}  // namespace quillon::members
