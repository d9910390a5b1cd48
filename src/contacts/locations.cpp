// Locations of individuals, organisations and contacts: insert a location with its first link,
// link a location to a further owner, update a location with one of its links, move the edit
// right of a shared location, and end links.
//
// Every owner keeps exactly one main location: a first link becomes main whatever the caller
// asked, and a new main link takes the flag from the owner's other links. Individual and
// organisation members get their first location as invoice location.
#include "contacts/locations.hpp"

#include <cmath>
#include <initializer_list>
#include <string>

#include "data/data_helpers.hpp"
#include "db/database.hpp"
#include "core/error_trap.hpp"
#include "core/text.hpp"
#include "core/thread_context.hpp"

namespace quillon {
namespace locations {

const OwnerKind kIndividual = {
    .name = "individual",
    .ownerColumn = "individual_ref",
    .linkTable = "individual_loc",
    .linkRefColumn = "ind_loc_ref",
    .entityLetter = "I",
    .mainCount = "SELECT count(*) FROM individual_loc WHERE main_location = 'Y' and  individual_ref = ",
    .mainReset = "UPDATE individual_loc SET main_location = NULL WHERE individual_ref = ",
    .insertLink =
        "INSERT INTO individual_loc (individual_ref, differentiator, type, location_ref, valid_from, main_location, "
        "edit_link, comments) VALUES (",
    .createLink =
        "INSERT INTO individual_loc (individual_ref, type, location_ref, valid_from, main_location, differentiator, "
        "edit_link) VALUES (",
    .hasInvoice = true,
    .insertTraps = true,
    .ownerLookup = "SELECT individual_ref FROM individual_loc WHERE ind_loc_ref = ",
    .mainNotY = "Null",
    .updateLink = "UPDATE individual_loc SET ",
    .updateTraps = false,
    .amendMainCount = "SELECT count(*) FROM individual_loc WHERE main_location = 'Y' AND individual_ref = ",
    .amendSelectTail =
        "AS comments FROM individual_loc ll JOIN location l ON l.location_ref = ll.location_ref  WHERE ll.ind_loc_ref "
        "= ",
    .amendRefLookup = "SELECT ind_loc_ref FROM individual_loc WHERE location_ref = ",
    .amendStepTexts = true,
    .amendNewBuildsDisplay = false,
    .insertMember = "InsertIndividualAddress",
    .createLinkMember = "CreateIndividualLinkAddress",
    .updateMember = "UpdateIndividualAddress",
};

const OwnerKind kOrganisation = {
    .name = "organisation",
    .ownerColumn = "organisation_ref",
    .linkTable = "organisation_loc",
    .linkRefColumn = "org_loc_ref",
    .entityLetter = "O",
    .mainCount = "SELECT count(*) FROM organisation_loc WHERE main_location = 'Y' and  organisation_ref = ",
    .mainReset = "UPDATE organisation_loc SET main_location = NULL WHERE organisation_ref = ",
    .insertLink =
        "INSERT INTO organisation_loc (organisation_ref,differentiator, type, location_ref, valid_from, main_location, "
        "edit_link, comments) VALUES (",
    .createLink =
        "INSERT INTO organisation_loc (organisation_ref, type, location_ref, valid_from, main_location, "
        "differentiator, "
        "edit_link) VALUES (",
    .hasInvoice = true,
    .insertTraps = false,
    .ownerLookup = "SELECT organisation_ref FROM organisation_loc WHERE org_loc_ref = ",
    .mainNotY = "'N'",
    .updateLink = "UPDATE organisation_loc SET ",
    .updateTraps = false,
    .amendMainCount = "SELECT count(*) FROM organisation_loc WHERE main_location = 'Y' AND organisation_ref = ",
    .amendSelectTail =
        "As comments FROM organisation_loc ll JOIN location l ON l.location_ref = ll.location_ref  WHERE "
        "ll.org_loc_ref = ",
    .amendRefLookup = "SELECT org_loc_ref FROM organisation_loc WHERE location_ref = ",
    .amendStepTexts = false,
    .amendNewBuildsDisplay = true,
    .insertMember = "InsertOrganisationAddress",
    .createLinkMember = "CreateOrganisationLinkAddress",
    .updateMember = "UpdateOrganisationAddress",
};

const OwnerKind kContact = {
    .name = "contact",
    .ownerColumn = "contact_ref",
    .linkTable = "contact_loc",
    .linkRefColumn = "cont_loc_ref",
    .entityLetter = "C",
    .mainCount = "SELECT count(*) FROM contact_loc WHERE main_location = 'Y' and  contact_ref = ",
    .mainReset = "UPDATE contact_loc SET main_location = NULL WHERE contact_ref = ",
    .insertLink =
        "INSERT INTO contact_loc (contact_ref,differentiator, type, location_ref, valid_from, main_location, "
        "edit_link, "
        "comments) VALUES (",
    .createLink =
        "INSERT INTO contact_loc (contact_ref, type, location_ref, valid_from, main_location, differentiator, "
        "edit_link) VALUES (",
    .hasInvoice = false,
    .insertTraps = false,
    .ownerLookup = "SELECT contact_ref FROM contact_loc WHERE cont_loc_ref = ",
    .mainNotY = "Null",
    .updateLink = "UPDATE contact_loc SET ",
    .updateTraps = true,
    .amendMainCount = "SELECT count(*) FROM contact_loc WHERE main_location = 'Y' AND contact_ref = ",
    .amendSelectTail =
        "AS comments FROM contact_loc ll JOIN location l ON l.location_ref = ll.location_ref WHERE ll.cont_loc_ref = ",
    .amendRefLookup = "SELECT cont_loc_ref FROM contact_loc WHERE location_ref = ",
    .amendStepTexts = false,
    .amendNewBuildsDisplay = false,
    .insertMember = "InsertContactAddress",
    .createLinkMember = "CreateContactLinkAddress",
    .updateMember = "UpdateContactAddress",
};

std::string Num(int64_t n) { return std::to_string(n); }

std::string QuotedTrimmed(std::string_view value) {
  std::string s = "'";
  s.append(SqlQuote(text::Trim(value))).append("', ");
  return s;
}

void CheckStorable(const char* argument, std::string_view value) {
  if (value.find('\0') != std::string_view::npos)
    throw Error(err::kInvalidCall,
                std::string("The text given for ") + argument + " holds a NUL character, which cannot be stored.",
                "quillon.address");
}

double CountOf(const Variant& v) {
  if (v.type() == VarType::Boolean) return v.ToBool() ? -1 : 0;
  return v.ToDouble();
}

std::string MainResource(const OwnerKind& k, int32_t owner) { return std::string(k.linkTable) + ":" + Num(owner); }

int32_t IdentityOf(const Variant& v) {
  if (v.IsNull() || v.IsEmpty() || v.type() == VarType::Boolean) return 0;
  return v.ToLong();
}

Variant MemberCall::Run(Object& self, std::string_view member) {
  Variant result;
  try {
    result = self.Invoke(member, CallKind::Method, args_);
  } catch (...) {
    CopyBack();
    throw;
  }
  CopyBack();
  return result;
}

void MemberCall::CopyBack() {
  for (size_t i = 0; i < backs_.size() && i < args_.size(); ++i)
    if (backs_[i]) backs_[i](args_[i]);
}

namespace {

constexpr const char* kCrLf = "\r\n";

// The address fields of a location as the insert and update members take them.
struct Address {
  std::string& Display;
  std::string& Address1;
  std::string& Address2;
  std::string& Address3;
  std::string& Town;
  std::string& County;
  std::string& Postcode;
  std::string& Country;
  int32_t& CountryRef;
  int32_t& Region1;
  int16_t& Region2;
};

// A date text of a link row the database cannot read is refused before the batch runs: the
// batch would otherwise fail at the link statement after the location was rewritten and the
// owner's main flag cleared, leaving the owner without a main location.
void CheckDate(const OwnerKind& k, const char* argument, const std::string& value) {
  if (value.empty() || text::LCase(value) == "getdate()") return;
  try {
    GetSingleValue("SELECT convert(datetime, '" + SqlQuote(value) + "')");
  } catch (const Error& e) {
    throw Error(e.number(), std::string(k.updateMember) + ": " + argument + ": " + e.description(), e.source());
  }
}

void CheckAddress(const Address& a) {
  CheckStorable("Display", a.Display);
  CheckStorable("Address1", a.Address1);
  CheckStorable("Address2", a.Address2);
  CheckStorable("Address3", a.Address3);
  CheckStorable("Town", a.Town);
  CheckStorable("County", a.County);
  CheckStorable("Postcode", a.Postcode);
  CheckStorable("Country", a.Country);
}

// Refuses a text longer than its column (error 5) before any statement runs. SQL Server
// refuses such a text, and a link statement refused after the main-location reset leaves the
// owner without a main location; the embedded engine would store it whole.
struct Fit {
  const char* argument;
  std::string_view stored;  // the text as it would be stored
  size_t width;
};
void CheckWidths(const char* member, std::initializer_list<Fit> fits) {
  for (const Fit& f : fits) {
    const size_t length = text::Length(f.stored);
    if (length > f.width)
      throw Error(err::kInvalidCall,
                  std::string(member) + ": " + f.argument + " is " + std::to_string(length) +
                      " characters long; its column holds at most " + std::to_string(f.width),
                  "quillon.address");
  }
}

// The location columns as the insert and update statements store them.
void CheckAddressWidths(const char* member, const Address& a) {
  const std::string postcode = text::UCase(text::Trim(a.Postcode));
  CheckWidths(member, {{"Display", text::Trim(a.Display), 255},
                       {"Address1", text::Trim(a.Address1), 100},
                       {"Address2", text::Trim(a.Address2), 100},
                       {"Address3", text::Trim(a.Address3), 100},
                       {"Town", text::Trim(a.Town), 100},
                       {"County", text::Trim(a.County), 100},
                       {"Postcode", postcode, 20},
                       {"Country", text::Trim(a.Country), 100}});
}

// A location without display name gets one built from its address; a country reference
// replaces the country's name by the lookup's description.
void CompleteAddress(address& self, Address& a) {
  if (a.Display.empty()) {
    a.Display = MemberCall().Ref(a.Address1).Ref(a.Town).Ref(a.County).Run(self, "DisplayAddressName").ToString();
  }
  if (a.CountryRef > 0)
    a.Country = GetSingleText("SELECT lookup_full_desc FROM lookup WHERE lookup_ref = " + Num(a.CountryRef));
}

// Main-location rule of the insert and link members: a first link is main whatever Main says,
// and a main link takes the flag from the owner's other links. Main is left holding the SQL
// token for main_location ("'Y'" or "Null"), which the caller sees too.
void ApplyMainRule(const OwnerKind& k, int32_t owner, std::string& Main) {
  if (CountOf(GetSingleValue(k.mainCount + Num(owner))) == 0) Main = "Y";
  if (Main == "Y") {
    ExecuteSql(k.mainReset + Num(owner));
    Main = "'Y'";
  } else {
    Main = "Null";
  }
}

// Whether the member row of the owner has no invoice location yet.
bool MemberLacksInvoice(const OwnerKind& k, int32_t owner) {
  return CountOf(GetSingleValue(std::string("SELECT count(*) FROM member WHERE ") + k.ownerColumn + " = " + Num(owner) +
                                " AND invoice_location IS NULL")) > 0;
}

int32_t InsertAddress(address& self, const OwnerKind& k, int32_t& ownerRef, Address a, std::string& Differentiator,
                      int32_t& AddressType, std::string& Main, uint8_t& EditLink, bool* IsInvoiceAddress,
                      std::string& Comments, std::string& connectionString) {
  ErrorTrap trap;
  const bool traps = k.insertTraps;
  std::string stage = "1";
  int32_t result = 0;
  auto body = [&] {
    ThreadContext::UseConnectionString(connectionString);
    CheckAddress(a);
    CheckStorable("Differentiator", Differentiator);
    CheckStorable("Comments", Comments);
    CompleteAddress(self, a);
    CheckAddressWidths(k.insertMember, a);
    CheckWidths(k.insertMember, {{"Differentiator", text::Trim(Differentiator), 255}, {"Comments", Comments, 2000}});

    std::string sql =
        "INSERT INTO LOCATION (display_name, address1, address2, address3, town, county, postcode, country, "
        "country_ref, region1, region2) VALUES (";
    auto text = [&sql](const std::string& v) { sql += v.empty() ? std::string("null, ") : QuotedTrimmed(v); };
    text(a.Display);
    text(a.Address1);
    text(a.Address2);
    text(a.Address3);
    text(a.Town);
    text(a.County);
    if (a.Postcode.empty())
      sql += "null, ";
    else
      sql.append("'").append(SqlQuote(text::UCase(text::Trim(a.Postcode)))).append("', ");
    text(a.Country);
    sql += a.CountryRef > 0 ? Num(a.CountryRef) + ", " : std::string("null, ");
    sql += a.Region1 > 0 ? Num(a.Region1) + ", " : std::string("null, ");
    sql += a.Region2 > 0 ? Num(a.Region2) + ")" : std::string("null)");

    if (EditLink != 0) EditLink = 1;

    stage = "2";
    const int32_t location = IdentityOf(InsertAndGetIdentity(sql));
    if (location == 0) {
      // The location was not stored: nothing may be linked to it or made an invoice location.
      self.LastSql = sql;
      return;
    }

    stage = "3";
    // From the count to the invoice location, one transaction that holds the owner's links.
    db::ExclusiveScope hold(ThreadContext::Current().ConnectionString, MainResource(k, ownerRef));
    ApplyMainRule(k, ownerRef, Main);

    stage = "4";
    std::string link = k.insertLink;
    link.append(Num(ownerRef)).append(", ");
    link.append("'").append(SqlQuote(text::Trim(Differentiator))).append("', ");
    link.append(Num(AddressType)).append(", ").append(Num(location)).append(", ").append("getdate(), ");
    link.append(Main).append(", ").append(Num(EditLink)).append(", ");
    if (Comments.empty())
      link.append("NULL)");
    else
      link.append("'").append(SqlQuote(Comments)).append("')");
    ExecuteSql(link);

    stage = "5";
    result = location;
    if (IsInvoiceAddress) {
      if (MemberLacksInvoice(k, ownerRef)) *IsInvoiceAddress = true;
      if (*IsInvoiceAddress)
        ExecuteSql("UPDATE member SET receipt_location = " + Num(location) + ", invoice_location = " + Num(location) +
                   " WHERE " + k.ownerColumn + " = " + Num(ownerRef));
    }

    stage = "6";
    self.LastSql = link;
  };
  if (!traps) {
    body();
    return result;
  }
  trap.Run(body, [&](const Error& e) {
    self.LastError = "Description: " + e.description() + "<br>Source: " + e.source() + "<br>Step: " + stage + " of 6";
  });
  return result;
}

int32_t CreateLink(address& self, const OwnerKind& k, int32_t ownerRef, int32_t LocationRef, int32_t AddressType,
                   std::string& Main, uint8_t EditLink, bool* IsInvoiceAddress, const std::string& Differentiator,
                   const std::string& connectionString) {
  ThreadContext::UseConnectionString(connectionString);
  CheckStorable("Differentiator", Differentiator);
  CheckWidths(k.createLinkMember, {{"Differentiator", Differentiator, 255}});
  // A reference below 1 names no location: there is nothing to link.
  if (LocationRef < 1) return 0;
  db::ExclusiveScope hold(ThreadContext::Current().ConnectionString, MainResource(k, ownerRef));
  ApplyMainRule(k, ownerRef, Main);

  std::string sql = k.createLink;
  sql.append(Num(ownerRef)).append(", ").append(Num(AddressType)).append(", ").append(Num(LocationRef)).append(", ");
  sql.append("getdate(), ").append(Main).append(", ");
  sql.append("'").append(SqlQuote(Differentiator)).append("', ").append(Num(EditLink)).append(")");
  const int32_t link = IdentityOf(InsertAndGetIdentity(sql));

  // A link that was not stored makes no invoice location.
  if (IsInvoiceAddress && link != 0) {
    if (MemberLacksInvoice(k, ownerRef)) *IsInvoiceAddress = true;
    if (*IsInvoiceAddress)
      ExecuteSql("UPDATE member SET invoice_location = " + Num(LocationRef) + " WHERE " + k.ownerColumn + " = " +
                 Num(ownerRef));
  }
  self.LastSql = sql;
  return link;
}

// The update batch of a location and one of its links. `linkRef` is the link row; for the
// contact kind `LocationRef` is looked up from it.
int32_t UpdateAddress(address& self, const OwnerKind& k, int32_t* LocationRef, int32_t linkRef, Address a,
                      std::string& Differentiator, int32_t AddressType, std::string& Main, const std::string& ValidFrom,
                      const std::string& ValidTo, const bool* IsInvoiceAddress, std::string& Comments,
                      const std::string& connectionString) {
  ErrorTrap trap;
  int32_t result = 0;
  auto body = [&] {
    ThreadContext::UseConnectionString(connectionString);
    CheckAddress(a);
    CheckStorable("Differentiator", Differentiator);
    CheckStorable("ValidFrom", ValidFrom);
    CheckStorable("ValidTo", ValidTo);
    CheckStorable("Comments", Comments);
    if (linkRef > 0) {
      CheckDate(k, "ValidFrom", ValidFrom);
      CheckDate(k, "ValidTo", ValidTo);
    }
    int32_t owner = 0;
    int32_t location = 0;
    if (LocationRef) {
      if (linkRef > 0) owner = IdentityOf(GetSingleValue(k.ownerLookup + Num(linkRef)));
      location = *LocationRef;
    } else {
      std::string q = k.ownerLookup + Num(linkRef);
      self.LastSql = q;
      owner = IdentityOf(GetSingleValue(q));
      q = std::string("SELECT location_ref FROM ") + k.linkTable + " WHERE " + k.linkRefColumn + " = " + Num(linkRef);
      self.LastSql = q;
      location = IdentityOf(GetSingleValue(q));
      if (location == 0)
        throw Error(err::kInvalidCall, std::string("There is no ") + k.name + " location link " + Num(linkRef) + ".",
                    "quillon.address");
    }
    CompleteAddress(self, a);
    CheckAddressWidths(k.updateMember, a);
    if (linkRef > 0)
      CheckWidths(k.updateMember,
                  {{"Differentiator", text::Trim(Differentiator), 255}, {"Comments", text::Trim(Comments), 2000}});

    std::string sql = "UPDATE location SET ";
    auto text = [&sql](const char* column, const std::string& v) {
      sql.append(column).append(" = ");
      if (v.empty())
        sql.append("null, ");
      else
        sql.append(QuotedTrimmed(v));
    };
    auto number = [&sql](const char* column, int64_t v) {
      sql.append(column).append(" = ").append(v > 0 ? Num(v) : std::string("null")).append(", ");
    };
    text("display_name", a.Display);
    text("address1", a.Address1);
    text("address2", a.Address2);
    text("address3", a.Address3);
    text("town", a.Town);
    text("county", a.County);
    if (a.Postcode.empty())
      sql.append("postcode = null, ");
    else
      sql.append("postcode = '").append(SqlQuote(text::UCase(text::Trim(a.Postcode)))).append("', ");
    text("country", a.Country);
    number("country_ref", a.CountryRef);
    number("region1", a.Region1);
    number("region2", a.Region2);
    sql.resize(sql.size() - 2);
    sql.append(" WHERE location_ref = ").append(Num(location)).append(kCrLf);

    if (Main == "Y") {
      if (owner > 0) sql.append(k.mainReset).append(Num(owner)).append(kCrLf);
      Main = "'Y'";
    } else {
      Main = k.mainNotY;
    }

    if (linkRef > 0) {
      std::string link = k.updateLink;
      if (AddressType > 0) link.append("type = ").append(Num(AddressType)).append(", ");
      link.append("differentiator = ");
      link.append(Differentiator.empty() ? std::string("null, ") : QuotedTrimmed(Differentiator));
      link.append("main_location = ").append(Main).append(", ");
      auto date = [&link](const char* column, const std::string& v) {
        if (v.empty()) return;
        if (text::LCase(v) == "getdate()")
          link.append(column).append(" = GetDate(), ");
        else
          link.append(column).append(" = '").append(SqlQuote(v)).append("', ");
      };
      date("valid_from", ValidFrom);
      date("valid_to", ValidTo);
      link.append("comments = ");
      link.append(Comments.empty() ? std::string("null, ") : QuotedTrimmed(Comments));
      link.resize(link.size() - 2);
      link.append(" WHERE ").append(k.linkRefColumn).append(" = ").append(Num(linkRef));
      sql += link;
    }
    self.LastSql = sql;

    if (IsInvoiceAddress && *IsInvoiceAddress && owner > 0)
      sql.append(kCrLf)
          .append("UPDATE member SET invoice_location = ")
          .append(Num(location))
          .append(" WHERE ")
          .append(k.ownerColumn)
          .append(" = ")
          .append(Num(owner));
    ExecuteSql(sql);
    result = location;
  };
  if (!k.updateTraps) {
    body();
    return result;
  }
  if (trap.Run(body, [&](const Error& e) { self.LastError = ErrorTrap::NumberDescription(e); }) && trap.traceSuccess())
    self.LastError = "0: ";
  return result;
}

}  // namespace
}  // namespace locations

using namespace locations;

int32_t address::InsertIndividualAddress(int32_t& individualRef, std::string& Display, std::string& Differentiator,
                                         std::string& Address1, std::string& Address2, std::string& Address3,
                                         std::string& Town, std::string& County, std::string& Postcode,
                                         std::string& Country, int32_t& CountryRef, int32_t& AddressType,
                                         int32_t& Region1, int16_t& Region2, std::string& Main, uint8_t& EditLink,
                                         bool& IsInvoiceAddress, std::string& Comments, std::string& connectionString) {
  return InsertAddress(
      *this, kIndividual, individualRef,
      {Display, Address1, Address2, Address3, Town, County, Postcode, Country, CountryRef, Region1, Region2},
      Differentiator, AddressType, Main, EditLink, &IsInvoiceAddress, Comments, connectionString);
}

int32_t address::InsertOrganisationAddress(int32_t& organisationRef, std::string& Display, std::string& Differentiator,
                                           std::string& Address1, std::string& Address2, std::string& Address3,
                                           std::string& Town, std::string& County, std::string& Postcode,
                                           std::string& Country, int32_t& CountryRef, int32_t& AddressType,
                                           int32_t& Region1, int16_t& Region2, std::string& Main, uint8_t& EditLink,
                                           bool& IsInvoiceAddress, std::string& Comments,
                                           std::string& connectionString) {
  return InsertAddress(
      *this, kOrganisation, organisationRef,
      {Display, Address1, Address2, Address3, Town, County, Postcode, Country, CountryRef, Region1, Region2},
      Differentiator, AddressType, Main, EditLink, &IsInvoiceAddress, Comments, connectionString);
}

int32_t address::InsertContactAddress(int32_t& contactRef, std::string& Display, std::string& Differentiator,
                                      std::string& Address1, std::string& Address2, std::string& Address3,
                                      std::string& Town, std::string& County, std::string& Postcode,
                                      std::string& Country, int32_t& CountryRef, int32_t& AddressType, int32_t& Region1,
                                      int16_t& Region2, std::string& Main, uint8_t& EditLink, std::string& Comments,
                                      std::string& connectionString) {
  return InsertAddress(
      *this, kContact, contactRef,
      {Display, Address1, Address2, Address3, Town, County, Postcode, Country, CountryRef, Region1, Region2},
      Differentiator, AddressType, Main, EditLink, nullptr, Comments, connectionString);
}

int32_t address::CreateIndividualLinkAddress(int32_t& individualRef, int32_t& LocationRef, int32_t& AddressType,
                                             std::string& Main, uint8_t& EditLink, bool& IsInvoiceAddress,
                                             std::string& Differentiator, std::string& connectionString) {
  return CreateLink(*this, kIndividual, individualRef, LocationRef, AddressType, Main, EditLink, &IsInvoiceAddress,
                    Differentiator, connectionString);
}

int32_t address::CreateOrganisationLinkAddress(int32_t& organisationRef, int32_t& LocationRef, int32_t& AddressType,
                                               std::string& Main, uint8_t& EditLink, bool& IsInvoiceAddress,
                                               std::string& Differentiator, std::string& connectionString) {
  return CreateLink(*this, kOrganisation, organisationRef, LocationRef, AddressType, Main, EditLink, &IsInvoiceAddress,
                    Differentiator, connectionString);
}

int32_t address::CreateContactLinkAddress(int32_t& contactRef, int32_t& LocationRef, int32_t& AddressType,
                                          std::string& Main, uint8_t& EditLink, std::string& Differentiator,
                                          std::string& connectionString) {
  return CreateLink(*this, kContact, contactRef, LocationRef, AddressType, Main, EditLink, nullptr, Differentiator,
                    connectionString);
}

int32_t address::UpdateIndividualAddress(int32_t& LocationRef, int32_t& IndLocRef, std::string& Display,
                                         std::string& Differentiator, std::string& Address1, std::string& Address2,
                                         std::string& Address3, std::string& Town, std::string& County,
                                         std::string& Postcode, std::string& Country, int32_t& CountryRef,
                                         int32_t& AddressType, int32_t& Region1, int16_t& Region2, std::string& Main,
                                         std::string& ValidFrom, std::string& ValidTo, bool& IsInvoiceAddress,
                                         std::string& Comments, std::string& connectionString) {
  return UpdateAddress(
      *this, kIndividual, &LocationRef, IndLocRef,
      {Display, Address1, Address2, Address3, Town, County, Postcode, Country, CountryRef, Region1, Region2},
      Differentiator, AddressType, Main, ValidFrom, ValidTo, &IsInvoiceAddress, Comments, connectionString);
}

int32_t address::UpdateOrganisationAddress(int32_t& LocationRef, int32_t& OrgLocRef, std::string& Display,
                                           std::string& Differentiator, std::string& Address1, std::string& Address2,
                                           std::string& Address3, std::string& Town, std::string& County,
                                           std::string& Postcode, std::string& Country, int32_t& CountryRef,
                                           int32_t& AddressType, int32_t& Region1, int16_t& Region2, std::string& Main,
                                           std::string& ValidFrom, std::string& ValidTo, bool& IsInvoiceAddress,
                                           std::string& Comments, std::string& connectionString) {
  return UpdateAddress(
      *this, kOrganisation, &LocationRef, OrgLocRef,
      {Display, Address1, Address2, Address3, Town, County, Postcode, Country, CountryRef, Region1, Region2},
      Differentiator, AddressType, Main, ValidFrom, ValidTo, &IsInvoiceAddress, Comments, connectionString);
}

int32_t address::UpdateContactAddress(int32_t& ContLocRef, std::string& Display, std::string& Differentiator,
                                      std::string& Address1, std::string& Address2, std::string& Address3,
                                      std::string& Town, std::string& County, std::string& Postcode,
                                      std::string& Country, int32_t& CountryRef, int32_t& AddressType, int32_t& Region1,
                                      int16_t& Region2, std::string& Main, std::string& ValidFrom, std::string& ValidTo,
                                      std::string& Comments, std::string& connectionString) {
  return UpdateAddress(
      *this, kContact, nullptr, ContLocRef,
      {Display, Address1, Address2, Address3, Town, County, Postcode, Country, CountryRef, Region1, Region2},
      Differentiator, AddressType, Main, ValidFrom, ValidTo, nullptr, Comments, connectionString);
}

bool address::ChangeLocationOwner(int32_t& LocationRef, int32_t& NewOwnerRef, std::string& EntityType) {
  ErrorTrap trap;
  bool result = false;
  std::string sql;
  trap.Run(
      [&] {
        const std::string k = text::UCase(text::Left(EntityType, 1));
        const OwnerKind* kind = nullptr;
        for (const OwnerKind* candidate : {&kOrganisation, &kIndividual, &kContact})
          if (k == candidate->entityLetter) kind = candidate;
        bool exists = false;
        if (kind) {
          // The link must be one of the location's own links: the edit right moves between
          // the links of one location only.
          sql = std::string("SELECT count(*) FROM ") + kind->linkTable + " WHERE " + kind->linkRefColumn + " = " +
                Num(NewOwnerRef) + " AND location_ref = " + Num(LocationRef);
          exists = CountOf(GetSingleValue(sql)) > 0;
        }
        sql.clear();
        if (exists) {
          for (const OwnerKind* clear : {&kContact, &kOrganisation, &kIndividual}) {
            sql = std::string("UPDATE ") + clear->linkTable +
                  " SET edit_link = 0 WHERE location_ref = " + Num(LocationRef);
            ExecuteSql(sql);
          }
          sql = std::string("UPDATE ") + kind->linkTable + " SET edit_link = 1 WHERE " + kind->linkRefColumn + " = " +
                Num(NewOwnerRef);
          ExecuteSql(sql);
          result = true;
        }
        LastSql = sql;
      },
      [&](const Error& e) {
        LastError = ErrorTrap::NumberDescription(e);
        LastSql = sql;
      });
  return result;
}

Variant address::InvalidateLocation(int32_t& sfIndLocRef, int32_t& sfOrgLocRef, int32_t& sfContLocRef) {
  struct End {
    const OwnerKind& kind;
    int32_t link;
  };
  for (End e : {End{kIndividual, sfIndLocRef}, End{kOrganisation, sfOrgLocRef}, End{kContact, sfContLocRef}}) {
    if (e.link > 0)
      ExecuteSql(std::string("UPDATE ") + e.kind.linkTable + " SET valid_to = getdate() WHERE " + e.kind.linkRefColumn +
                 " = " + Num(e.link));
  }
  return Variant();
}

namespace {
const AddressMemberGroup kLocationMembers([](ClassBuilder<address>& b) {
  b.Method("InsertIndividualAddress", &address::InsertIndividualAddress, "individualRef", Opt("Display"),
           Opt("Differentiator"), Opt("Address1"), Opt("Address2"), Opt("Address3"), Opt("Town"), Opt("County"),
           Opt("Postcode"), Opt("Country"), Opt("CountryRef"), Opt("AddressType"), Opt("Region1"), Opt("Region2"),
           Opt("Main"), Opt("EditLink"), Opt("IsInvoiceAddress"), Opt("Comments"), Opt("connectionString"));
  b.Method("CreateIndividualLinkAddress", &address::CreateIndividualLinkAddress, "individualRef", "LocationRef",
           Opt("AddressType"), Opt("Main"), Opt("EditLink"), Opt("IsInvoiceAddress"), Opt("Differentiator"),
           Opt("connectionString"));
  b.Method("InsertContactAddress", &address::InsertContactAddress, "contactRef", Opt("Display"), Opt("Differentiator"),
           Opt("Address1"), Opt("Address2"), Opt("Address3"), Opt("Town"), Opt("County"), Opt("Postcode"),
           Opt("Country"), Opt("CountryRef"), Opt("AddressType"), Opt("Region1"), Opt("Region2"), Opt("Main"),
           Opt("EditLink"), Opt("Comments"), Opt("connectionString"));
  b.Method("InsertOrganisationAddress", &address::InsertOrganisationAddress, "organisationRef", Opt("Display"),
           Opt("Differentiator"), Opt("Address1"), Opt("Address2"), Opt("Address3"), Opt("Town"), Opt("County"),
           Opt("Postcode"), Opt("Country"), Opt("CountryRef"), Opt("AddressType"), Opt("Region1"), Opt("Region2"),
           Opt("Main"), Opt("EditLink"), Opt("IsInvoiceAddress"), Opt("Comments"), Opt("connectionString"));
  b.Method("ChangeLocationOwner", &address::ChangeLocationOwner, "LocationRef", "NewOwnerRef", "EntityType");
  b.Method("CreateContactLinkAddress", &address::CreateContactLinkAddress, "contactRef", "LocationRef",
           Opt("AddressType"), Opt("Main"), Opt("EditLink"), Opt("Differentiator"), Opt("connectionString"));
  b.Method("CreateOrganisationLinkAddress", &address::CreateOrganisationLinkAddress, "organisationRef", "LocationRef",
           Opt("AddressType"), Opt("Main"), Opt("EditLink"), Opt("IsInvoiceAddress"), Opt("Differentiator"),
           Opt("connectionString"));
  b.Method("UpdateIndividualAddress", &address::UpdateIndividualAddress, "LocationRef", Opt("IndLocRef"),
           Opt("Display"), Opt("Differentiator"), Opt("Address1"), Opt("Address2"), Opt("Address3"), Opt("Town"),
           Opt("County"), Opt("Postcode"), Opt("Country"), Opt("CountryRef"), Opt("AddressType"), Opt("Region1"),
           Opt("Region2"), Opt("Main"), Opt("ValidFrom"), Opt("ValidTo"), Opt("IsInvoiceAddress"), Opt("Comments"),
           Opt("connectionString"));
  b.Method("UpdateContactAddress", &address::UpdateContactAddress, "ContLocRef", Opt("Display"), Opt("Differentiator"),
           Opt("Address1"), Opt("Address2"), Opt("Address3"), Opt("Town"), Opt("County"), Opt("Postcode"),
           Opt("Country"), Opt("CountryRef"), Opt("AddressType"), Opt("Region1"), Opt("Region2"), Opt("Main"),
           Opt("ValidFrom"), Opt("ValidTo"), Opt("Comments"), Opt("connectionString"));
  b.Method("UpdateOrganisationAddress", &address::UpdateOrganisationAddress, "LocationRef", Opt("OrgLocRef"),
           Opt("Display"), Opt("Differentiator"), Opt("Address1"), Opt("Address2"), Opt("Address3"), Opt("Town"),
           Opt("County"), Opt("Postcode"), Opt("Country"), Opt("CountryRef"), Opt("AddressType"), Opt("Region1"),
           Opt("Region2"), Opt("Main"), Opt("ValidFrom"), Opt("ValidTo"), Opt("IsInvoiceAddress"), Opt("Comments"),
           Opt("connectionString"));
  b.Method("InvalidateLocation", &address::InvalidateLocation, Opt("sfIndLocRef"), Opt("sfOrgLocRef"),
           Opt("sfContLocRef"));
});
}  // namespace

}  // namespace quillon
