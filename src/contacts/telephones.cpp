// Telephone and fax numbers of individuals, organisations and contacts. Each owner keeps at
// most one main telephone number and one main fax number: making a number main first clears
// the flag on the owner's numbers of the same group (fax types have codes beginning "FAX").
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
using sql::CheckDateText;

// Column widths of the schema (sql/schema.sql).
constexpr size_t kStdWidth = 20, kNumberWidth = 40, kExtensionWidth = 20, kCommentsWidth = 2000;

// The owners a number can have, in the order that decides which one a main reset is for.
struct OwnerColumn {
  const char* column;
  const char* resource;  // held while a main number of the owner is made
};
constexpr OwnerColumn kOwnerColumns[] = {
    {"individual_ref", "individual_tel:"}, {"organisation_ref", "organisation_tel:"}, {"Contact_Ref", "contact_tel:"}};

// Holds the owner's numbers (the first reference of 1 or more, as for the reset) from the
// reset to the insert or update that takes the flag, so that two numbers made main at once
// leave one. A number without any owner holds nothing.
void HoldOwner(db::ExclusiveScope& hold, const int32_t (&refs)[3]) {
  for (size_t i = 0; i < 3; ++i) {
    if (refs[i] < 1) continue;
    hold.Begin(ThreadContext::Current().ConnectionString, kOwnerColumns[i].resource + std::to_string(refs[i]));
    return;
  }
}

// Clears the main flag of the owner's telephone numbers, or of its fax numbers. `refs` are
// the number's owner references in the order of kOwnerColumns; the first of 1 or more is the
// owner. A number without any owner has no group to keep.
void ResetMainNumbers(bool fax, const int32_t (&refs)[3]) {
  for (size_t i = 0; i < 3; ++i) {
    if (refs[i] < 1) continue;
    ExecuteSql(std::string("UPDATE telephone SET main_number = 'N' WHERE type IN (SELECT lookup_ref FROM lookup "
                           "INNER JOIN lookup_type ON lookup_type.lookup_type_ref = lookup.lookup_type_ref WHERE ") +
               (fax ? "" : "NOT ") + "lookup_code like 'FAX%' AND lookup_type.lookup_type_code = 'TELT') AND " +
               kOwnerColumns[i].column + "=" + std::to_string(refs[i]));
    return;
  }
}

// The texts of a telephone row are stored trimmed, and checked as stored.
void CheckTrimmed(std::string_view op, std::string_view argument, const std::string& value, size_t width) {
  sql::CheckText({op, argument, width, kSource}, text::Trim(value));
}
constexpr sql::Rules kTrimmed{.trim = true};

// Absent values of the insert, and of the update's clauses.
constexpr sql::Tokens kInsertValue{", ", "Null, "};
constexpr sql::Tokens kSetValue{"", "Null"};

// A stored whole number of the telephone row, 0 when null or the row does not exist.
int32_t StoredRef(const char* column, int32_t telephoneRef) {
  const Variant v = GetSingleValue(std::string("SELECT ") + column +
                                   " FROM telephone WHERE telephone_ref = " + std::to_string(telephoneRef));
  return v.type() == VarType::String ? v.ToLong() : 0;
}

}  // namespace

