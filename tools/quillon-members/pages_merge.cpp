// The mail-merge and join pages. A page writer's view of quillon.MailMerge and quillon.dedupe,
// all by dispatch:
//  - /mailmerge loads the merge fields of a permission group (GetMergeFields) and offers them
//    as a list (ReturnMergeOptionsList) to insert into the body; the post lists the members'
//    e-mail rows as recipients (GetEmailAddresses) and merges the body for each
//    (BuildEmailText), showing the merged text and whether a value was missing. The merged
//    text is shown, HTML-encoded; sending it is the site's business.
//  - /join runs dedupe searches over the details entered for a new member (surname and
//    postcode, e-mail address, surname and forenames) and shows each search's answer; the
//    member is created through quillon.address only when nothing matched or the page's user
//    confirms that the matches are other people.
// The site's own reads (site_data.hpp) give the members' e-mail rows and names.
#include "pages_merge.hpp"

#include <string_view>
#include <utility>
#include <vector>

#include "pages.hpp"
#include "site_data.hpp"

namespace quillon::members {
namespace {

using Args = std::vector<Variant>;
using ObjectPtr = std::shared_ptr<Object>;

constexpr int32_t kTextSet = 1;
constexpr const char* kSampleBody =
    "Dear [Salutation],\r\n\r\nThank you for renewing your membership (number [MemberNo]) of the Society.\r\n\r\n"
    "Yours sincerely,\r\nThe Membership Secretary";

// A MailMerge object with the request's settings (the thread's connection string, text set and
// caller address).
ObjectPtr NewMailMerge(const PageRequest& r) {
  ObjectPtr m = CreateObject("quillon.MailMerge");
  Call(m, "Connection", {r.connection});
  Call(m, "TextID", {kTextSet});
  Call(m, "RemoteHostIP", {r.callerAddress});
  return m;
}

// The permission group of the merge fields: 1 (individual members) unless 2 (organisations).
int32_t GroupOf(const Fields& fields) { return FieldValue(fields, "group") == "2" ? 2 : 1; }

// The merge form: the group's merge fields to insert, the body and the member references.
std::string MergeForm(const PageRequest& r, int32_t group, const std::string& body, const std::string& members,
                      Object& validator) {
  ObjectPtr m = NewMailMerge(r);
  Call(m, "GetMergeFields", {group});
  std::string html =
      "<form id=\"merge-form\" method=\"post\" action=\"/mailmerge\">\n"
      "<p><label for=\"group\">Merge fields for</label> <select name=\"group\" id=\"group\" "
      "onchange=\"location.href='/mailmerge?group=' + this.value\">"
      "<option value=\"1\"" +
      std::string(group == 1 ? " selected" : "") + ">individual members</option><option value=\"2\"" +
      (group == 2 ? " selected" : "") +
      ">organisations</option></select></p>\n"
      "<p><label for=\"merge-field\">Merge field</label> <select id=\"merge-field\">" +
      Call(m, "ReturnMergeOptionsList").ToString() +
      "</select> <button type=\"button\" id=\"insert-field\">Insert into the text</button></p>\n"
      "<p><label for=\"body\">E-mail text</label><br><textarea name=\"body\" id=\"body\" rows=\"9\" cols=\"80\">" +
      Html(body) +
      "</textarea></p>\n"
      "<p><label for=\"members\">Member references</label> <input name=\"members\" id=\"members\" size=\"40\" "
      "value=\"" +
      Html(members) + "\"> (separated by commas)</p>\n" + FormGuid(validator) +
      "\n<button type=\"submit\" id=\"merge\">Merge</button>\n</form>\n"
      "<script>\n"
      "document.getElementById('insert-field').addEventListener('click', () => {\n"
      "  const body = document.getElementById('body');\n"
      "  const field = document.getElementById('merge-field').value;\n"
      "  const at = body.selectionStart ?? body.value.length;\n"
      "  body.value = body.value.slice(0, at) + field + body.value.slice(body.selectionEnd ?? at);\n"
      "  body.focus();\n"
      "});\n"
      "</script>\n";
  return html;
}

PageReply MergeReply(const PageRequest& r, int status, int32_t group, const std::string& body,
                     const std::string& members, const std::string& results) {
  ObjectPtr validator = NewValidator(r);
  std::string page = MergeForm(r, group, body, members, *validator) + results;
  Call(validator, "Commit");
  return Page(status, Layout(r, "Mail merge", page, FormGuid(*validator)));
}

// The member references of the form, each a whole number above 0; nullopt for anything else.
std::optional<std::vector<int32_t>> MemberRefs(const std::string& list) {
  std::vector<int32_t> refs;
  size_t at = 0;
  while (at <= list.size()) {
    const size_t end = std::min(list.find(',', at), list.size());
    std::string item = list.substr(at, end - at);
    item.erase(0, item.find_first_not_of(' '));
    item.erase(item.find_last_not_of(' ') + 1);
    const std::optional<int32_t> n = Whole(item);
    if (!n || *n < 1) return std::nullopt;
    refs.push_back(*n);
    at = end + 1;
  }
  return refs;
}

// --- Join ----------------------------------------------------------------------------------

struct Applicant {
  std::string title, forenames, surname, address1, town, postcode, email;
};

Applicant ApplicantOf(const Fields& f) {
  return {FieldValue(f, "title"), FieldValue(f, "forenames"), FieldValue(f, "surname"), FieldValue(f, "address1"),
          FieldValue(f, "town"),  FieldValue(f, "postcode"),  FieldValue(f, "email")};
}

std::string JoinForm(const Applicant& a, Object& validator, bool offerConfirm) {
  const auto input = [](const char* name, const char* label, const std::string& value) {
    return std::string("<p><label for=\"") + name + "\">" + label + "</label> <input name=\"" + name + "\" id=\"" +
           name + "\" value=\"" + Html(value) + "\"></p>\n";
  };
  std::string html = "<form id=\"join-form\" method=\"post\" action=\"/join\">\n" + input("title", "Title", a.title) +
                     input("forenames", "Forenames", a.forenames) + input("surname", "Surname", a.surname) +
                     input("address1", "Address", a.address1) + input("town", "Town", a.town) +
                     input("postcode", "Postcode", a.postcode) + input("email", "E-mail address", a.email);
  if (offerConfirm)
    html +=
        "<p><input type=\"checkbox\" name=\"confirm\" id=\"confirm\" value=\"Y\"> <label for=\"confirm\">None of "
        "the members found is this person: create a new member</label></p>\n";
  return html + FormGuid(validator) + "\n<button type=\"submit\" id=\"join\">Check and join</button>\n</form>\n";
}

PageReply JoinReply(const PageRequest& r, int status, const Applicant& a, const std::string& before,
                    bool offerConfirm) {
  ObjectPtr validator = NewValidator(r);
  std::string body = before + JoinForm(a, *validator, offerConfirm);
  Call(validator, "Commit");
  return Page(status, Layout(r, "Join", body, FormGuid(*validator)));
}

// One duplicate search: what was compared and dedupe's answer ("0", a member reference, "-1").
struct Search {
  std::string what;
  std::vector<std::pair<std::string, std::string>> columns;
  std::string found;
};

}  // namespace

PageReply MailMergePage(const PageRequest& r) { return MergeReply(r, 200, GroupOf(r.query), kSampleBody, "", ""); }

PageReply MailMergePost(const PageRequest& r) {
  const int32_t group = GroupOf(r.posted);
  const std::string body = FieldValue(r.posted, "body"), members = FieldValue(r.posted, "members");
  std::string reason;
  if (!Checked(r, reason)) return MergeReply(r, 400, group, body, members, Notice("refused", "error", reason));
  const std::optional<std::vector<int32_t>> refs = MemberRefs(members);
  if (!refs)
    return MergeReply(r, 400, group, body, members,
                      Notice("refused", "error", "Member references are whole numbers separated by commas."));

  // Each member's e-mail row; members without one are named and left out.
  std::string notes, emailRefs;
  std::vector<std::pair<int32_t, int32_t>> recipients;  // member, e-mail row
  for (int32_t member : *refs) {
    const int32_t email = MemberEmailRef(r.connection, member);
    if (email == 0) {
      notes += Notice("no-email-" + std::to_string(member), "note",
                      "Member " + std::to_string(member) + " has no e-mail address and is left out.");
      continue;
    }
    recipients.emplace_back(member, email);
    emailRefs += (emailRefs.empty() ? "" : ",") + std::to_string(email);
  }

  ObjectPtr m = NewMailMerge(r);
  std::string results = notes + "<h2>Recipients</h2>\n";
  const std::string options = Call(m, "GetEmailAddresses", {emailRefs}).ToString();
  const std::string lastError = Get(m, "LastError").ToString();
  if (options.empty())
    results += Notice("recipients-none", "note", lastError.empty() ? "No recipients." : lastError);
  else
    results +=
        "<select id=\"recipients\" size=\"" + std::to_string(recipients.size()) + "\">" + options + "</select>\n";
  results += "<h2>Merged texts</h2>\n";
  for (const auto& [member, email] : recipients) {
    Args args{Variant(body), Variant(email), Variant(group)};
    const std::string merged = m->Invoke("BuildEmailText", CallKind::Method, args).ToString();
    const std::string id = std::to_string(member);
    results += "<section class=\"merged\" id=\"merged-" + id + "\">\n<h3>Member " + id + ": " +
               Html(Call(m, "GetEmailAddress", {email}).ToString()) + "</h3>\n";
    if (merged.empty())
      results += Notice("skipped-" + id, "note", "Skipped: a merge value is missing for this member.");
    results += "<pre class=\"merged-text\">" + Html(args[0].ToString()) + "</pre>\n</section>\n";
  }
  return MergeReply(r, 200, group, body, members, results);
}

PageReply JoinPage(const PageRequest& r) {
  return JoinReply(r, 200, {}, "<p>The details are checked against the members already recorded first.</p>\n", false);
}

PageReply JoinPost(const PageRequest& r) {
  const Applicant a = ApplicantOf(r.posted);
  std::string reason;
  if (!Checked(r, reason)) return JoinReply(r, 400, a, Notice("refused", "error", reason), false);
  // The address's display name is made from its first line and town, so both are needed too.
  if (a.surname.empty() || a.postcode.empty() || a.address1.empty() || a.town.empty())
    return JoinReply(r, 400, a, Notice("refused", "error", "Surname, address, town and postcode are needed."), false);

  std::vector<Search> searches = {
      {"surname and postcode", {{"individual.surname", a.surname}, {"location.postcode", a.postcode}}, ""}};
  if (!a.email.empty()) searches.push_back({"e-mail address", {{"email.email_address", a.email}}, ""});
  if (!a.forenames.empty())
    searches.push_back(
        {"surname and forenames", {{"individual.surname", a.surname}, {"individual.forenames", a.forenames}}, ""});
  bool likely = false;
  std::string table = "<table id=\"duplicates\">\n<tr><th>Compared</th><th>Found</th></tr>\n";
  for (Search& s : searches) {
    ObjectPtr d = CreateObject("quillon.dedupe");
    Put(d, "DNSConnectionString", r.connection);
    for (const auto& [column, value] : s.columns) Call(d, "addColumns", {column, value});
    s.found = Call(d, "search").ToString();
    std::string shown = "no member";
    if (s.found == "-1") {
      shown = "more than one member";
      likely = true;
    } else if (s.found != "0") {
      const std::optional<int32_t> member = Whole(s.found);
      shown = "member " + s.found + (member ? ": " + MemberName(r.connection, *member) : std::string());
      likely = true;
    }
    table += "<tr><td>" + Html(s.what) + "</td><td class=\"found\">" + Html(shown) + "</td></tr>\n";
  }
  table += "</table>\n";

  if (likely && FieldValue(r.posted, "confirm") != "Y")
    return JoinReply(r, 200, a,
                     Notice("likely-duplicates", "note", "Likely duplicates were found; nothing was created.") + table,
                     true);

  // The new member: the individual with its member row, and its home address as the main one.
  ObjectPtr page = CreateObject("quillon.address");
  Call(page, "Connection", {r.connection});
  Call(page, "TextID", {kTextSet});
  const int32_t individual =
      Call(page, "AddIndividual",
           {a.title, a.forenames, a.surname, "", "", "", int32_t{0}, "", "", "", "", int32_t{0}, "", "", ""})
          .ToLong();
  if (individual < 1)
    return JoinReply(r, 500, a, Notice("refused", "error", "The member was not created.") + table, false);
  // The demo's first location type is Home and its first country the United Kingdom.
  const std::string home = LookupRefs(r.connection, "LOCT"), uk = LookupRefs(r.connection, "CTRY");
  const int32_t homeType = Whole(home.substr(0, home.find(','))).value_or(0);
  const int32_t ukRef = Whole(uk.substr(0, uk.find(','))).value_or(0);
  Call(page, "InsertIndividualAddress",
       {individual, "", "", a.address1, "", "", a.town, "", a.postcode, "United Kingdom", ukRef, homeType, int32_t{0},
        int16_t{0}, "Y", uint8_t{1}, true, "", ""});
  const int32_t member = MemberOfIndividual(r.connection, individual);
  return JoinReply(r, 200, {},
                   Notice("created", "ok",
                          "Member " + std::to_string(member) + " created for " + a.forenames + " " + a.surname + ".") +
                       table,
                   false);
}

}  // namespace quillon::members
