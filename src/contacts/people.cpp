// Individuals, organisations and contacts: the party row, its member account, and a contact's
// main flags (one current main contact per organisation, one main organisation per individual).
#include <string>
#include <string_view>

#include "contacts/address.hpp"
#include "contacts/party_sql.hpp"
#include "data/data_helpers.hpp"
#include "db/database.hpp"
#include "core/text.hpp"
#include "core/thread_context.hpp"

namespace quillon {
namespace {

using party_sql::CheckDateText;
using party_sql::CheckText;
using party_sql::IdentityOf;
using party_sql::QuotedOr;
using party_sql::RefOr;

// The member account row of a party; individuals and organisations differ only in the owner
// column and in the separator the statement puts after the identity.
struct MemberRow {
  const char* ownerColumn;
  const char* separator;
};
constexpr MemberRow kIndividualMember{"individual_ref", ","};
constexpr MemberRow kOrganisationMember{"organisation_ref", ", "};

std::string MemberStatement(const MemberRow& row, int32_t identity, const std::string& accountName) {
  return std::string("INSERT INTO member (") + row.ownerColumn + ", account_name) VALUES (" +
         std::to_string(identity) + row.separator + accountName + ")";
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

// "GetDate(), " for the database's clock, else the quoted date text, or "null, ".
std::string DateValue(const std::string& value) {
  if (party_sql::IsGetDate(value)) return "GetDate(), ";
  return QuotedOr(value, "', ", "null, ");
}

// Column widths of the schema (sql/schema.sql) for the texts these operations store.
constexpr size_t kFlag = 1, kDate = 0;

}  // namespace

int32_t address::AddIndividual(std::string& Title, std::string& Forenames, std::string& Surname, std::string& Gender,
                               std::string& DateOfBirth, std::string& Honours, int32_t& Status, std::string& Comments,
                               std::string& PreviousSurname, std::string& Overseas,
                               std::string& ExlcudeDirectMailing, int32_t& IndividualType, std::string& NINumber,
                               std::string& ConectionString, std::string& Salutation) {
  constexpr std::string_view op = "AddIndividual";
  ThreadContext::UseConnectionString(ConectionString);
  CheckText(op, "Title", Title, 40);
  CheckText(op, "Forenames", Forenames, 100);
  CheckText(op, "Surname", Surname, 100);
  CheckText(op, "Gender", Gender, kFlag);
  CheckText(op, "DateOfBirth", DateOfBirth, kDate);
  CheckText(op, "Honours", Honours, 100);
  CheckText(op, "Comments", Comments, 2000);
  CheckText(op, "PreviousSurname", PreviousSurname, 100);
  CheckText(op, "Overseas", Overseas, kFlag);
  CheckText(op, "ExlcudeDirectMailing", ExlcudeDirectMailing, kFlag);
  CheckText(op, "NINumber", NINumber, 20);
  CheckText(op, "Salutation", Salutation, 200);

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
  // One name form from its member, checked against its column and quoted for the statement.
  using NameForm = Variant (address::*)(std::string&, std::string&, std::string&, std::string&, std::string&,
                                        std::string&);
  auto quotedForm = [&](std::string_view what, NameForm form, size_t width) {
    std::string ini = initials();
    std::string s = (this->*form)(Title, Surname, Forenames, Honours, ini, noConnection).ToString();
    CheckText(op, what, s, width);
    return "'" + SqlQuote(s) + "', ";
  };

  std::string sql =
      "INSERT INTO individual (individual_status, title, forenames, initials, surname, honours, "
      "known_as, salutation, label_name, date_of_birth, gender, comments, previous_surname, overseas, "
      "exclude_direct_m, type, ni_number) VALUES (";
  sql += RefOr(Status, ", ", "null, ");
  sql += QuotedOr(Title, "', ", "null, ");
  sql += QuotedOr(Forenames, "', ", "null, ");
  if (!Forenames.empty()) {
    std::string ini = initials();
    CheckText(op, "the initials of Forenames", ini, 40);
    sql += "'" + SqlQuote(ini) + "', ";
  } else {
    sql += "null, ";
  }
  sql += QuotedOr(Surname, "', ", "null, ");
  sql += QuotedOr(Honours, "', ", "null, ");
  sql += namePartsPresent() ? quotedForm("the known-as name", &address::GetKnownAsName, 100) : "null, ";
  if (!Salutation.empty())
    sql += QuotedOr(Salutation, "', ", "null, ");
  else
    sql += namePartsPresent() ? quotedForm("the salutation", &address::GetSalutationName, 200) : "null, ";
  sql += namePartsPresent() ? quotedForm("the label name", &address::GetLabelName, 200) : "null, ";
  sql += QuotedOr(DateOfBirth, "', ", "null, ");
  sql += QuotedOr(Gender, "', ", "null, ");
  sql += QuotedOr(Comments, "', ", "null, ");
  sql += QuotedOr(PreviousSurname, "', ", "null, ");
  sql += QuotedOr(Overseas, "', ", "null, ");
  sql += QuotedOr(ExlcudeDirectMailing, "', ", "null,");
  sql += RefOr(IndividualType, ", ", "null, ");
  sql += QuotedOr(NINumber, "')", "null) ");

  const int32_t identity = IdentityOf(InsertAndGetIdentity(sql));
  if (identity != 0) {
    std::string account = "null";
    if (namePartsPresent()) {
      std::string ini = initials();
      account = "'" + SqlQuote(GetLabelName(Title, Surname, Forenames, Honours, ini, noConnection).ToString()) + "'";
    }
    sql = MemberStatement(kIndividualMember, identity, account);
    ExecuteSql(sql);
  }
  LastSql = sql;
  return identity;
}

int32_t address::AddOrganisation(std::string& CompanyName, std::string& TradingName, std::string& labelname,
                                 int32_t& OrganisationType, int32_t& OrganisationStatus, std::string& Comments,
                                 std::string& Overseas, std::string& HeadOffice, std::string& ExcludeDirectM,
                                 std::string& connectionString) {
  constexpr std::string_view op = "AddOrganisation";
  ThreadContext::UseConnectionString(connectionString);
  CheckText(op, "CompanyName", CompanyName, 100);
  CheckText(op, "TradingName", TradingName, 100);
  CheckText(op, "labelname", labelname, 200);
  CheckText(op, "Comments", Comments, 2000);

  std::string sql =
      "INSERT INTO organisation (type, company_name, trading_as, "
      "label_name, overseas, head_office, comments, status, exclude_direct_m"
      ") VALUES (";
  sql += RefOr(OrganisationType, ", ", "null, ");
  sql += QuotedOr(CompanyName, "', ", "null, ");
  sql += QuotedOr(TradingName.empty() ? CompanyName : TradingName, "', ", "null, ");
  sql += QuotedOr(labelname.empty() ? CompanyName : labelname, "', ", "null, ");
  sql += Overseas == "Y" ? "'Y', " : "null, ";
  sql += HeadOffice == "Y" ? "'Y', " : "null, ";
  sql += QuotedOr(Comments, "', ", "null, ");
  sql += RefOr(OrganisationStatus, ", ", "null, ");
  sql += ExcludeDirectM == "Y" ? "'Y') " : "null) ";

  const int32_t identity = IdentityOf(InsertAndGetIdentity(sql));
  if (identity != 0) {
    std::string account = "null";
    if (!labelname.empty()) {
      account = "'" + SqlQuote(labelname) + "' ";
    } else if (!CompanyName.empty()) {
      account = "'" + SqlQuote(CompanyName) + "'";
    }
    sql = MemberStatement(kOrganisationMember, identity, account);
    ExecuteSql(sql);
  }
  LastSql = sql;
  return identity;
}

int32_t address::AddContact(int32_t& organisationRef, int32_t& individualRef, std::string& DisplayName,
                            std::string& JobTitle, int32_t& ContactStatus, int32_t& ContactType,
                            std::string& ValidFrom, std::string& ValidTo, std::string& MainContact,
                            std::string& MainOrganisation, std::string& ExcludeDirectM, int16_t& Rank,
                            std::string& connectionString) {
  constexpr std::string_view op = "AddContact";
  ThreadContext::UseConnectionString(connectionString);
  // A contact row always names both parties; a reference below 1 names none.
  if (organisationRef < 1 || individualRef < 1) {
    throw Error(err::kInvalidCall,
                std::string(op) + ": organisationRef and individualRef must both be references of 1 or more",
                party_sql::kSource);
  }
  CheckText(op, "DisplayName", DisplayName, 200);
  CheckText(op, "JobTitle", JobTitle, 100);
  CheckText(op, "ValidFrom", ValidFrom, kDate);
  CheckText(op, "ValidTo", ValidTo, kDate);

  db::ExclusiveScope hold(ThreadContext::Current().ConnectionString, kMainFlagsResource);
  DefaultMainFlag(kMainContact, organisationRef, MainContact);
  DefaultMainFlag(kMainOrganisation, individualRef, MainOrganisation);

  const bool clearMainOrganisation = text::UCase(MainOrganisation) == "Y";
  const bool clearMainContact = text::UCase(MainContact) == "Y";
  if (clearMainOrganisation || clearMainContact) {
    // The flags are cleared before the insert; a date the insert would refuse must not get
    // that far.
    CheckDateText(op, "ValidFrom", ValidFrom);
    CheckDateText(op, "ValidTo", ValidTo);
  }
  if (clearMainOrganisation) ExecuteSql(kMainOrganisation.clearSql + std::to_string(individualRef));
  if (clearMainContact) ExecuteSql(kMainContact.clearSql + std::to_string(organisationRef));

  std::string sql =
      "INSERT INTO contact (organisation_ref, individual_ref, job_title, "
      "display_name, contact_status, type, valid_from, valid_to, main_contact, "
      "main_organisation, exclude_direct_m, rank) VALUES (" +
      std::to_string(organisationRef) + ", " + std::to_string(individualRef) + ", ";
  sql += QuotedOr(JobTitle, "', ", "null, ");
  if (DisplayName.empty()) {
    const Variant label = GetSingleValue("SELECT label_name FROM individual WHERE individual_ref = " +
                                         std::to_string(individualRef));
    if (label.type() == VarType::String) DisplayName = label.AsString();
  }
  sql += QuotedOr(DisplayName, "', ", "null, ");
  sql += RefOr(ContactStatus, ", ", "null, ");
  sql += RefOr(ContactType, ", ", "null, ");
  sql += DateValue(ValidFrom);
  sql += DateValue(ValidTo);
  // The flags were cleared for a "Y" in any letter case; the new contact takes them in that case too.
  sql += clearMainContact ? "'Y', " : "null, ";
  sql += clearMainOrganisation ? "'Y', " : "null, ";
  sql += ExcludeDirectM == "Y" ? "'Y', " : "'N', ";
  sql += std::to_string(Rank) + ") ";

  const int32_t identity = IdentityOf(InsertAndGetIdentity(sql));
  LastSql = sql;
  return identity;
}

namespace {
const AddressMemberGroup kPartyMembers([](ClassBuilder<address>& b) {
  b.Method("AddIndividual", &address::AddIndividual, Opt("Title"), Opt("Forenames"), Opt("Surname"), Opt("Gender"),
           Opt("DateOfBirth"), Opt("Honours"), Opt("Status"), Opt("Comments"), Opt("PreviousSurname"), Opt("Overseas"),
           Opt("ExlcudeDirectMailing"), Opt("IndividualType"), Opt("NINumber"), Opt("ConectionString"),
           Opt("Salutation"))
      .Method("AddContact", &address::AddContact, "organisationRef", "individualRef", Opt("DisplayName"),
              Opt("JobTitle"), Opt("ContactStatus"), Opt("ContactType"), Opt("ValidFrom"), Opt("ValidTo"),
              Opt("MainContact"), Opt("MainOrganisation"), Opt("ExcludeDirectM"), Opt("Rank"), Opt("connectionString"))
      .Method("AddOrganisation", &address::AddOrganisation, "CompanyName", Opt("TradingName"), Opt("labelname"),
              Opt("OrganisationType"), Opt("OrganisationStatus"), Opt("Comments"), Opt("Overseas"), Opt("HeadOffice"),
              Opt("ExcludeDirectM"), Opt("connectionString"));
});
}  // namespace

}  // namespace quillon