std::string address::InsertTelephoneNumber(int32_t& TeleType, int32_t& individualRef, int32_t& organisationRef,
                                           std::string& STD, Variant& Number, std::string& Extension, std::string& Main,
                                           std::string& ValidFrom, std::string& ValidTo, std::string& Comments,
                                           std::string& connectionString, int32_t& contactRef) {
  constexpr std::string_view op = "InsertTelephoneNumber";
  if (Number.IsMissing()) {
    failures::Record(*this, op, failures::Reason(op, "Number was not passed; nothing was stored"));
    return "-1";
  }
  ThreadContext::UseConnectionString(connectionString);
  const std::string number = Number.ToString();
  CheckTrimmed(op, "STD", STD, kStdWidth);
  CheckTrimmed(op, "Number", number, kNumberWidth);
  CheckTrimmed(op, "Extension", Extension, kExtensionWidth);
  CheckTrimmed(op, "Comments", Comments, kCommentsWidth);
  sql::CheckText({op, "ValidFrom", 0, kSource}, ValidFrom);
  sql::CheckText({op, "ValidTo", 0, kSource}, ValidTo);

  db::ExclusiveScope hold;
  const bool main = text::UCase(Main) == "Y";
  if (main) {
    // The reset runs before the insert; a date the insert would refuse must not get that far.
    CheckDateText(op, "ValidFrom", ValidFrom);
    CheckDateText(op, "ValidTo", ValidTo);
    const Variant faxCount =
        GetSingleValue("SELECT count(lookup_ref) FROM lookup WHERE lookup_ref = " + std::to_string(TeleType) +
                       " AND lookup_code like 'FAX%'");
    const bool fax = faxCount.type() == VarType::String && faxCount.ToDouble() > 0;
    HoldOwner(hold, {individualRef, organisationRef, contactRef});
    ResetMainNumbers(fax, {individualRef, organisationRef, contactRef});
  }

  sql::Statement s = sql::Statement::Insert("INSERT INTO telephone");
  s.Number("individual_ref", individualRef, kInsertValue);
  s.Number("organisation_ref", organisationRef, kInsertValue);
  s.Number("type", TeleType, kInsertValue);
  s.Text("std_code", STD, kInsertValue, kTrimmed);
  s.Text("number", number, kInsertValue, kTrimmed);
  s.Text("extension", Extension, kInsertValue, kTrimmed);
  s.Literal("main_number", main ? "'Y'" : Main.empty() ? "Null" : "'N'");
  s.Text("comments", Comments, kInsertValue, kTrimmed);
  s.Date("valid_from", ValidFrom, kInsertValue, "GetDate()");
  s.Date("valid_to", ValidTo, {",", "Null,"}, "GetDate()");
  s.Number("Contact_Ref", contactRef, {" )", "Null )"});
  const std::string sql = s.Sql();

  std::optional<Error> failure;
  const Variant identity = InsertAndGetIdentity(sql, failure);
  LastSql = sql;
  const int32_t ref = IdentityOf(identity);
  if (ref == 0) {
    failures::NotStored(*this, op, "telephone number", failure);
    return "False";
  }
  return std::to_string(ref);
}

