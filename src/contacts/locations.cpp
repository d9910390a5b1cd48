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
#include <optional>
#include <string>

#include "contacts/failures.hpp"
#include "data/data_helpers.hpp"
#include "data/statement.hpp"
#include "db/database.hpp"
#include "core/error_trap.hpp"
#include "core/text.hpp"
#include "core/thread_context.hpp"

namespace quillon {
namespace locations {

// Source name put on the width and NUL refusals raised here, so a caller can tell which object
// refused the value.
constexpr const char* kSource = "quillon.address";

// Everything that differs between owner kinds sits in these tables, so that the insert, link and
// update code below exists once. The SQL fragments ending in "= " are unfinished on purpose: the
// caller appends a reference with Num. For individuals the insert member catches its errors and
// reports them in LastError, while the update member lets them through to the caller.
const OwnerKind kIndividual = {
    .name = "individual",
    .ownerColumn = "individual_ref",
    .linkTable = "individual_loc",
    .linkRefColumn = "ind_loc_ref",
    .entityLetter = "I",
    .mainCount = "SELECT count(*) FROM individual_loc WHERE main_location = 'Y' and  individual_ref = ",
    .mainReset = "UPDATE individual_loc SET main_location = NULL WHERE individual_ref = ",
    .insertLinkSeparator = ", ",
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

// Neither the insert nor the update of an organisation traps errors, so both throw to the caller.
// An update that doesn't make the link main writes 'N' here, where the two other kinds write Null;
// code that looks for main links must therefore test for 'Y' and not for a non-null value.
const OwnerKind kOrganisation = {
    .name = "organisation",
    .ownerColumn = "organisation_ref",
    .linkTable = "organisation_loc",
    .linkRefColumn = "org_loc_ref",
    .entityLetter = "O",
    .mainCount = "SELECT count(*) FROM organisation_loc WHERE main_location = 'Y' and  organisation_ref = ",
    .mainReset = "UPDATE organisation_loc SET main_location = NULL WHERE organisation_ref = ",
    .insertLinkSeparator = ",",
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

// The mirror image of individuals in error handling: the update traps and the insert throws.
// Contacts have no invoice location, and their members pass a null invoice flag to the shared
// functions.
const OwnerKind kContact = {
    .name = "contact",
    .ownerColumn = "contact_ref",
    .linkTable = "contact_loc",
    .linkRefColumn = "cont_loc_ref",
    .entityLetter = "C",
    .mainCount = "SELECT count(*) FROM contact_loc WHERE main_location = 'Y' and  contact_ref = ",
    .mainReset = "UPDATE contact_loc SET main_location = NULL WHERE contact_ref = ",
    .insertLinkSeparator = ",",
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

// Yields digits with at most a leading minus, which is why references can be appended to SQL text
// without quoting.
std::string Num(int64_t n) { return std::to_string(n); }

// `argument` only names the value in the message. The update and insert members call this for each
// text before they touch the database, so a refusal leaves all rows as they were.
void CheckStorable(const char* argument, std::string_view value) {
  sql::RefuseNul(value, std::string("The text given for ") + argument, ".", kSource);
}

// Turns a query's single value into a number that can be compared. A Boolean true becomes -1 and
// not 1, so a test against 0 and a test for "greater than 0" answer differently for it.
double CountOf(const Variant& v) {
  if (v.type() == VarType::Boolean) return v.ToBool() ? -1 : 0;
  return v.ToDouble();
}

// Name of the lock on one owner's links, for example "individual_loc:42". The table is part of it,
// so individual 42 and contact 42 don't block each other, while an insert and a link for the same
// owner do. Both must build the name here for that to hold.
std::string MainResource(const OwnerKind& k, int32_t owner) { return std::string(k.linkTable) + ":" + Num(owner); }

// Calls a member through dispatch with the collected arguments and hands the by-reference results
// back to the caller's variables.
Variant MemberCall::Run(Object& self, std::string_view member) {
  Variant result;
  try {
    result = self.Invoke(member, CallKind::Method, args_);
  } catch (...) {
    // A member may have changed its arguments before it failed. They are copied back on this path
    // too, and the bare rethrow keeps the original exception.
    CopyBack();
    throw;
  }
  CopyBack();
  return result;
}

// Pairs write-backs and arguments by position, so the two lists must be filled in step. An empty
// entry marks an argument that has nowhere to be written and is skipped.
void MemberCall::CopyBack() {
  for (size_t i = 0; i < backs_.size() && i < args_.size(); ++i)
    if (backs_[i]) backs_[i](args_[i]);
}

namespace {

// Separates the statements of the update batch, which go to the database as one text.
constexpr const char* kCrLf = "\r\n";

// Absent values of the inserts, and of the updates' clauses.
constexpr sql::Tokens kInsertValue{", ", "null, "};
// The first token follows a value that is present, the second stands in for one that is absent.
// The insert tokens bring their own comma; these bring none.
constexpr sql::Tokens kSetValue{"", "null"};

// The address fields of a location as the insert and update members take them.
struct Address {
  // The members are references to the caller's own variables. Passing an Address by value still
  // shares them, so a display name or country filled in by CompleteAddress reaches the caller. The
  // wrappers fill this struct by position, and as eight neighbours are strings, a changed order
  // would still compile and store texts in the wrong columns.
  std::string& Display;
  std::string& Address1;
  std::string& Address2;
  std::string& Address3;
  std::string& Town;
  std::string& County;
  std::string& Postcode;
  std::string& Country;
  // Above 0 it wins over Country, whose text is then overwritten from the lookup table.
  int32_t& CountryRef;
  int32_t& Region1;
  int16_t& Region2;
};

// A date text of a link row the database cannot read is refused before the batch runs: the
// batch would otherwise fail at the link statement after the location was rewritten and the
// owner's main flag cleared, leaving the owner without a main location.
void CheckDate(const OwnerKind& k, const char* argument, const std::string& value) {
  // The refusal names the update member, so this helper suits only the update path.
  sql::CheckDateText(k.updateMember, argument, value);
}

// Looks at the texts as the caller gave them. It runs before CompleteAddress, so a built display
// name or a looked-up country isn't covered by it.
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

// A text longer than its column is refused (error 5) before any statement runs. SQL Server
// refuses such a text, and a link statement refused after the main-location reset leaves the
// owner without a main location; the embedded engine would store it whole.
void CheckWidth(const char* member, const char* argument, std::string_view stored, size_t width) {
  // `stored` must be the text as the statement will write it. Where the statement trims, callers
  // pass the trimmed text: a differentiator of 255 characters plus one trailing space fits when
  // trimmed and is refused when not.
  sql::CheckWidth(member, argument, stored, width, kSource);
}

// The columns of a location, in the order both location statements write them: the texts
// trimmed (the postcode also upper-cased) and checked against their widths as stored, then
// the references, null below 1. `last` closes the region2 value.
void AddLocationColumns(sql::Statement& s, const char* member, const Address& a, sql::Tokens value, sql::Tokens last) {
  // One description drives both the insert and the update, so the two can't drift apart in
  // columns, widths or trimming.
  struct Column {
    const char* column;
    const char* argument;
    // Refers to the caller's string without copying it; the trimming and upper-casing apply to
    // what is written into the statement.
    const std::string& text;
    size_t width;
    // Set for the postcode alone: " xy1 " is stored as "XY1".
    bool upper = false;
  };
  // The first entry names its type so that the compiler can deduce the list's element type; the
  // others can then be plain braces.
  for (const Column& c : {Column{"display_name", "Display", a.Display, 255},
                          {"address1", "Address1", a.Address1, 100},
                          {"address2", "Address2", a.Address2, 100},
                          {"address3", "Address3", a.Address3, 100},
                          {"town", "Town", a.Town, 100},
                          {"county", "County", a.County, 100},
                          {"postcode", "Postcode", a.Postcode, 20, true},
                          {"country", "Country", a.Country, 100}}) {
    // Passed by address and alive for this one pass of the loop only. It carries the member and
    // argument names, so that a refusal tells the caller which text was too long.
    const sql::Limit limit{member, c.argument, c.width, kSource};
    s.Text(c.column, c.text, value, {.trim = true, .upper = c.upper, .limit = &limit});
  }
  s.Number("country_ref", a.CountryRef, value);
  s.Number("region1", a.Region1, value);
  // Has to stay the last column: in an insert, `last` is ")" or "null)" and ends the value list.
  // An update passes the same tokens as for the other columns, since its WHERE is added
  // afterwards.
  s.Number("region2", a.Region2, last);
}

// A location without display name gets one built from its address; a country reference
// replaces the country's name by the lookup's description. DisplayAddressName traps while
// SysDebug is on and then answers the empty text; no location is stored from that failure:
// it is raised here, so that the member stops before any statement runs.
void CompleteAddress(address& self, Address& a) {
  // Only an exactly empty Display is replaced. Must run before AddLocationColumns, which reads the
  // same strings and checks the widths of whatever is put here.
  if (a.Display.empty()) {
    // The three parts go by reference through dispatch, so changes the member makes to them come
    // back into the address and from there to the caller.
    a.Display = MemberCall().Ref(a.Address1).Ref(a.Town).Ref(a.County).Run(self, "DisplayAddressName").ToString();
    if (a.Display.empty())
      throw Error(err::kInvalidCall,
                  "No display name could be built: Display is empty and Address1, Town and County are blank (" +
                      self.LastError + ")",
                  "quillon.address.DisplayAddressName");
  }
  // The description replaces the caller's text before the widths are checked, so it is held to the
  // 100 characters of the country column like a typed name.
  if (a.CountryRef > 0)
    a.Country = GetSingleText("SELECT lookup_full_desc FROM lookup WHERE lookup_ref = " + Num(a.CountryRef));
}

// Main-location rule of the insert and link members: a first link is main whatever Main says,
// and a main link takes the flag from the owner's other links. Main is left holding the SQL
// token for main_location ("'Y'" or "Null"), which the caller sees too.
void ApplyMainRule(const OwnerKind& k, int32_t owner, std::string& Main) {
  // Counts main links, not links: an owner whose links all lack the flag is treated like one
  // without links. With no main link, a Main of "" becomes "Y" and is stored as main; with one
  // present, the same "" ends as Null and the existing main link keeps its flag.
  if (CountOf(GetSingleValue(k.mainCount + Num(owner))) == 0) Main = "Y";
  if (Main == "Y") {
    // Has to run before the caller inserts the new link, or it would clear the flag of that link
    // as well. Callers hold the owner's ExclusiveScope from before the count until the link is in,
    // so two first links can't both find a count of 0.
    ExecuteSql(k.mainReset + Num(owner));
    // The quotes belong to the value from here on, and the caller must write it as a literal. Only
    // a bare Y asks for a main link, so the variable can't be passed in again as a request after
    // this.
    Main = "'Y'";
  } else {
    // Used for organisations too; their 'N' comes from updates only.
    Main = "Null";
  }
}

// Whether the member row of the owner has no invoice location yet.
bool MemberLacksInvoice(const OwnerKind& k, int32_t owner) {
  // False as well when the owner has no member row at all, so a non-member's invoice flag isn't
  // switched on.
  return CountOf(GetSingleValue(std::string("SELECT count(*) FROM member WHERE ") + k.ownerColumn + " = " + Num(owner) +
                                " AND invoice_location IS NULL")) > 0;
}

// Stores the location first, because the link row needs its reference, then the link, then the
// member's invoice location. Returns the location's reference, not the link's, and 0 when the
// location wasn't stored.
int32_t InsertAddress(address& self, const OwnerKind& k, int32_t& ownerRef, Address a, std::string& Differentiator,
                      int32_t& AddressType, std::string& Main, uint8_t& EditLink, bool* IsInvoiceAddress,
                      std::string& Comments, std::string& connectionString) {
  ErrorTrap trap;
  const bool traps = k.insertTraps;
  // The step being worked on. It is declared outside the body so that the error handler can still
  // read it after the body was left by an exception; each step must set it before it starts.
  std::string stage = "1";
  int32_t result = 0;
  auto body = [&] {
    // Comes before everything that queries: CompleteAddress may already read the lookup table.
    ThreadContext::UseConnectionString(connectionString);
    CheckAddress(a);
    CheckStorable("Differentiator", Differentiator);
    CheckStorable("Comments", Comments);
    // Needed before the columns are added, as it may replace Display and Country.
    CompleteAddress(self, a);
    sql::Statement locationStatement = sql::Statement::Insert("INSERT INTO LOCATION");
    AddLocationColumns(locationStatement, k.insertMember, a, kInsertValue, {")", "null)"});
    // Checked here although they belong to the link, so that a text too long for it stops the
    // member before the location is stored.
    CheckWidth(k.insertMember, "Differentiator", text::Trim(Differentiator), 255);
    // Not trimmed for the check, because the link insert below writes the comments untrimmed. The
    // update trims them and checks the trimmed text.
    CheckWidth(k.insertMember, "Comments", Comments, 2000);
    const std::string sql = locationStatement.Sql();

    // Any non-zero value means yes: 7 becomes 1. The caller's variable is changed as well.
    if (EditLink != 0) EditLink = 1;

    stage = "2";
    // Receives the database's reason when the insert gives no identity; it can stay empty even
    // then, so it is tested before use.
    std::optional<Error> failure;
    const int32_t location = IdentityOf(InsertAndGetIdentity(sql, failure));
    if (location == 0) {
      // The location was not stored: nothing may be linked to it or made an invoice location.
      // A trapping member records the reason in its own format, with this stage.
      self.LastSql = sql;
      // With an active trap the failure has to travel as an exception, since only the handler
      // below writes the "Step: 2 of 6" text. In the other cases it is recorded and the member
      // returns 0.
      if (traps && trap.trapping()) {
        // Number and source are kept from the original error; only the description gets a prefix.
        if (failure)
          throw Error(failure->number(), "The location was not stored: " + failure->description(), failure->source());
        throw Error(err::kDatabase, "The database gave no reference for the new location.", kSource);
      }
      failures::NotStored(self, k.insertMember, "location", failure);
      return;
    }

    stage = "3";
    // From the count to the invoice location, one transaction that holds the owner's links.
    db::ExclusiveScope hold(ThreadContext::Current().ConnectionString, MainResource(k, ownerRef));
    // Runs inside the scope just opened, and before the link statement is built, because that
    // statement takes its main_location from Main.
    ApplyMainRule(k, ownerRef, Main);

    stage = "4";
    // The column order matters at the end only: the comments close the value list with ")" or
    // "NULL)", so a new column has to go before them.
    sql::Statement s = sql::Statement::Insert(std::string("INSERT INTO ") + k.linkTable);
    s.Whole(k.ownerColumn, ownerRef).ColumnSeparator(k.insertLinkSeparator);
    s.Quote("differentiator", Differentiator, ", ", {.trim = true});
    s.Whole("type", AddressType).Whole("location_ref", location).Literal("valid_from", "getdate()");
    // Main goes in as a literal because it is already SQL. Quoting it again would store the quote
    // marks, or the word Null as text.
    s.Literal("main_location", Main).Whole("edit_link", EditLink).Text("comments", Comments, {")", "NULL)"});
    const std::string link = s.Sql();
    ExecuteSql(link);

    stage = "5";
    // Set once the link is in. If the invoice step fails in a trapping member, the caller still
    // gets the location's reference, with the error in LastError.
    result = location;
    // Null for contacts, which skip the step.
    if (IsInvoiceAddress) {
      // A member without invoice location gets this one even if the caller passed false, and the
      // caller sees the flag turn true. If the caller passed true, an existing invoice location is
      // replaced. The update then sets receipt and invoice location together, unlike CreateLink,
      // which sets the invoice location alone.
      if (MemberLacksInvoice(k, ownerRef)) *IsInvoiceAddress = true;
      if (*IsInvoiceAddress)
        ExecuteSql("UPDATE member SET receipt_location = " + Num(location) + ", invoice_location = " + Num(location) +
                   " WHERE " + k.ownerColumn + " = " + Num(ownerRef));
    }

    stage = "6";
    // On success LastSql shows the link insert; when the location was refused, it shows the
    // location insert.
    self.LastSql = link;
  };
  // Without trapping the body runs bare and its exceptions reach the caller.
  if (!traps) {
    body();
    return result;
  }
  trap.Run(body, [&](const Error& e) {
    // Built for display in a page, hence the HTML breaks, for example "Description: ...<br>Source:
    // ...<br>Step: 4 of 6".
    self.LastError = "Description: " + e.description() + "<br>Source: " + e.source() + "<br>Step: " + stage + " of 6";
    failures::Log(k.insertMember, self.LastError);
  });
  return result;
}

// Links a location that already exists, so there is no address to check or complete. Returns the
// link's reference, unlike InsertAddress. There is no trap: refusals and database errors outside
// the link insert go to the caller as exceptions.
int32_t CreateLink(address& self, const OwnerKind& k, int32_t ownerRef, int32_t LocationRef, int32_t AddressType,
                   std::string& Main, uint8_t EditLink, bool* IsInvoiceAddress, const std::string& Differentiator,
                   const std::string& connectionString) {
  ThreadContext::UseConnectionString(connectionString);
  CheckStorable("Differentiator", Differentiator);
  // Checked untrimmed, because the insert below writes the differentiator untrimmed.
  CheckWidth(k.createLinkMember, "Differentiator", Differentiator, 255);
  // A reference below 1 names no location: there is nothing to link.
  if (LocationRef < 1) {
    // Leaves before the scope and the main rule, so the owner's present main location keeps its
    // flag. The reason is recorded, and the caller sees 0.
    failures::Record(self, k.createLinkMember,
                     failures::Reason(k.createLinkMember,
                                      "LocationRef " + Num(LocationRef) + " names no location; nothing was linked"));
    return 0;
  }
  db::ExclusiveScope hold(ThreadContext::Current().ConnectionString, MainResource(k, ownerRef));
  // Has to come after the scope is taken and before the insert, which writes the token left in
  // Main.
  ApplyMainRule(k, ownerRef, Main);

  sql::Statement s = sql::Statement::Insert(std::string("INSERT INTO ") + k.linkTable);
  s.Whole(k.ownerColumn, ownerRef).Whole("type", AddressType).Whole("location_ref", LocationRef);
  s.Literal("valid_from", "getdate()").Literal("main_location", Main);
  // edit_link closes the value list with ")", so it has to stay the last column.
  s.Quote("differentiator", Differentiator).Whole("edit_link", EditLink, ")");
  const std::string sql = s.Sql();
  std::optional<Error> failure;
  const int32_t link = IdentityOf(InsertAndGetIdentity(sql, failure));

  // A link that was not stored makes no invoice location.
  if (IsInvoiceAddress && link != 0) {
    // Same rule as for a new location: a member that lacks an invoice location gets this one, and
    // the caller's flag turns true.
    if (MemberLacksInvoice(k, ownerRef)) *IsInvoiceAddress = true;
    if (*IsInvoiceAddress)
      ExecuteSql("UPDATE member SET invoice_location = " + Num(LocationRef) + " WHERE " + k.ownerColumn + " = " +
                 Num(ownerRef));
  }
  // Keeps the link insert, even when the member row was updated after it.
  self.LastSql = sql;
  if (link == 0) failures::NotStored(self, k.createLinkMember, "link", failure);
  return link;
}

// The update batch of a location and one of its links. `linkRef` is the link row; for the
// contact kind `LocationRef` is looked up from it.
int32_t UpdateAddress(address& self, const OwnerKind& k, int32_t* LocationRef, int32_t linkRef, Address a,
                      std::string& Differentiator, int32_t AddressType, std::string& Main, const std::string& ValidFrom,
                      const std::string& ValidTo, const bool* IsInvoiceAddress, std::string& Comments,
                      const std::string& connectionString) {
  // Builds up to four statements and sends them together: the location, the reset of the owner's
  // main flags, the link and the member's invoice location. With a LocationRef and a linkRef below
  // 1, only the location row changes. Returns the location's reference, or 0 after a trapped
  // error.
  ErrorTrap trap;
  int32_t result = 0;
  auto body = [&] {
    ThreadContext::UseConnectionString(connectionString);
    CheckAddress(a);
    CheckStorable("Differentiator", Differentiator);
    CheckStorable("ValidFrom", ValidFrom);
    CheckStorable("ValidTo", ValidTo);
    CheckStorable("Comments", Comments);
    // Dates are written only with a link, so without one they aren't examined.
    if (linkRef > 0) {
      CheckDate(k, "ValidFrom", ValidFrom);
      CheckDate(k, "ValidTo", ValidTo);
    }
    // Stays 0 when no link is given or no owner is found; the main reset and the invoice update
    // are then left out, as there is no owner to apply them to.
    int32_t owner = 0;
    int32_t location = 0;
    // Individuals and organisations name the location themselves. Contacts pass null, and both
    // owner and location are read from the link row.
    if (LocationRef) {
      if (linkRef > 0) owner = IdentityOf(GetSingleValue(k.ownerLookup + Num(linkRef)));
      location = *LocationRef;
    } else {
      std::string q = k.ownerLookup + Num(linkRef);
      // Set before each query, so that after a failure LastSql shows the query that failed.
      self.LastSql = q;
      owner = IdentityOf(GetSingleValue(q));
      q = std::string("SELECT location_ref FROM ") + k.linkTable + " WHERE " + k.linkRefColumn + " = " + Num(linkRef);
      self.LastSql = q;
      location = IdentityOf(GetSingleValue(q));
      // Without this stop the batch would go on with location 0. As contacts trap in updates, the
      // caller finds the message in LastError and gets 0.
      if (location == 0)
        throw Error(err::kInvalidCall, std::string("There is no ") + k.name + " location link " + Num(linkRef) + ".",
                    "quillon.address");
    }
    // Before the columns are added, for the same reason as in the insert: it may fill in Display
    // and Country.
    CompleteAddress(self, a);
    sql::Statement locationStatement = sql::Statement::Update("UPDATE location SET ");
    AddLocationColumns(locationStatement, k.updateMember, a, kSetValue, kSetValue);
    // Both texts are trimmed here because the link update trims both. The check stands before the
    // batch is sent, so that a refusal changes nothing.
    if (linkRef > 0) {
      CheckWidth(k.updateMember, "Differentiator", text::Trim(Differentiator), 255);
      CheckWidth(k.updateMember, "Comments", text::Trim(Comments), 2000);
    }
    std::string sql = locationStatement.Sql();
    // Limits the update to the one location row; the line break lets the next statement follow
    // directly.
    sql.append(" WHERE location_ref = ").append(Num(location)).append(kCrLf);

    if (Main == "Y") {
      // The order within the batch matters: the reset also clears the link being updated, and the
      // link statement after it sets that flag again. The other way round the owner would be left
      // with no main location.
      if (owner > 0) sql.append(k.mainReset).append(Num(owner)).append(kCrLf);
      // From here on Main is the SQL token, for the literal below, and the caller sees it in this
      // form.
      Main = "'Y'";
    } else {
      // Null for individuals and contacts, 'N' in quotes for organisations.
      Main = k.mainNotY;
    }

    if (linkRef > 0) {
      sql::Statement link = sql::Statement::Update(k.updateLink);
      // A type below 1 leaves the stored type as it is; it doesn't clear it.
      if (AddressType > 0) link.Whole("type", AddressType, {});
      link.Text("differentiator", Differentiator, kSetValue, {.trim = true});
      link.Literal("main_location", Main, {});
      // An empty date means "keep what is stored", so this member can't blank a date. The same
      // holds for ValidTo.
      if (!ValidFrom.empty()) link.Date("valid_from", ValidFrom, kSetValue, "GetDate()");
      if (!ValidTo.empty()) link.Date("valid_to", ValidTo, kSetValue, "GetDate()");
      link.Text("comments", Comments, kSetValue, {.trim = true});
      // Selects by the link's own reference, so other links to the same location keep their type,
      // dates and comments. For individual, owner 3, link 7, location 12 and Main "Y", the batch
      // now holds the update of location 12, the reset for individual 3 and the update of link 7.
      sql.append(link.Sql()).append(" WHERE ").append(k.linkRefColumn).append(" = ").append(Num(linkRef));
    }
    // Taken before the invoice statement is added, so LastSql shows the location, reset and link
    // parts only.
    self.LastSql = sql;

    // The flag is only read here: unlike the insert and link members, an update doesn't turn it on
    // for a member without invoice location. The owner is known only through a link, so the flag
    // has no effect without one.
    if (IsInvoiceAddress && *IsInvoiceAddress && owner > 0)
      sql.append(kCrLf)
          .append("UPDATE member SET invoice_location = ")
          .append(Num(location))
          .append(" WHERE ")
          .append(k.ownerColumn)
          .append(" = ")
          .append(Num(owner));
    // Sends the whole text in one call. The result is set after it, so a failing batch leaves 0.
    ExecuteSql(sql);
    result = location;
  };
  if (!k.updateTraps) {
    body();
    return result;
  }
  // Applies to contacts only. LastError becomes "0: " when Run answers true and success is to be
  // traced; after an error it holds that error's number and description.
  if (trap.Run(body,
               [&](const Error& e) {
                 self.LastError = ErrorTrap::NumberDescription(e);
                 failures::Log(k.updateMember, self.LastError);
               }) &&
      trap.traceSuccess())
    self.LastError = "0: ";
  return result;
}

}  // namespace
}  // namespace locations

using namespace locations;

// The braces fill Address by position, so their order must follow its members. Errors end in
// LastError with the step, and the result tells whether a location was stored.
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

// Same path as for individuals, but errors are thrown, so a caller must be ready to catch them.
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

// Passes null for the invoice flag, which skips the member table altogether. Errors are thrown.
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

// Owner and location references have the same type and follow each other, so swapped arguments
// would compile.
int32_t address::CreateIndividualLinkAddress(int32_t& individualRef, int32_t& LocationRef, int32_t& AddressType,
                                             std::string& Main, uint8_t& EditLink, bool& IsInvoiceAddress,
                                             std::string& Differentiator, std::string& connectionString) {
  return CreateLink(*this, kIndividual, individualRef, LocationRef, AddressType, Main, EditLink, &IsInvoiceAddress,
                    Differentiator, connectionString);
}

// Main comes back as a SQL token and IsInvoiceAddress may come back true; callers that reuse these
// variables must set them again.
int32_t address::CreateOrganisationLinkAddress(int32_t& organisationRef, int32_t& LocationRef, int32_t& AddressType,
                                               std::string& Main, uint8_t& EditLink, bool& IsInvoiceAddress,
                                               std::string& Differentiator, std::string& connectionString) {
  return CreateLink(*this, kOrganisation, organisationRef, LocationRef, AddressType, Main, EditLink, &IsInvoiceAddress,
                    Differentiator, connectionString);
}

// The null flag keeps the member table untouched, as in the contact insert.
int32_t address::CreateContactLinkAddress(int32_t& contactRef, int32_t& LocationRef, int32_t& AddressType,
                                          std::string& Main, uint8_t& EditLink, std::string& Differentiator,
                                          std::string& connectionString) {
  return CreateLink(*this, kContact, contactRef, LocationRef, AddressType, Main, EditLink, nullptr, Differentiator,
                    connectionString);
}

// LocationRef decides which location is rewritten and IndLocRef which link. The owner is read from
// the link, so an IndLocRef below 1 changes the address alone.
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

// As for individuals, but a link that isn't main gets 'N'.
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

// Takes only the link's reference; the null location makes UpdateAddress look it up. The single
// trapping update: a failure is read from LastError, with 0 returned.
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

// Moves the edit right between links of one location. NewOwnerRef is the reference of a link row,
// not of the person or organisation, and that link must already exist. Returns true only after the
// last statement ran; errors are trapped and give false.
bool address::ChangeLocationOwner(int32_t& LocationRef, int32_t& NewOwnerRef, std::string& EntityType) {
  ErrorTrap trap;
  bool result = false;
  // Lives outside the trapped body, so the handler can put the statement that failed into LastSql.
  std::string sql;
  trap.Run(
      [&] {
        // Only the first letter counts, in either case: "organisation" and "O" both choose
        // organisations. An empty text matches no kind.
        const std::string k = text::UCase(text::Left(EntityType, 1));
        const OwnerKind* kind = nullptr;
        // The three letters differ, so at most one kind matches, and the order of the list has no
        // influence.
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
        // Drops the count query, so that LastSql is empty when nothing was changed.
        sql.clear();
        if (exists) {
          // The present edit right may sit on a link of any kind, so all three tables are cleared
          // for this location. This must precede the grant below, which it would otherwise undo.
          for (const OwnerKind* clear : {&kContact, &kOrganisation, &kIndividual}) {
            sql = std::string("UPDATE ") + clear->linkTable +
                  " SET edit_link = 0 WHERE location_ref = " + Num(LocationRef);
            ExecuteSql(sql);
          }
          // The check above tied this link to LocationRef, so selecting by the link alone can't
          // give the right to a link of another location.
          sql = std::string("UPDATE ") + kind->linkTable + " SET edit_link = 1 WHERE " + kind->linkRefColumn + " = " +
                Num(NewOwnerRef);
          ExecuteSql(sql);
          result = true;
        }
        // After a successful move this is the grant, the last of four updates.
        LastSql = sql;
        // The entity type is not repeated: a page may show LastError as it is.
        if (!kind)
          failures::Record(*this, "ChangeLocationOwner",
                           failures::Reason("ChangeLocationOwner",
                                            "EntityType names no owner kind (I, O or C); nothing was changed"));
        else if (!exists)
          failures::Record(*this, "ChangeLocationOwner",
                           failures::Reason("ChangeLocationOwner", std::string("location ") + Num(LocationRef) +
                                                                       " has no " + kind->name + " link " +
                                                                       Num(NewOwnerRef) + "; nothing was changed"));
      },
      [&](const Error& e) {
        // The result is still false here, as it is set after the last update.
        LastError = ErrorTrap::NumberDescription(e);
        LastSql = sql;
        failures::Log("ChangeLocationOwner", LastError);
      });
  return result;
}

// Ends up to three links, one for each owner kind, by setting valid_to to the database's current
// time. The link rows and the location stay. There is no trap: if one update throws, the ones
// after it don't run.
Variant address::InvalidateLocation(int32_t& sfIndLocRef, int32_t& sfOrgLocRef, int32_t& sfContLocRef) {
  struct End {
    // Refers to one of the constant tables above, which outlive the call.
    const OwnerKind& kind;
    int32_t link;
  };
  for (End e : {End{kIndividual, sfIndLocRef}, End{kOrganisation, sfOrgLocRef}, End{kContact, sfContLocRef}}) {
    // A reference below 1 means that no link of this kind is to be ended.
    if (e.link > 0)
      ExecuteSql(std::string("UPDATE ") + e.kind.linkTable + " SET valid_to = getdate() WHERE " + e.kind.linkRefColumn +
                 " = " + Num(e.link));
  }
  // An empty value: success shows only in the absence of an exception.
  return Variant();
}

namespace {
// Built during static initialisation, it holds the function that registers these members with the
// class. Dispatch finds a member by the text given here, so these names are what callers use, and
// MemberCall depends on such names as well.
const AddressMemberGroup kLocationMembers([](ClassBuilder<address>& b) {
  // Names are matched to the C++ parameters by position, so a parameter added to a member needs
  // its name at the same place here. Those in Opt may be left out by the caller.
  b.Method("InsertIndividualAddress", &address::InsertIndividualAddress, "individualRef", Opt("Display"),
           Opt("Differentiator"), Opt("Address1"), Opt("Address2"), Opt("Address3"), Opt("Town"), Opt("County"),
           Opt("Postcode"), Opt("Country"), Opt("CountryRef"), Opt("AddressType"), Opt("Region1"), Opt("Region2"),
           Opt("Main"), Opt("EditLink"), Opt("IsInvoiceAddress"), Opt("Comments"), Opt("connectionString"))
      .Doc(
          "Stores a new location and links it to an individual; returns the new location's reference (0 when none was "
          "stored).");
  b.Method("CreateIndividualLinkAddress", &address::CreateIndividualLinkAddress, "individualRef", "LocationRef",
           Opt("AddressType"), Opt("Main"), Opt("EditLink"), Opt("IsInvoiceAddress"), Opt("Differentiator"),
           Opt("connectionString"))
      .Doc("Links an existing location to an individual; returns the link's reference.");
  // Has no IsInvoiceAddress, so from Comments on the positions differ from the individual and
  // organisation inserts.
  b.Method("InsertContactAddress", &address::InsertContactAddress, "contactRef", Opt("Display"), Opt("Differentiator"),
           Opt("Address1"), Opt("Address2"), Opt("Address3"), Opt("Town"), Opt("County"), Opt("Postcode"),
           Opt("Country"), Opt("CountryRef"), Opt("AddressType"), Opt("Region1"), Opt("Region2"), Opt("Main"),
           Opt("EditLink"), Opt("Comments"), Opt("connectionString"))
      .Doc(
          "Stores a new location and links it to a contact; returns the new location's reference (0 when none was "
          "stored).");
  b.Method("InsertOrganisationAddress", &address::InsertOrganisationAddress, "organisationRef", Opt("Display"),
           Opt("Differentiator"), Opt("Address1"), Opt("Address2"), Opt("Address3"), Opt("Town"), Opt("County"),
           Opt("Postcode"), Opt("Country"), Opt("CountryRef"), Opt("AddressType"), Opt("Region1"), Opt("Region2"),
           Opt("Main"), Opt("EditLink"), Opt("IsInvoiceAddress"), Opt("Comments"), Opt("connectionString"))
      .Doc(
          "Stores a new location and links it to an organisation; returns the new location's reference (0 when none "
          "was stored).");
  // All three arguments are required. What moves is the edit_link flag; the links themselves stay
  // with their owners.
  b.Method("ChangeLocationOwner", &address::ChangeLocationOwner, "LocationRef", "NewOwnerRef", "EntityType")
      .Doc("Moves a location to another individual or organisation.");
  b.Method("CreateContactLinkAddress", &address::CreateContactLinkAddress, "contactRef", "LocationRef",
           Opt("AddressType"), Opt("Main"), Opt("EditLink"), Opt("Differentiator"), Opt("connectionString"))
      .Doc("Links an existing location to a contact; returns the link's reference.");
  b.Method("CreateOrganisationLinkAddress", &address::CreateOrganisationLinkAddress, "organisationRef", "LocationRef",
           Opt("AddressType"), Opt("Main"), Opt("EditLink"), Opt("IsInvoiceAddress"), Opt("Differentiator"),
           Opt("connectionString"))
      .Doc("Links an existing location to an organisation; returns the link's reference.");
  // IndLocRef is optional because a location can be changed without touching a link.
  b.Method("UpdateIndividualAddress", &address::UpdateIndividualAddress, "LocationRef", Opt("IndLocRef"),
           Opt("Display"), Opt("Differentiator"), Opt("Address1"), Opt("Address2"), Opt("Address3"), Opt("Town"),
           Opt("County"), Opt("Postcode"), Opt("Country"), Opt("CountryRef"), Opt("AddressType"), Opt("Region1"),
           Opt("Region2"), Opt("Main"), Opt("ValidFrom"), Opt("ValidTo"), Opt("IsInvoiceAddress"), Opt("Comments"),
           Opt("connectionString"))
      .Doc("Changes a location and its link to an individual.");
  // ContLocRef is required, as the location is found through it.
  b.Method("UpdateContactAddress", &address::UpdateContactAddress, "ContLocRef", Opt("Display"), Opt("Differentiator"),
           Opt("Address1"), Opt("Address2"), Opt("Address3"), Opt("Town"), Opt("County"), Opt("Postcode"),
           Opt("Country"), Opt("CountryRef"), Opt("AddressType"), Opt("Region1"), Opt("Region2"), Opt("Main"),
           Opt("ValidFrom"), Opt("ValidTo"), Opt("Comments"), Opt("connectionString"))
      .Doc("Changes a location linked to a contact.");
  b.Method("UpdateOrganisationAddress", &address::UpdateOrganisationAddress, "LocationRef", Opt("OrgLocRef"),
           Opt("Display"), Opt("Differentiator"), Opt("Address1"), Opt("Address2"), Opt("Address3"), Opt("Town"),
           Opt("County"), Opt("Postcode"), Opt("Country"), Opt("CountryRef"), Opt("AddressType"), Opt("Region1"),
           Opt("Region2"), Opt("Main"), Opt("ValidFrom"), Opt("ValidTo"), Opt("IsInvoiceAddress"), Opt("Comments"),
           Opt("connectionString"))
      .Doc("Changes a location and its link to an organisation.");
  // Each reference is optional, so a caller can end the link of one kind alone.
  b.Method("InvalidateLocation", &address::InvalidateLocation, Opt("sfIndLocRef"), Opt("sfOrgLocRef"),
           Opt("sfContLocRef"))
      .Doc("Ends the validity of an individual's, organisation's or contact's location link.");
});
}  // namespace

}  // namespace quillon
