// MailMerge: merge-field lists, recipient lists, e-mail rows and the merge of one e-mail text.
#include "merge/mailmerge.hpp"

#include <string_view>

#include "core/error_trap.hpp"
#include "core/html.hpp"
#include "core/raise.hpp"
#include "core/text.hpp"
#include "core/thread_context.hpp"
#include "data/data_helpers.hpp"
#include "data/statement.hpp"
#include "data/web_text.hpp"
#include "db/database.hpp"

namespace quillon {
namespace {

constexpr std::string_view kSource = "quillon.MailMerge";
// Replaced as plain text before a merge query is sent: for member 5, "member_ref = [/MEM]" becomes
// "member_ref = 5".
constexpr std::string_view kMemberPlaceholder = "[/MEM]";

// The merge fields of a permission group with column 1 chosen by the caller, by description.
std::string GroupQuery(std::string_view column, int32_t group) {
  // The column name is pasted into the statement, so it must be a fixed name from this code; the
  // callers pass merge_description and merge_sql. Column 0 of the result is the field. The sort by
  // description also sets the order in which rows enter the lists, and with it the order of
  // merging.
  return "SELECT m.merge_field , m." + std::string(column) +
         " FROM web_mailmerge m JOIN web_mailmerge_permission p ON p.web_mailmerge_ref = m.web_mailmerge_ref AND "
         "web_mailmerge_group_ref = " +
         std::to_string(group) + " ORDER BY m.merge_description";
}

// A text column that must hold a value: null fails as the conversion of null to text does.
std::string Text(const db::Result& r, int column) { return r.Field(column).ToString(); }

// "<company> <forenames> <surname> (<address>)", each name part left out when null.
std::string RecipientText(const db::Result& r) {
  std::string s;
  for (int column = 0; column < 3; ++column) {
    const Variant part = r.Field(column);
    if (!part.IsNull()) s += part.ToString() + " ";
  }
  return s + "(" + Text(r, 3) + ")";
}

}  // namespace

// The description is the first argument but the field is the key, so the two change places here.
void MailMerge::addMergeField(Variant& Description, Variant& MergeField) {
  mergeFields_.Add(MergeField.ToString(), Description);
}

void MailMerge::addSqlField(Variant& sql, Variant& MergeField) { mergeSql_.Add(MergeField.ToString(), sql); }

std::string MailMerge::ReturnMergeOptionsList() {
  std::string s;
  // The field is both the option's value and the key of the web text lookup, with the description
  // as the fallback label. Both go into the markup unescaped.
  for (const auto& [field, description] : mergeFields_.Entries())
    s += "<option value=\"" + field + "\">" + GetWebText("MailMerge", field, description.ToString()).ToString() +
         "</option>";
  return s;
}

void MailMerge::ClearMergeList() { mergeFields_.RemoveAll(); }

void MailMerge::ClearSqlList() { mergeSql_.RemoveAll(); }

// Rows are added to what is already listed. A field that is listed already raises error 457, so
// loading overlapping groups needs clear; fields added before the failing row stay in the list.
void MailMerge::GetMergeFields(int32_t& group, bool& clear, std::string& connectionString) {
  ErrorTrap trap;
  // Declared outside the trapped code so that the failure handler can still read it; it is empty
  // if the failure came before the query was built.
  std::string sql;
  trap.Run(
      [&] {
        // Clearing also turns clearMergeObj back on, so a call with clear set reads the database
        // even if a caller had switched the flag off.
        if (clear) {
          mergeFields_.RemoveAll();
          clearMergeObj = true;
        }
        if (!clearMergeObj) return;
        sql = GroupQuery("merge_description", group);
        // Must come before Open, which takes the string from the thread's record and not from the
        // argument.
        ThreadContext::UseConnectionString(connectionString);
        auto c = db::Open(ThreadContext::Current().ConnectionString);
        auto r = c->Execute(sql);
        for (; !r->Eof(); r->MoveNext()) mergeFields_.Add(Text(*r, 0), Variant(Text(*r, 1)));
        r->Close();
        c->Close();
      },
      [&](const Error& e) {
        LastError = ErrorTrap::NumberDescription(e);
        LastSql = sql;
      });
}

std::string MailMerge::GetEmailAddresses(std::string& emailRefs, std::string& connectionString) {
  // Happens before the references are checked, so the merge fields are gone even when the call is
  // refused.
  mergeFields_.RemoveAll();
  // Fewer than two characters end the call here, which covers an empty list and also a single
  // digit such as "7". LastError is set directly, whether or not SysDebug is on.
  if (text::Length(emailRefs) < 2) {
    LastError = "No email refs entered";
    return {};
  }
  ErrorTrap trap;
  std::string sql, options;
  trap.Run(
      [&] {
        // Checks the items and returns the list for the IN clause. The callback raises on the
        // first bad item, which leaves before a connection is opened, so nothing is sent to the
        // database.
        const std::string refs = sql::WholeNumberList(emailRefs, [](std::string_view e) {
          Raise(err::kInvalidCall,
                "GetEmailAddresses: emailRefs must be a comma-separated list of e-mail references; \"" +
                    std::string(e) + "\" is not a whole number",
                kSource);
        });
        // The recipient's text is made here rather than in the SQL, so that the query is the
        // same on every engine.
        sql =
            "SELECT o.company_name, i.forenames, i.surname, e.email_address FROM email e LEFT OUTER JOIN individual i "
            "ON i.individual_ref = e.individual_ref LEFT OUTER JOIN organisation o ON o.organisation_ref = "
            "e.organisation_ref WHERE e.email_ref IN (" +
            refs + ") ORDER BY COALESCE(i.surname, o.company_name)";
        ThreadContext::UseConnectionString(connectionString);
        auto c = db::Open(ThreadContext::Current().ConnectionString);
        auto r = c->Execute(sql);
        // The options gather in a variable outside the trapped code, so those made before a
        // failing row are still returned. The whole text is encoded at once: "Widgets & Sons"
        // becomes "Widgets &amp; Sons".
        for (; !r->Eof(); r->MoveNext()) options += "<option>" + HtmlEncode(RecipientText(*r)) + "</option>";
        r->Close();
        c->Close();
      },
      [&](const Error& e) {
        LastError = ErrorTrap::NumberDescription(e);
        LastSql = sql;
      });
  return options;
}

bool MailMerge::CheckEmailAddress(std::string& emailAddress) { return IsEmailAddress(emailAddress); }

int32_t MailMerge::GetIndividualRef(int32_t& emailRef) {
  // COALESCE turns a null reference into 0. There is no trap here, so a database error reaches the
  // caller whatever SysDebug says.
  return GetSingleValue("SELECT COALESCE(individual_ref,0) FROM email WHERE email_ref= " + std::to_string(emailRef))
      .ToLong();
}

std::string MailMerge::GetEmailAddress(int32_t& emailRef) {
  ErrorTrap trap;
  std::string v;
  const bool done = trap.Run(
      [&] {
        // COALESCE keeps a null address from failing in ToString; it becomes empty text, which the
        // address check below turns away.
        v = GetSingleValue("SELECT COALESCE(email_address,'') FROM email WHERE email_ref= " + std::to_string(emailRef))
                .ToString();
      },
      [&](const Error& e) { LastError = ErrorTrap::NumberDescription(e); });
  // A missing row comes back as false, whose text "False" is no address, so the same check covers
  // a missing row, an empty address and a malformed one.
  if (!done || !CheckEmailAddress(v)) return {};
  return v;
}

// The individual wins when the e-mail row names both owners.
int32_t MailMerge::GetMemberRef(int32_t individualRef, int32_t organisationRef) {
  const std::string sql =
      individualRef > 0 ? "SELECT member_ref FROM member WHERE individual_ref = " + std::to_string(individualRef)
                        : "SELECT member_ref FROM member WHERE organisation_ref = " + std::to_string(organisationRef);
  const int32_t ref = GetSingleValue(sql).ToLong();  // no row: false, which is 0
  // Set only after the query has succeeded, so a normal merge leaves this query in LastSql, while
  // a failing one leaves the earlier text there.
  LastSql = sql;
  return ref;
}

// Has a trap of its own inside BuildEmailText's. A failure recorded here does not end the merge,
// which goes on with the queries already listed.
void MailMerge::LoadMergeSqlList(int32_t group) {
  if (!clearSqlMergeObj) return;
  ErrorTrap trap;
  const std::string sql = GroupQuery("merge_sql", group);
  trap.Run(
      [&] {
        // Takes no connection string, so the caller must have stored one in the thread's record
        // first.
        auto c = db::Open(ThreadContext::Current().ConnectionString);
        auto r = c->Execute(sql);
        for (; !r->Eof(); r->MoveNext()) {
          std::string field = Text(*r, 0);
          // Unlike GetMergeFields, a field already listed is skipped, so a query added through
          // addSqlField takes precedence over the group's and repeated merges do not raise error
          // 457. The skipped row's query is not even read.
          if (!mergeSql_.Exists(field)) mergeSql_.Add(field, Variant(Text(*r, 1)));
        }
        r->Close();
        c->Close();
      },
      [&](const Error& e) {
        LastError = ErrorTrap::NumberDescription(e);
        LastSql = sql;
      });
}

// Finds the member behind the e-mail row, loads the group's queries, then replaces the fields one
// after another directly in emailBody. The caller's text therefore changes even when the returned
// result is empty.
std::string MailMerge::BuildEmailText(std::string& emailBody, int32_t& emailRef, int32_t& group,
                                      bool& ReturnIfMergeValuesFalse, std::string& connectionString) {
  ErrorTrap trap;
  std::string result;
  // Every query reads; the pool confirms the database file once for the whole merge.
  db::CallSequence sequence;
  trap.Run(
      [&] {
        bool ok = true;
        ThreadContext::UseConnectionString(connectionString);
        // Stays 0 when there is no such e-mail row. The merge still runs, with 0 in place of the
        // member reference.
        int32_t memberRef = 0;
        {
          auto c = db::Open(ThreadContext::Current().ConnectionString);
          auto r = c->Execute(
              "SELECT COALESCE(individual_ref,0), COALESCE(organisation_ref,0) FROM email WHERE email_ref= " +
              std::to_string(emailRef));
          if (!r->Eof()) {
            const int32_t individualRef = r->Field(0).ToLong(), organisationRef = r->Field(1).ToLong();
            // Both references are copied out first, then the connection is closed before
            // GetMemberRef runs its own query.
            r->Close();
            c->Close();
            memberRef = GetMemberRef(individualRef, organisationRef);
          }
        }
        LoadMergeSqlList(group);
        const std::string member = std::to_string(memberRef);
        // Runs in list order, so a value may contain a field that comes later in the list and have
        // it merged in turn; a field earlier in the list stays as text.
        for (const auto& [field, query] : mergeSql_.Entries()) {
          // An empty field occurs nowhere; the body's letter case must match exactly.
          size_t at = field.empty() ? std::string::npos : emailBody.find(field);
          // The query is not run for a field the body lacks, so a broken query does no harm until
          // its field is used.
          if (at == std::string::npos) continue;
          std::string value = GetSingleValue(text::Replace(query.ToString(), kMemberPlaceholder, member)).ToString();
          // The text decides: a query without a row gives false, and so do a bit 0 and the
          // selected text 'False'. Each counts as a missing value.
          if (value == "False") {
            // Only notes the gap. The loop goes on, so emailBody is still merged to the end.
            if (ReturnIfMergeValuesFalse) ok = false;
            value.clear();
          }
          // Every occurrence, left to right; a value is not searched again for the field.
          for (; at != std::string::npos; at = emailBody.find(field, at + value.size()))
            emailBody.replace(at, field.size(), value);
        }
        if (ok) result = emailBody;
      },
      [&](const Error& e) {
        LastError = ErrorTrap::NumberDescription(e);
        // emailBody keeps the replacements made before the failure; only the returned text is
        // empty.
        result.clear();
      });
  return result;
}

const ClassInfo& MailMerge::Class() const {
  // Built on the first call and then shared by all objects of the class. Each Doc belongs to the
  // entry just before it, so the pairs must move together.
  static const ClassInfo info =
      ClassBuilder<MailMerge>("MailMerge")
          .Field("LastSql", &MailMerge::LastSql)
          .Doc("The SQL a failing operation was running, or the member query of the last merge.")
          .Field("LastError", &MailMerge::LastError)
          .Doc("The reason of the last failure recorded while SysDebug is on, or why no recipients were listed.")
          .Field("clearSqlMergeObj", &MailMerge::clearSqlMergeObj)
          .Doc("True (initially): BuildEmailText reads the group's merge queries, adding those not listed yet.")
          .Field("clearMergeObj", &MailMerge::clearMergeObj)
          .Doc("True (initially): GetMergeFields reads the group's merge fields from the database.")
          .With(AddContextSetters<MailMerge>)
          .Method("addMergeField", &MailMerge::addMergeField, "Description", "MergeField")
          .Doc("Adds a merge field and its description; error 457 when the field is listed.")
          .Method("addSqlField", &MailMerge::addSqlField, "sql", "MergeField")
          .Doc("Adds a merge field and the query of its value; error 457 when the field is listed.")
          .Method("ReturnMergeOptionsList", &MailMerge::ReturnMergeOptionsList)
          .Doc("The merge fields as option elements, labelled by web text (area MailMerge) or description.")
          .Method("ClearMergeList", &MailMerge::ClearMergeList)
          .Doc("Empties the merge-field list.")
          .Method("ClearSqlList", &MailMerge::ClearSqlList)
          .Doc("Empties the merge-query list.")
          .Method("GetMergeFields", &MailMerge::GetMergeFields, "group", Opt("clear"), Opt("connectionString"))
          .Doc("Loads the merge fields permitted for a group, ordered by description.")
          .Method("GetEmailAddresses", &MailMerge::GetEmailAddresses, "emailRefs", Opt("connectionString"))
          .Doc("Option elements naming the recipients of a comma-separated list of e-mail references.")
          .Method("CheckEmailAddress", &MailMerge::CheckEmailAddress, "emailAddress")
          .Doc("True when the text has the shape of an e-mail address.")
          .Method("GetIndividualRef", &MailMerge::GetIndividualRef, "emailRef")
          .Doc("The individual of an e-mail row; 0 for none.")
          .Method("GetEmailAddress", &MailMerge::GetEmailAddress, "emailRef")
          .Doc("The address of an e-mail row; empty when there is none or it is not a valid address.")
          .Method("BuildEmailText", &MailMerge::BuildEmailText, "emailBody", "emailRef", "group",
                  Opt("ReturnIfMergeValuesFalse", true), Opt("connectionString"))
          .Doc("Merges the recipient's values into the body (written back); empty when a value was missing.")
          .Build();
  return info;
}

// The name under which CreateObject finds the class.
QUILLON_REGISTER_CLASS("quillon.MailMerge", MailMerge);

}  // namespace quillon
