// The pages of the members area. Each page does what a page of the organisation's own site
// does: it creates quillon objects by name, hands them the request's settings, calls their
// members through dispatch (late bound, by name, arguments in a vector) and writes what they
// return into its HTML. For quillon it uses only the public interface (quillon/quillon.hpp);
// the records it shows come from the site's own reads (site_data.hpp).
//
// How a form page goes, for a page writer:
//  1. Render: NewAddress() and NewValidator() create the objects and set the thread's
//     connection string, text set, caller address and the two dictionaries; a builder
//     (BuildAddress, ...) gets the stored values and the validator; the page writes the
//     validator's FormGuid into its form and calls Commit.
//  2. Post: Checked() fills a Host.ScriptingContext from the posted fields, hands it to a new
//     validator and calls IsValid. Nothing is done with a post that fails it.
//  3. Store: the member that stores (AmmendLocation, InsertTelephoneNumber, ...) is called
//     with the posted values, after the page has made sure they name the member's own records.
// Values a page writes itself are HTML-encoded (Html); fragments go into the page as rendered.
#include "pages.hpp"

#include <algorithm>
#include <charconv>

#include "site_data.hpp"

namespace quillon::members {
namespace {

using Args = std::vector<Variant>;
using ObjectPtr = std::shared_ptr<Object>;

// Calls a member by name; the arguments are copied, so by-reference results are dropped.
Variant Call(Object& object, std::string_view member, Args args = {}) {
  return object.Invoke(member, CallKind::Method, args);
}

constexpr int32_t kTextSet = 1;   // the web texts' text set
constexpr int32_t kSecurity = 1;  // the level every form is stored and checked with

// An `address` object with the request's settings: the thread's connection string, text set
// and caller address, and the application's dictionaries for the labels and switches.
ObjectPtr NewAddress(const PageRequest& r) {
  ObjectPtr page = CreateObject("quillon.address");
  Call(*page, "Connection", {r.connection});
  Call(*page, "TextID", {kTextSet});
  Call(*page, "RemoteHostIP", {r.callerAddress});
  Call(*page, "appDictShowText", {r.dictionaries->showText});
  Call(*page, "appDictWebConfig", {r.dictionaries->webConfig});
  return page;
}

}  // namespace

// Shared with the other page files (pages.hpp).

// The rendering page's validator; the page writes its FormGuid and calls Commit.
ObjectPtr NewValidator(const PageRequest& r) {
  ObjectPtr validator = CreateObject("quillon.FormValidator");
  Call(*validator, "Connection", {r.connection});
  Call(*validator, "Securita", {kSecurity});
  return validator;
}

std::string FormGuid(Object& validator) { return Call(validator, "FormGuid").ToString(); }

// The posting page's check of the post against the form it answers. False puts IsValid's
// reason into `reason`. `only` restricts the check to one field name (the sign-out form,
// which carries the page's FormGuid and nothing else, is checked for "FormGuid" alone).
bool Checked(const PageRequest& r, std::string& reason, const std::string& only) {
  ObjectPtr context = CreateObject("Host.ScriptingContext");
  for (const auto& [name, value] : r.posted) Call(*context, "AddFormField", {name, value});
  ObjectPtr validator = CreateObject("quillon.FormValidator");
  Call(*validator, "OnStartPage", {context});
  Call(*validator, "Connection", {r.connection});
  Call(*validator, "Securita", {kSecurity});
  Args name{Variant(only)};
  const bool valid = validator->Invoke("IsValid", CallKind::Method, name).ToBool();
  reason = name[0].ToString();
  return valid;
}

// A posted whole number ("12", "-1"); nullopt for anything else.
std::optional<int32_t> Whole(const std::string& text) {
  int32_t n = 0;
  const char* end = text.data() + text.size();
  auto [at, ec] = std::from_chars(text.data(), end, n);
  if (text.empty() || ec != std::errc() || at != end) return std::nullopt;
  return n;
}

std::string Notice(std::string_view id, std::string_view cls, std::string_view text) {
  return "<p id=\"" + std::string(id) + "\" class=\"" + std::string(cls) + "\">" + Html(text) + "</p>\n";
}

// The page around a body. `formGuid` is the FormGuid input of a committed form of the page,
// which the sign-out form carries.
std::string Layout(const PageRequest& r, std::string_view title, std::string_view body, std::string_view formGuid) {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + Html(title) +
      " - Members area</title>\n<link rel=\"stylesheet\" href=\"/style.css\">\n</head>\n<body>\n<header>\n"
      "<p class=\"site\">Members area</p>\n";
  if (r.member) {
    html +=
        "<nav><a href=\"/addresses\">Addresses</a> <a href=\"/details\">Personal details</a> "
        "<a href=\"/organisation\">Organisation</a> <a href=\"/contact\">Telephone and e-mail</a> "
        "<a href=\"/utilities\">Utilities</a> <a href=\"/reports\">Reports</a> <a href=\"/mailmerge\">Mail merge</a> "
        "<a href=\"/join\">Join</a> <a href=\"/statement\">CPD statement</a></nav>\n"
        "<form class=\"who\" method=\"post\" action=\"/signout\">Signed in as <span id=\"member-name\">" +
        Html(r.member->labelName) + "</span> " + std::string(formGuid) +
        "<button type=\"submit\" id=\"signout\">Sign out</button></form>\n";
  }
  html += "</header>\n<main>\n<h1>" + Html(title) + "</h1>\n" + std::string(body) + "</main>\n</body>\n</html>\n";
  return html;
}

PageReply Page(int status, std::string html) {
  PageReply reply;
  reply.status = status;
  reply.html = std::move(html);
  return reply;
}

PageReply Redirect(std::string to) {
  PageReply reply;
  reply.redirect = std::move(to);
  return reply;
}

Variant Call(const std::shared_ptr<Object>& object, std::string_view member, std::vector<Variant> args) {
  return object->Invoke(member, CallKind::Method, args);
}
Variant Get(const std::shared_ptr<Object>& object, std::string_view property) {
  return object->Invoke(property, CallKind::PropertyGet);
}
void Put(const std::shared_ptr<Object>& object, std::string_view property, Variant value) {
  std::vector<Variant> args{std::move(value)};
  object->Invoke(property, CallKind::PropertyPut, args);
}

namespace {

// --- Signing in ---------------------------------------------------------------------------

PageReply SignInForm(const PageRequest& r, int status, const std::string& notice) {
  ObjectPtr validator = NewValidator(r);
  std::string body = notice +
                     "<p>This is a demonstration: choose one of the demo members to sign in as.</p>\n"
                     "<form id=\"signin-form\" method=\"post\" action=\"/signin\">\n"
                     "<label for=\"member\">Member</label> <select name=\"member\" id=\"member\">\n";
  for (const MemberChoice& m : IndividualMembers(r.connection))
    body += "<option value=\"" + std::to_string(m.individualRef) + "\">" + Html(m.labelName) + "</option>\n";
  body += "</select>\n" + FormGuid(*validator) + "\n<button type=\"submit\" id=\"signin\">Sign in</button>\n</form>\n";
  Call(*validator, "Commit");
  return Page(status, Layout(r, "Sign in", body));
}

// --- Addresses ----------------------------------------------------------------------------

// The rows of the address form (display name, differentiator, three lines, town, county,
// postcode, country list, comments); town and postcode are mandatory.
constexpr int16_t kAddressRows = 4 | 8 | 16 | 32 | 64 | 128 | 512 | 1024 | 2048;
constexpr int16_t kAddressMandatory = 64 | 512;

const AddressLink* FindLink(const std::vector<AddressLink>& links, int32_t linkRef) {
  for (const AddressLink& l : links)
    if (l.linkRef == linkRef && l.Current()) return &l;
  return nullptr;
}

// The address form for one link: BuildAddress's rows, then the validator's FormGuid (the page
// commits the validator afterwards). After a refused amendment `entered` holds what the
// member typed, which the editable fields show again.
std::string AddressForm(const PageRequest& r, const ObjectPtr& validator, const AddressLink& link,
                        const Fields* entered = nullptr) {
  const auto value = [&](const char* field, const std::string& stored) {
    return entered && HasField(*entered, field) ? FieldValue(*entered, field) : stored;
  };
  ObjectPtr page = NewAddress(r);
  const std::string countryRef = link.countryRef > 0 ? std::to_string(link.countryRef) : "";
  Args a{kAddressRows,
         kAddressMandatory,
         link.displayName,
         value("Differentiator", link.differentiator),
         value("Add1", link.address1),
         value("Add2", link.address2),
         value("Add3", link.address3),
         value("Town", link.town),
         value("County", link.county),
         value("Postcode", link.postcode),
         link.country,
         value("Cref", countryRef),
         link.type,
         LookupRefs(r.connection, "LOCT"),
         link.main,
         true,
         "INDIVIDUAL",
         r.member->individualRef,
         link.linkRef,
         "",
         value("Comm", link.comments),
         "",
         validator};
  const std::string rows = page->Invoke("BuildAddress", CallKind::Method, a).ToString();
  return "<form id=\"address-form\" method=\"post\" action=\"/addresses\">\n<table class=\"form\">\n" + rows +
         "</table>\n" + FormGuid(*validator) +
         "\n<p><button type=\"submit\" id=\"save\">Save address</button></p>\n</form>\n";
}

std::string AddressCells(const AddressLink& a) {
  std::string lines = a.buildingNumber.empty() ? a.address1 : a.buildingNumber + " " + a.address1;
  for (const std::string* part : {&a.address2, &a.address3, &a.town, &a.county, &a.postcode, &a.country})
    if (!part->empty()) lines += ", " + *part;
  return "<td>" + Html(a.typeName) + "</td><td>" + Html(lines) + "</td><td>" + (a.main == "Y" ? "main" : "") +
         "</td><td>" + Html(a.validFrom) + "</td>";
}

// The member's current addresses, each a link to its form, and every link with its dates.
std::string AddressTables(const std::vector<AddressLink>& links) {
  std::string html =
      "<h2>Your addresses</h2>\n<table id=\"addresses\" class=\"list\">\n<tr><th>Type</th><th>Address</th>"
      "<th></th><th>Since</th><th></th></tr>\n";
  for (const AddressLink& a : links)
    if (a.Current())
      html += "<tr>" + AddressCells(a) + "<td><a href=\"/addresses?loc=" + std::to_string(a.linkRef) +
              "\">Edit</a></td></tr>\n";
  html +=
      "</table>\n<h2>Address history</h2>\n<table id=\"address-history\" class=\"list\">\n<tr><th>Type</th>"
      "<th>Address</th><th></th><th>From</th><th>Until</th></tr>\n";
  for (const AddressLink& a : links)
    html += "<tr" + std::string(a.Current() ? "" : " class=\"ended\"") + ">" + AddressCells(a) + "<td>" +
            Html(a.validTo) + "</td></tr>\n";
  return html + "</table>\n";
}

// The address page: the form of one current link (the main one unless `linkRef` names
// another), a notice above it, and the tables.
PageReply AddressPage(const PageRequest& r, int status, const std::string& notice, int32_t linkRef,
                      const Fields* entered = nullptr) {
  const std::vector<AddressLink> links = AddressLinks(r.connection, r.member->individualRef);
  const AddressLink* link = linkRef > 0 ? FindLink(links, linkRef) : nullptr;
  if (!link && linkRef <= 0)
    for (const AddressLink& l : links)
      if (l.Current()) {
        link = &l;
        break;
      }
  ObjectPtr validator = NewValidator(r);
  std::string body = notice;
  if (link)
    body += "<h2>" + Html(link->typeName.empty() ? "Address" : link->typeName + " address") + "</h2>\n" +
            AddressForm(r, validator, *link, entered);
  else if (linkRef > 0)
    return Page(404, Layout(r, "Addresses", Notice("refused", "error", "There is no such address of yours.")));
  else
    body += Notice("no-address", "note", "You have no current address.");
  body += AddressTables(links);
  const std::string guid = FormGuid(*validator);
  Call(*validator, "Commit");
  return Page(status, Layout(r, "Addresses", body, guid));
}

// The stored address of a link after an amendment.
std::string StoredAddress(const AddressLink& a) {
  const std::pair<const char*, const std::string*> rows[] = {{"Display name", &a.displayName},
                                                             {"Differentiator", &a.differentiator},
                                                             {"Address", &a.address1},
                                                             {"", &a.address2},
                                                             {"", &a.address3},
                                                             {"Town", &a.town},
                                                             {"County", &a.county},
                                                             {"Postcode", &a.postcode},
                                                             {"Country", &a.country},
                                                             {"Comments", &a.comments}};
  std::string html = "<table id=\"stored-address\" class=\"list\">\n";
  for (const auto& [label, value] : rows) {
    const std::string id = std::string(label) == "Town" ? " id=\"stored-town\"" : "";
    html += "<tr><th>" + Html(label) + "</th><td" + id + ">" + Html(*value) + "</td></tr>\n";
  }
  return html + "</table>\n";
}

// --- Telephone and e-mail -----------------------------------------------------------------

// One telephone number's form: BuildTelephone's table, the number's reference as a hidden
// field the validator keeps, the FormGuid. `telephoneRef` 0 is a new number.
std::string TelephoneForm(const PageRequest& r, const ObjectPtr& validator, const Telephone* stored, int32_t newType,
                          const std::string& typeList) {
  ObjectPtr page = NewAddress(r);
  Args a{stored ? stored->telephoneRef : 0,
         stored == nullptr,
         stored ? stored->type : newType,
         stored ? stored->main : "N",
         typeList,
         "",
         "",
         false,
         validator};
  const std::string fragment = page->Invoke("BuildTelephone", CallKind::Method, a).ToString();
  const std::string ref = std::to_string(stored ? stored->telephoneRef : 0);
  return "<form class=\"telephone\" method=\"post\" action=\"/contact/telephone\">\n" + fragment +
         Call(*validator, "Hidden", {"TelephoneRef", "TelephoneRef", ref}).ToString() + FormGuid(*validator) +
         "\n<p><button type=\"submit\" id=\"save-telephone-" + ref + "\">" + (stored ? "Save number" : "Add number") +
         "</button></p>\n</form>\n";
}

// --- Utilities ----------------------------------------------------------------------------

PageReply UtilitiesForms(const PageRequest& r, const std::string& result) {
  // One validator for the four forms: none registers a field, so each post carries only
  // the FormGuid the check needs.
  ObjectPtr validator = NewValidator(r);
  const std::string guid = FormGuid(*validator);
  const auto value = [&](const char* name) { return Html(FieldValue(r.posted, name)); };
  std::string body = result;
  body +=
      "<section><h2>Card check</h2>\n<form method=\"post\" action=\"/utilities\">\n"
      "<label>Number <input name=\"ccnumber\" value=\"" +
      value("ccnumber") +
      "\"></label>\n<label>Type <select name=\"cctype\">"
      "<option value=\"V\">Visa</option><option value=\"M\">Mastercard</option>"
      "<option value=\"A\">American Express</option><option value=\"D\">Discover</option>"
      "<option value=\"SW\">Switch</option></select></label>\n"
      "<label>Month <input name=\"month\" size=\"2\" value=\"" +
      value("month") + "\"></label>\n<label>Year <input name=\"year\" size=\"4\" value=\"" + value("year") +
      "\"></label>\n" + guid +
      "<button type=\"submit\" name=\"tool\" value=\"card\" id=\"card\">Check card</button>\n</form></section>\n"
      "<section><h2>Regular expression</h2>\n<form method=\"post\" action=\"/utilities\">\n"
      "<label>Pattern <input name=\"pattern\" value=\"" +
      value("pattern") + "\"></label>\n<label>Text <input name=\"text\" value=\"" + value("text") + "\"></label>\n" +
      guid +
      "<button type=\"submit\" name=\"tool\" value=\"regex\" id=\"regex\">Test</button>\n</form></section>\n"
      "<section><h2>Order number</h2>\n<form method=\"post\" action=\"/utilities\">\n" +
      guid +
      "<button type=\"submit\" name=\"tool\" value=\"order\" id=\"order\">New order number</button>\n</form>"
      "</section>\n<section><h2>MD5</h2>\n<form method=\"post\" action=\"/utilities\">\n"
      "<label>Text <input name=\"message\" value=\"" +
      value("message") + "\"></label>\n" + guid +
      "<button type=\"submit\" name=\"tool\" value=\"md5\" id=\"md5\">Digest</button>\n</form></section>\n";
  Call(*validator, "Commit");
  return Page(200, Layout(r, "Utilities", body, guid));
}

}  // namespace

// --- Page entry points --------------------------------------------------------------------

PageReply SignInPage(const PageRequest& r) {
  if (r.member) return Redirect("/addresses");
  return SignInForm(r, 200, "");
}

PageReply SignInPost(const PageRequest& r) {
  std::string reason;
  if (!Checked(r, reason)) return SignInForm(r, 400, Notice("refused", "error", "The form was refused: " + reason));
  const std::optional<int32_t> chosen = Whole(FieldValue(r.posted, "member"));
  for (const MemberChoice& m : IndividualMembers(r.connection)) {
    if (chosen && m.individualRef == *chosen) {
      PageReply reply = Redirect("/addresses");
      reply.beginSession = Session{m.individualRef, m.labelName};
      return reply;
    }
  }
  return SignInForm(r, 400, Notice("refused", "error", "Choose one of the members in the list."));
}

PageReply SignOutPost(const PageRequest& r) {
  std::string reason;
  if (!Checked(r, reason, "FormGuid"))
    return Page(400, Layout(r, "Sign out", Notice("refused", "error", "The form was refused: " + reason)));
  PageReply reply = Redirect("/signin");
  reply.endSession = true;
  return reply;
}

PageReply DetailsPage(const PageRequest& r) {
  const std::optional<Person> person = FindPerson(r.connection, r.member->individualRef);
  if (!person) return Page(404, Layout(r, "Personal details", Notice("refused", "error", "No such member.")));
  std::string email, telStd, telNo, telExt, faxStd, faxNo, faxExt;
  int32_t emailType = 0, telType = 0, faxType = 0;
  for (const Email& e : Emails(r.connection, person->individualRef))
    if (e.main == "Y" || email.empty()) std::tie(email, emailType) = std::tie(e.address, e.type);
  for (const Telephone& t : Telephones(r.connection, person->individualRef)) {
    if (t.main != "Y") continue;
    const bool fax = t.typeName.find("ax") != std::string::npos;
    std::tie(fax ? faxStd : telStd, fax ? faxNo : telNo, fax ? faxExt : telExt) =
        std::tie(t.stdCode, t.number, t.extension);
    (fax ? faxType : telType) = t.type;
  }
  // Title, forenames, gender, telephone, fax, date of birth, e-mail and NI number, all locked:
  // personal details are changed by the membership office.
  const int16_t rows = 2 | 4 | 8 | 16 | 32 | 64 | 256 | 512;
  const int16_t locked = 2 | 4 | 8 | 16 | 32 | 64 | 128 | 256 | 512;
  ObjectPtr validator = NewValidator(r);
  ObjectPtr page = NewAddress(r);
  Args a{rows,
         int16_t{0},
         locked,
         true,
         "",
         person->title,
         person->forenames,
         person->surname,
         person->dateOfBirth,
         person->gender,
         email,
         telStd,
         telNo,
         telExt,
         faxStd,
         faxNo,
         faxExt,
         person->niNumber,
         false,
         emailType,
         telType,
         faxType,
         LookupRefs(r.connection, "EMLT", "WWW"),
         LookupRefs(r.connection, "TELT", "FAX"),
         LookupRefs(r.connection, "TELT"),
         false,
         "",
         person->salutation,
         person->honours,
         int16_t{0},
         int16_t{0},
         int16_t{0},
         int16_t{0},
         false,
         validator};
  const std::string fragment = page->Invoke("BuildUser", CallKind::Method, a).ToString();
  const std::string guid = FormGuid(*validator);
  Call(*validator, "Commit");
  const std::string body =
      "<p>Your personal details as we hold them. Write to the membership office to change a locked field.</p>\n"
      "<table class=\"form\" id=\"details\">\n" +
      fragment + "</table>\n";
  return Page(200, Layout(r, "Personal details", body, guid));
}

PageReply AddressesPage(const PageRequest& r) {
  const std::string loc = FieldValue(r.query, "loc");
  const std::optional<int32_t> linkRef = loc.empty() ? std::optional<int32_t>(0) : Whole(loc);
  if (!linkRef || *linkRef < 0)
    return Page(404, Layout(r, "Addresses", Notice("refused", "error", "There is no such address of yours.")));
  return AddressPage(r, 200, "", *linkRef);
}

PageReply AddressesPost(const PageRequest& r) {
  const std::vector<AddressLink> links = AddressLinks(r.connection, r.member->individualRef);
  const std::optional<int32_t> sysRef = Whole(FieldValue(r.posted, "SysRef"));
  const std::optional<int32_t> linkRef = Whole(FieldValue(r.posted, "LocRef"));

  // 1. The post must name the member's own records: themselves and one of their current links.
  if (FieldValue(r.posted, "EntityType") != "INDIVIDUAL" || sysRef != r.member->individualRef || !linkRef ||
      !FindLink(links, *linkRef))
    return AddressPage(r, 403, Notice("refused", "error", "This record is not yours. Nothing was stored."), 0);

  // 2. It must answer the form the member was given, every locked and hidden field unchanged.
  std::string reason;
  if (!Checked(r, reason))
    return AddressPage(r, 400, Notice("refused", "error", "The form was refused: " + reason + ". Nothing was stored."),
                       *linkRef);

  // 3. The amendment, with the posted values and the form's list of mandatory fields.
  const std::optional<int32_t> countryRef = Whole(FieldValue(r.posted, "Cref"));
  const std::optional<int32_t> type = Whole(FieldValue(r.posted, "LocType"));
  if (!countryRef || !type)
    return AddressPage(r, 400, Notice("refused", "error", "The form was refused: a list value is no number."),
                       *linkRef);
  ObjectPtr page = NewAddress(r);
  Args lastError{Variant("")};
  page->Invoke("LastError", CallKind::PropertyPut, lastError);
  const auto posted = [&](const char* name) { return Variant(FieldValue(r.posted, name)); };
  const int32_t stored = Call(*page, "AmmendLocation",
                              {"INDIVIDUAL",
                               *sysRef,
                               *linkRef,
                               posted("DisplayName"),
                               posted("Differentiator"),
                               posted("Add1"),
                               posted("Add2"),
                               posted("Add3"),
                               posted("Town"),
                               posted("County"),
                               posted("Postcode"),
                               posted("Country"),
                               *countryRef,
                               posted("main_loc"),
                               *type,
                               posted("AddValidate"),
                               false,
                               false,
                               0,
                               0,
                               0,
                               0,
                               posted("Comm"),
                               ""})
                             .ToLong();
  // -1: a mandatory field is empty; 0: nothing changed, or the new location was refused.
  // LastError gives the reason of a refusal ("|Town is a mandatory field.|...").
  std::string why = page->Invoke("LastError", CallKind::PropertyGet).ToString();
  if (stored < 0 || !why.empty()) {
    std::replace(why.begin(), why.end(), '|', ' ');
    const size_t start = why.find_first_not_of(' ');
    why = start == std::string::npos ? std::string("the amendment was refused") : why.substr(start);
    return AddressPage(r, 422, Notice("refused", "error", "The address was not stored: " + why), *linkRef, &r.posted);
  }

  // 4. What is stored now: the same link changed in place, or the link ended and a new one
  // made for the new location (which the site's settings choose per address type).
  const std::vector<AddressLink> after = AddressLinks(r.connection, r.member->individualRef);
  const AddressLink* now = FindLink(after, *linkRef);
  std::string body;
  if (stored == 0) {
    body = Notice("outcome", "ok", "Nothing changed: the address is as stored.");
  } else if (now) {
    body = Notice("outcome", "ok", "Address updated in place.");
  } else {
    body = Notice("outcome", "ok", "Address replaced: the old address was ended and a new one stored.");
    for (const AddressLink& l : after)
      if (l.Current() && !FindLink(links, l.linkRef)) now = &l;
  }
  if (now) {
    body += StoredAddress(*now);
    body += "<p><a href=\"/addresses?loc=" + std::to_string(now->linkRef) +
            "\" id=\"edit-again\">Edit this address</a></p>\n";
  }
  body += AddressTables(after);
  ObjectPtr validator = NewValidator(r);  // for the sign-out form
  const std::string guid = FormGuid(*validator);
  Call(*validator, "Commit");
  return Page(200, Layout(r, "Address saved", body, guid));
}

PageReply OrganisationPage(const PageRequest& r) {
  const std::optional<Organisation> org = OrganisationOf(r.connection, r.member->individualRef);
  ObjectPtr validator = NewValidator(r);
  std::string body;
  if (!org) {
    body = Notice("no-organisation", "note", "You are not a contact of an organisation.");
  } else {
    // Name, e-mail, telephone, fax, type and status, all locked: the organisation's own
    // administrator changes them.
    const int16_t rows = 2 | 16 | 32 | 256 | 2048;
    const int16_t locked = 0x7fff;
    ObjectPtr page = NewAddress(r);
    Args a{rows,
           int16_t{0},
           locked,
           true,
           "",
           org->name,
           org->email,
           org->telStd,
           org->telNo,
           org->telExt,
           org->faxStd,
           org->faxNo,
           org->faxExt,
           false,
           org->emailType,
           org->telType,
           org->faxType,
           LookupRefs(r.connection, "EMLT", "WWW"),
           LookupRefs(r.connection, "TELT", "FAX"),
           LookupRefs(r.connection, "TELT"),
           false,
           "",
           0,
           org->typeName,
           "",
           org->type,
           org->statusName,
           "",
           org->status,
           "",
           0,
           0,
           validator};
    body = "<p>You are " + Html(org->jobTitle.empty() ? "a contact" : org->jobTitle) + " of " + Html(org->name) +
           ".</p>\n<table class=\"form\" id=\"organisation\">\n" +
           page->Invoke("BuildCompany", CallKind::Method, a).ToString() + "</table>\n";
  }
  const std::string guid = FormGuid(*validator);
  Call(*validator, "Commit");
  return Page(200, Layout(r, "Organisation", body, guid));
}

PageReply ContactPage(const PageRequest& r) {
  const int32_t me = r.member->individualRef;
  const std::string telTypes = LookupRefs(r.connection, "TELT");
  std::string body = FieldValue(r.query, "saved") == "1" ? Notice("outcome", "ok", "Telephone number saved.") : "";
  body += "<h2>Telephone numbers</h2>\n";
  // Each number is a form of its own, with a validator of its own.
  const std::vector<Telephone> numbers = Telephones(r.connection, me);
  for (const Telephone& t : numbers) {
    ObjectPtr validator = NewValidator(r);
    body += "<h3>" + Html(t.typeName) + "</h3>\n" + TelephoneForm(r, validator, &t, 0, telTypes);
    Call(*validator, "Commit");
  }
  {
    ObjectPtr validator = NewValidator(r);
    const int32_t firstType = Whole(telTypes.substr(0, telTypes.find(','))).value_or(0);
    body += "<h3>A new number</h3>\n" + TelephoneForm(r, validator, nullptr, firstType, telTypes);
    Call(*validator, "Commit");
  }
  // The e-mail addresses are shown locked; the sign-out form carries this validator's GUID.
  ObjectPtr validator = NewValidator(r);
  ObjectPtr page = NewAddress(r);
  body += "<h2>E-mail addresses</h2>\n";
  const std::string emailTypes = LookupRefs(r.connection, "EMLT");
  for (const Email& e : Emails(r.connection, me)) {
    Args a{e.address, e.main == "Y", true, e.type, emailTypes, false, false, "", "", validator};
    body +=
        "<table class=\"form email\">\n" + page->Invoke("BuildEmail", CallKind::Method, a).ToString() + "</table>\n";
  }
  const std::string guid = FormGuid(*validator);
  Call(*validator, "Commit");
  return Page(200, Layout(r, "Telephone and e-mail", body, guid));
}

PageReply TelephonePost(const PageRequest& r) {
  const int32_t me = r.member->individualRef;
  const std::optional<int32_t> ref = Whole(FieldValue(r.posted, "TelephoneRef"));
  const auto refused = [&](int status, const std::string& text) {
    return Page(status, Layout(r, "Telephone and e-mail",
                               Notice("refused", "error", text) +
                                   "<p><a href=\"/contact\">Back to your telephone numbers</a></p>\n"));
  };
  if (!ref || *ref < 0 || (*ref > 0 && !OwnsTelephone(r.connection, me, *ref)))
    return refused(403, "This record is not yours. Nothing was stored.");
  std::string reason;
  if (!Checked(r, reason)) return refused(400, "The form was refused: " + reason + ". Nothing was stored.");
  const std::optional<int32_t> type = Whole(FieldValue(r.posted, "TelType"));
  if (!type) return refused(400, "The form was refused: the type is no number.");
  const std::string main = FieldValue(r.posted, "main") == "Y" ? "Y" : "N";
  const std::string number = FieldValue(r.posted, "Telephone");
  if (number.empty()) return refused(422, "The number was not stored: enter a number.");
  ObjectPtr page = NewAddress(r);
  if (*ref > 0) {
    // -1 leaves the organisation of the number as it is.
    Call(*page, "UpdateTelephoneNumber",
         {*ref, *type, me, -1, FieldValue(r.posted, "TelephoneStd"), number, FieldValue(r.posted, "TelephoneExt"),
          main});
  } else {
    const Variant added = Call(*page, "InsertTelephoneNumber",
                               {*type, me, 0, FieldValue(r.posted, "TelephoneStd"), Variant(number),
                                FieldValue(r.posted, "TelephoneExt"), main});
    if (!Whole(added.ToString()).has_value() || added.ToString() == "0")
      return refused(422, "The number was not stored: " + page->Invoke("LastError", CallKind::PropertyGet).ToString());
  }
  return Redirect("/contact?saved=1");
}

PageReply UtilitiesPage(const PageRequest& r) { return UtilitiesForms(r, ""); }

PageReply UtilitiesPost(const PageRequest& r) {
  std::string reason;
  if (!Checked(r, reason)) {
    PageReply reply = UtilitiesForms(r, Notice("refused", "error", "The form was refused: " + reason));
    reply.status = 400;
    return reply;
  }
  const std::string tool = FieldValue(r.posted, "tool");
  const auto field = [&](const char* name) { return Variant(FieldValue(r.posted, name)); };
  std::string answer;
  try {
    if (tool == "card") {
      answer = "Card check: " + Call(*CreateObject("quillon.cccheck"), "fCheckCC",
                                     {field("ccnumber"), field("cctype"), field("month"), field("year")})
                                    .ToString();
    } else if (tool == "regex") {
      answer = Call(*CreateObject("quillon.RegEx"), "TestRegExp", {field("pattern"), field("text")}).ToString() == "1"
                   ? "The pattern matches the text."
                   : "The pattern does not match the text.";
    } else if (tool == "order") {
      answer = "Order number: " + Call(*CreateObject("quillon.orderNumber"), "GetOrderId").ToString();
    } else if (tool == "md5") {
      answer = "MD5: " + Call(*CreateObject("quillon.cMD5"), "md5", {field("message")}).ToString();
    } else {
      answer = "Choose one of the utilities.";
    }
  } catch (const Error& e) {
    // A utility's refusal (a pattern that is no regular expression, ...) is shown as it came.
    return UtilitiesForms(r, Notice("result", "error", "Error " + std::to_string(e.number()) + ": " + e.description()));
  }
  return UtilitiesForms(r, Notice("result", "ok", answer));
}

PageReply AdminPage(const PageRequest& r, const std::string& notice) {
  const auto d = r.dictionaries;
  ObjectPtr validator = NewValidator(r);
  const std::string body = notice + "<table class=\"list\" id=\"dictionaries\">\n<tr><th>DictShowText</th><td>" +
                           std::to_string(d->showTextCount) + " entries</td></tr>\n<tr><th>DictWebConfig</th><td>" +
                           std::to_string(d->webConfigCount) +
                           " entries</td></tr>\n</table>\n<form method=\"post\" action=\"/admin/reload\">" +
                           FormGuid(*validator) +
                           "<button type=\"submit\" id=\"reload\">Reload the dictionaries</button></form>\n";
  Call(*validator, "Commit");
  return Page(200, Layout(r, "Administration", body));
}

PageReply AdminPost(const PageRequest& r, AppDictionaries& dictionaries) {
  std::string reason;
  if (!Checked(r, reason)) {
    PageReply reply = AdminPage(r, Notice("refused", "error", "The form was refused: " + reason));
    reply.status = 400;
    return reply;
  }
  dictionaries.Reload();
  PageRequest now = r;
  now.dictionaries = dictionaries.Current();
  return AdminPage(now, Notice("outcome", "ok", "The dictionaries were reloaded."));
}

std::string_view StyleSheet() {
  return R"css(body { font: 15px/1.45 system-ui, sans-serif; color: #222; background: #f6f6f4; margin: 0; }
header { background: #24466b; color: #fff; padding: .6em 1.5em; display: flex; flex-wrap: wrap; gap: 1.5em;
  align-items: center; }
header .site { font-weight: bold; margin: 0; }
header nav a { color: #fff; margin-right: 1em; text-decoration: none; }
header nav a:hover { text-decoration: underline; }
header .who { margin-left: auto; }
main { max-width: 60em; margin: 1.5em auto; background: #fff; padding: 1em 2em 2em; border: 1px solid #ddd; }
h1 { font-size: 1.5em; color: #24466b; }
h2 { font-size: 1.15em; margin-top: 1.6em; }
table.form td.Text { padding: .2em .4em; vertical-align: middle; }
table.list { border-collapse: collapse; margin: .5em 0; }
table.list th, table.list td { border-bottom: 1px solid #e2e2e2; padding: .3em .7em; text-align: left; }
table.list tr.ended { color: #888; }
input, select, textarea { font: inherit; padding: .15em .3em; }
input[readonly] { background: #eee; color: #555; }
table.form input[type=text] { max-width: 22em; box-sizing: border-box; }
table.form table input[type=text] { width: 8em; }
button { font: inherit; padding: .3em 1em; background: #24466b; color: #fff; border: 0; border-radius: 3px;
  cursor: pointer; }
header button { background: #fff; color: #24466b; }
section { border-top: 1px solid #e2e2e2; margin-top: 1em; }
label { margin-right: 1em; }
.ok { background: #e6f4e6; border-left: 4px solid #3a8a3a; padding: .5em 1em; }
.error { background: #fbe9e9; border-left: 4px solid #b03030; padding: .5em 1em; }
.note { background: #eef2f7; border-left: 4px solid #24466b; padding: .5em 1em; }
)css";
}

std::string_view PadlockImage() {
  return R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="12" height="14" viewBox="0 0 12 14"><path d="M3 6V4a3 3 0 0 1 6 0v2" fill="none" stroke="#555" stroke-width="1.6"/><rect x="1" y="6" width="10" height="8" rx="1" fill="#777"/></svg>)svg";
}

std::string_view TickImage() {
  return R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="14" height="14" viewBox="0 0 14 14"><rect x=".5" y=".5" width="13" height="13" fill="#fff" stroke="#555"/><path d="M3 7l3 3 5-6" fill="none" stroke="#2a7a2a" stroke-width="2"/></svg>)svg";
}

}  // namespace quillon::members