void address::UpdateTelephoneNumber(int32_t& TelephoneRef, int32_t& TeleType, int32_t& individualRef,
                                    int32_t& organisationRef, std::string& STD, std::string& Number,
                                    std::string& Extension, std::string& Main, std::string& ValidFrom,
                                    std::string& ValidTo, std::string& Comments, std::string& connectionString) {
  constexpr std::string_view op = "UpdateTelephoneNumber";
  constexpr std::string_view kBlank = "Blank";  // a text argument that leaves its column unchanged
  constexpr int32_t kUnchanged = -1;            // a reference or type that leaves its column unchanged
  ThreadContext::UseConnectionString(connectionString);
  if (STD != kBlank) CheckTrimmed(op, "STD", STD, kStdWidth);
  if (Number != kBlank) CheckTrimmed(op, "Number", Number, kNumberWidth);
  if (Extension != kBlank) CheckTrimmed(op, "Extension", Extension, kExtensionWidth);
  if (Comments != kBlank) CheckTrimmed(op, "Comments", Comments, kCommentsWidth);
  sql::CheckText({op, "ValidFrom", 0, kSource}, ValidFrom);
  sql::CheckText({op, "ValidTo", 0, kSource}, ValidTo);

  sql::Statement s = sql::Statement::Update("UPDATE telephone SET ");
  if (individualRef != kUnchanged) s.Number(" individual_ref", individualRef, kSetValue);
  if (organisationRef != kUnchanged) s.Number(" organisation_ref", organisationRef, kSetValue);
  if (TeleType != kUnchanged) s.Number("type", TeleType, kSetValue);
  db::ExclusiveScope hold;
  if (STD != kBlank) s.Text("std_code", STD, kSetValue, kTrimmed);
  if (Number != kBlank) s.Text("number", Number, kSetValue, kTrimmed);
  if (Extension != kBlank) s.Text("extension", Extension, kSetValue, kTrimmed);
  if (!Main.empty() && Main != kBlank) {
    if (text::UCase(Main) == "Y") {
      // The reset takes the flag from the owner's other numbers; a number that does not exist
      // would not take it in their place.
      if (GetSingleValue("SELECT telephone_ref FROM telephone WHERE telephone_ref = " + std::to_string(TelephoneRef))
              .type() != VarType::String) {
        throw Error(err::kInvalidCall,
                    std::string(op) + ": there is no telephone number " + std::to_string(TelephoneRef), kSource);
      }
      CheckDateText(op, "ValidFrom", ValidFrom == kBlank ? std::string() : ValidFrom);
      CheckDateText(op, "ValidTo", ValidTo == kBlank ? std::string() : ValidTo);
      // The group and the owner are those the number has after the update: an unchanged type
      // or owner is the stored one.
      const std::string type =
          TeleType != kUnchanged
              ? std::to_string(TeleType)
              : "(SELECT type FROM telephone WHERE telephone_ref = " + std::to_string(TelephoneRef) + ")";
      const bool fax =
          GetSingleValue("SELECT lookup_ref FROM lookup WHERE lookup_ref = " + type + " AND lookup_code like 'FAX%'")
              .type() == VarType::String;
      int32_t owners[3] = {
          individualRef != kUnchanged ? individualRef : StoredRef("individual_ref", TelephoneRef),
          organisationRef != kUnchanged ? organisationRef : StoredRef("organisation_ref", TelephoneRef), 0};
      if (owners[0] < 1 && owners[1] < 1) owners[2] = StoredRef("Contact_Ref", TelephoneRef);
      HoldOwner(hold, owners);
      ResetMainNumbers(fax, owners);
      s.Literal("main_number", "'Y'", {});
    } else {
      s.Literal("main_number", "'N'", {});
    }
  }
  if (Comments != kBlank) s.Text("comments", Comments, kSetValue, kTrimmed);
  if (ValidFrom != kBlank && !ValidFrom.empty()) s.Date(" valid_from", ValidFrom, kSetValue, "GetDate()");
  if (ValidTo != kBlank && !ValidTo.empty()) s.Date(" valid_to", ValidTo, kSetValue, "GetDate()");
  if (s.empty()) {
    throw Error(err::kInvalidCall, std::string(op) + ": every argument leaves its column unchanged; nothing to update",
                kSource);
  }

  const std::string sql = s.Sql() + " WHERE telephone_ref = " + std::to_string(TelephoneRef);
  ExecuteSql(sql);
  LastSql = sql;
}

namespace {
const AddressMemberGroup kTelephoneMembers([](ClassBuilder<address>& b) {
  b.Method("InsertTelephoneNumber", &address::InsertTelephoneNumber, "TeleType", Opt("individualRef"),
           Opt("organisationRef"), Opt("STD"), Opt("Number"), Opt("Extension"), Opt("Main"), Opt("ValidFrom"),
           Opt("ValidTo"), Opt("Comments"), Opt("connectionString"), Opt("contactRef"))
      .Doc("Stores a telephone number of an individual, organisation or contact.")
      .Method("UpdateTelephoneNumber", &address::UpdateTelephoneNumber, "TelephoneRef", "TeleType",
              Opt("individualRef"), Opt("organisationRef"), Opt("STD"), Opt("Number"), Opt("Extension"), Opt("Main"),
              Opt("ValidFrom"), Opt("ValidTo"), Opt("Comments"), Opt("connectionString"))
      .Doc("Changes a stored telephone number.");
});
}  // namespace

}  // namespace quillon
