// Individuals, organisations and contacts: the party row, its member account, and a contact's
// main flags (one current main contact per organisation, one main organisation per individual).
#include <optional>
#include <string>
#include <string_view>

#include "contacts/address.hpp"
#include "contacts/failures.hpp"
#include "contacts/party_sql.hpp"
#include "data/data_helpers.hpp"
#include "data/statement.hpp"
#include "db/database.hpp"
#include "core/text.hpp"
#include "core/thread_context.hpp"

namespace quillon {
namespace {

using party_sql::kSource;

// The member account row of a party; individuals and organisations differ only in the owner
// column and in the separator the statement puts after the identity.
struct MemberRow {
  const char* ownerColumn;
  const char* separator;
};
constexpr MemberRow kIndividualMember{"individual_ref", ","};
constexpr MemberRow kOrganisationMember{"organisation_ref", ", "};

// The member row of a new party up to its account name, which closes the statement.
sql::Statement MemberStatement(const MemberRow& row, int32_t identity) {
  sql::Statement s = sql::Statement::Insert("INSERT INTO member");
  s.Whole(row.ownerColumn, identity, row.separator);
  return s;
}

// A contact's main flag: the count of the party's current flagged contacts and the statement
// that clears the flag on all of the party's contacts.
struct MainFlag {
  const char* countSql;
  const char* clearSql;
};
constexpr MainFlag kMainContact{
    "SELECT count(*) AS cnt FROM contact WHERE (valid_from IS null OR valid_from < getDate()) AND (valid_to IS null "
    "OR valid_to >= getDate()) AND  main_contact = 'Y' AND organisation_ref = ",
    "UPDATE contact SET main_contact = null WHERE main_contact= 'Y' AND organisation_ref = "};
constexpr MainFlag kMainOrganisation{
    "SELECT count(*) AS cnt FROM contact WHERE (valid_from IS null OR valid_from < getDate()) AND (valid_to IS null "
    "OR valid_to >= getDate()) AND main_organisation = 'Y' AND individual_ref = ",
    "UPDATE contact SET main_organisation = null WHERE main_organisation = 'Y' AND individual_ref = "};

// Held from the counts to the contact insert. A contact has two parties, whose flags two
// concurrent calls may share either of; one name for every contact's flags serialises both
// and, being the only lock taken, cannot deadlock.
constexpr const char* kMainFlagsResource = "contact_main";

// A party without a current flagged contact gets the new contact as its flagged one.
void DefaultMainFlag(const MainFlag& flag, int32_t partyRef, std::string& value) {
  const Variant count = GetSingleValue(flag.countSql + std::to_string(partyRef));
  const double n = count.type() == VarType::Boolean ? 0.0 : count.ToDouble();
  if (n == 0 && text::UCase(value) != "Y") value = "Y";
}

// Column widths of the schema (sql/schema.sql) for the texts these operations store; a date
// or flag text is checked for a NUL only.
constexpr size_t kFlag = 1, kDate = 0;

// The values of the party inserts: "null, " for an absent one.
constexpr sql::Tokens kValue{", ", "null, "};

}  // namespace

int32_t address::AddIndividual(std::string& Title, std::string& Forenames, std::string& Surname, std::string& Gender,
                               std::string& DateOfBirth, std::string& Honours, int32_t& Status, std::string& Comments,
                               std::string& PreviousSurname, std::string& Overseas, std::string& ExlcudeDirectMailing,
                               int32_t& IndividualType, std::string& NINumber, std::string& ConectionString,
                               std::string& Salutation) {
  constexpr std::string_view op = "AddIndividual";
  ThreadContext::UseConnectionString(ConectionString);
  auto check = [op](std::string_view argument, std::string_view value, size_t width) {
    sql::CheckText({op, argument, width, kSource}, value);
  };
  check("Title", Title, 40);
  check("Forenames", Forenames, 100);
  check("Surname", Surname, 100);
  check("Gender", Gender, kFlag);
  check("DateOfBirth", DateOfBirth, kDate);
  check("Honours", Honours, 100);
  check("Comments", Comments, 2000);
  check("PreviousSurname", PreviousSurname, 100);
  check("Overseas", Overseas, kFlag);
  check("ExlcudeDirectMailing", ExlcudeDirectMailing, kFlag);
  check("NINumber", NINumber, 20);
  check("Salutation", Salutation, 200);

  // Gender from the title; a plain substring search, and the second list wins.
  if (Gender.empty() && !Title.empty()) {
    const std::string t = text::UCase(Title) + "|";
    if (std::string_view("MR|SIR|LORD|MASTER|MR.|").find(t) != std::string_view::npos) Gender = "M";
    if (std::string_view("MRS|MISS|MADAM|LADY|MS|MISS.|MRS.|MS.|").find(t) != std::string_view::npos) Gender = "F";
  }

  // The name forms come from the object's own members. The known-as call cuts Forenames to
  // its first word, so the test and every form after it see the first forename only.
  std::string noConnection;
  auto initials = [&] { return GetInitials(Forenames).ToString(); };
  auto namePartsPresent = [&] { return !(Title + Honours + Surname + initials()).empty(); };
  using NameForm =
      Variant (address::*)(std::string&, std::string&, std::string&, std::string&, std::string&, std::string&);
  auto form = [&](NameForm member) {
    std::string ini = initials();
    return (this->*member)(Title, Surname, Forenames, Honours, ini, noConnection).ToString();
  };
  // One name form from its member, checked against its column; null when there are no name parts.
  sql::Statement s = sql::Statement::Insert("INSERT INTO individual");
  auto nameForm = [&](std::string_view column, std::string_view what, NameForm member, size_t width) {
    if (!namePartsPresent()) {
      s.Literal(column, "null");
      return;
    }
    const sql::Limit limit{op, what, width, kSource};
    s.Quote(column, form(member), ", ", {.limit = &limit});
  };

  s.Number("individual_status", Status, kValue);
  s.Text("title", Title, kValue);
  s.Text("forenames", Forenames, kValue);
  const sql::Limit initialsLimit{op, "the initials of Forenames", 40, kSource};
  if (!Forenames.empty())
    s.Quote("initials", initials(), ", ", {.limit = &initialsLimit});
  else
    s.Literal("initials", "null");
  s.Text("surname", Surname, kValue);
  s.Text("honours", Honours, kValue);
  nameForm("known_as", "the known-as name", &address::GetKnownAsName, 100);
  if (!Salutation.empty())
    s.Text("salutation", Salutation, kValue);
  else
    nameForm("salutation", "the salutation", &address::GetSalutationName, 200);
  nameForm("label_name", "the label name", &address::GetLabelName, 200);
  s.Text("date_of_birth", DateOfBirth, kValue);
  s.Text("gender", Gender, kValue);
  s.Text("comments", Comments, kValue);
  s.Text("previous_surname", PreviousSurname, kValue);
  s.Text("overseas", Overseas, kValue);
  s.Text("exclude_direct_m", ExlcudeDirectMailing, {", ", "null,"});
  s.Number("type", IndividualType, kValue);
  s.Text("ni_number", NINumber, {")", "null) "});

  std::string sql = s.Sql();
  std::optional<Error> failure;
  const int32_t identity = IdentityOf(InsertAndGetIdentity(sql, failure));
  if (identity != 0) {
    sql::Statement member = MemberStatement(kIndividualMember, identity);
    if (namePartsPresent())
      member.Quote("account_name", form(&address::GetLabelName), ")");
    else
      member.Literal("account_name", "null", ")");
    sql = member.Sql();
    ExecuteSql(sql);
  }
  LastSql = sql;
  if (identity == 0) failures::NotStored(*this, op, "individual", failure);
  return identity;
}

int32_t address::AddOrganisation(std::string& CompanyName, std::string& TradingName, std::string& labelname,
                                 int32_t& OrganisationType, int32_t& OrganisationStatus, std::string& Comments,
                                 std::string& Overseas, std::string& HeadOffice, std::string& ExcludeDirectM,
                                 std::string& connectionString) {
  constexpr std::string_view op = "AddOrganisation";
  ThreadContext::UseConnectionString(connectionString);
  sql::CheckText({op, "CompanyName", 100, kSource}, CompanyName);
  sql::CheckText({op, "TradingName", 100, kSource}, TradingName);
  sql::CheckText({op, "labelname", 200, kSource}, labelname);
  sql::CheckText({op, "Comments", 2000, kSource}, Comments);

  // A flag is stored only when it is exactly "Y".
  auto flag = [](const std::string& value) { return value == "Y" ? "'Y'" : "null"; };
  sql::Statement s = sql::Statement::Insert("INSERT INTO organisation");
  s.Number("type", OrganisationType, kValue);
  s.Text("company_name", CompanyName, kValue);
  s.Text("trading_as", TradingName.empty() ? CompanyName : TradingName, kValue);
  s.Text("label_name", labelname.empty() ? CompanyName : labelname, kValue);
  s.Literal("overseas", flag(Overseas));
  s.Literal("head_office", flag(HeadOffice));
  s.Text("comments", Comments, kValue);
  s.Number("status", OrganisationStatus, kValue);
  s.Literal("exclude_direct_m", flag(ExcludeDirectM), ") ");

  std::string sql = s.Sql();
  std::optional<Error> failure;
  const int32_t identity = IdentityOf(InsertAndGetIdentity(sql, failure));
  if (identity != 0) {
    sql::Statement member = MemberStatement(kOrganisationMember, identity);
    if (!labelname.empty())
      member.Quote("account_name", labelname, " )");
    else if (!CompanyName.empty())
      member.Quote("account_name", CompanyName, ")");
    else
      member.Literal("account_name", "null", ")");
    sql = member.Sql();
    ExecuteSql(sql);
  }
  LastSql = sql;
  if (identity == 0) failures::NotStored(*this, op, "organisation", failure);
  return identity;
}

int32_t address::AddContact(int32_t& organisationRef, int32_t& individualRef, std::string& DisplayName,
                            std::string& JobTitle, int32_t& ContactStatus, int32_t& ContactType, std::string& ValidFrom,
                            std::string& ValidTo, std::string& MainContact, std::string& MainOrganisation,
                            std::string& ExcludeDirectM, int16_t& Rank, std::string& connectionString) {
  constexpr std::string_view op = "AddContact";
  ThreadContext::UseConnectionString(connectionString);
  // A contact row always names both parties; a reference below 1 names none.
  if (organisationRef < 1 || individualRef < 1) {
    throw Error(err::kInvalidCall,
                std::string(op) + ": organisationRef and individualRef must both be references of 1 or more", kSource);
  }
  sql::CheckText({op, "DisplayName", 200, kSource}, DisplayName);
  sql::CheckText({op, "JobTitle", 100, kSource}, JobTitle);
  sql::CheckText({op, "ValidFrom", kDate, kSource}, ValidFrom);
  sql::CheckText({op, "ValidTo", kDate, kSource}, ValidTo);

  db::ExclusiveScope hold(ThreadContext::Current().ConnectionString, kMainFlagsResource);
  DefaultMainFlag(kMainContact, organisationRef, MainContact);
  DefaultMainFlag(kMainOrganisation, individualRef, MainOrganisation);

  const bool clearMainOrganisation = text::UCase(MainOrganisation) == "Y";
  const bool clearMainContact = text::UCase(MainContact) == "Y";
  if (clearMainOrganisation || clearMainContact) {
    // The flags are cleared before the insert; a date the insert would refuse must not get
    // that far.
    sql::CheckDateText(op, "ValidFrom", ValidFrom);
    sql::CheckDateText(op, "ValidTo", ValidTo);
  }
  if (clearMainOrganisation) ExecuteSql(kMainOrganisation.clearSql + std::to_string(individualRef));
  if (clearMainContact) ExecuteSql(kMainContact.clearSql + std::to_string(organisationRef));

  if (DisplayName.empty()) {
    const Variant label =
        GetSingleValue("SELECT label_name FROM individual WHERE individual_ref = " + std::to_string(individualRef));
    if (label.type() == VarType::String) DisplayName = label.AsString();
  }
  sql::Statement s = sql::Statement::Insert("INSERT INTO contact");
  s.Whole("organisation_ref", organisationRef);
  s.Whole("individual_ref", individualRef);
  s.Text("job_title", JobTitle, kValue);
  s.Text("display_name", DisplayName, kValue);
  s.Number("contact_status", ContactStatus, kValue);
  s.Number("type", ContactType, kValue);
  s.Date("valid_from", ValidFrom, kValue, "GetDate()");
  s.Date("valid_to", ValidTo, kValue, "GetDate()");
  // The flags were cleared for a "Y" in any letter case; the new contact takes them in that case too.
  s.Literal("main_contact", clearMainContact ? "'Y'" : "null");
  s.Literal("main_organisation", clearMainOrganisation ? "'Y'" : "null");
  s.Literal("exclude_direct_m", ExcludeDirectM == "Y" ? "'Y'" : "'N'");
  s.Whole("rank", Rank, ") ");

  const std::string sql = s.Sql();
  std::optional<Error> failure;
  const int32_t identity = IdentityOf(InsertAndGetIdentity(sql, failure));
  LastSql = sql;
  if (identity == 0) failures::NotStored(*this, op, "contact", failure);
  return identity;
}

namespace {
const AddressMemberGroup kPartyMembers([](ClassBuilder<address>& b) {
  b.Method("AddIndividual", &address::AddIndividual, Opt("Title"), Opt("Forenames"), Opt("Surname"), Opt("Gender"),
           Opt("DateOfBirth"), Opt("Honours"), Opt("Status"), Opt("Comments"), Opt("PreviousSurname"), Opt("Overseas"),
           Opt("ExlcudeDirectMailing"), Opt("IndividualType"), Opt("NINumber"), Opt("ConectionString"),
           Opt("Salutation"))
      .Doc("Stores a new individual (the gender derived from the title when empty); returns its reference.")
      .Method("AddContact", &address::AddContact, "organisationRef", "individualRef", Opt("DisplayName"),
              Opt("JobTitle"), Opt("ContactStatus"), Opt("ContactType"), Opt("ValidFrom"), Opt("ValidTo"),
              Opt("MainContact"), Opt("MainOrganisation"), Opt("ExcludeDirectM"), Opt("Rank"), Opt("connectionString"))
      .Doc("Stores a contact: an individual's role at an organisation; returns its reference.")
      .Method("AddOrganisation", &address::AddOrganisation, "CompanyName", Opt("TradingName"), Opt("labelname"),
              Opt("OrganisationType"), Opt("OrganisationStatus"), Opt("Comments"), Opt("Overseas"), Opt("HeadOffice"),
              Opt("ExcludeDirectM"), Opt("connectionString"))
      .Doc("Stores a new organisation; returns its reference.");
});
}  // namespace

}  // namespace quillon
