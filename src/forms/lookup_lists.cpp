// Lookup drop-down lists: AddressDropDownList and the country list of the address form.
#include "forms/lookup_lists.hpp"

#include <string>
#include <string_view>

#include "contacts/address.hpp"
#include "core/error_trap.hpp"
#include "core/html.hpp"
#include "core/raise.hpp"
#include "core/text.hpp"
#include "core/thread_context.hpp"
#include "data/data_helpers.hpp"
#include "data/statement.hpp"
#include "data/web_text.hpp"
#include "db/database.hpp"
#include "forms/form_rows.hpp"

namespace quillon {
namespace {

constexpr std::string_view kListSource = "quillon.address.AddressDropDownList";

// The reference list as the query takes it: each element trimmed and read as a whole number,
// written in decimal, joined by commas. An empty list or an element that is no whole number
// is refused (error 13), so the text never reaches the SQL.
std::string ReferenceList(const std::string& list) {
  return sql::WholeNumberList(list, [](std::string_view e) {
    Raise(err::kTypeMismatch,
          "AddressDropDownList: AddressTypes must be a comma-separated list of lookup references; \"" + std::string(e) +
              "\" is not a whole number",
          kListSource);
  });
}

// An option's text: the site's web text for the lookup reference in area "Lookup", else the
// description, encoded (a description is data; a web text is the site's own markup).
std::string OptionText(const Variant& ref, const Variant& description) {
  return forms::Label(ref.ToString(), HtmlEncode(description.IsNull() ? "" : description.ToString()), "Lookup");
}

}  // namespace

Variant address::AddressDropDownList(std::string& AddressTypes, int32_t& DefaultID, std::string& SelectID,
                                     bool& ContainsBoolean, std::string& ContainsLookupType,
                                     std::string& connectionString) {
  ErrorTrap trap;
  Variant result;
  std::string query;
  auto report = [&] {
    return "Query:" + query + "<br>Contains:" + ContainsLookupType +
           "<br>Contains Bool:" + std::string(forms::BooleanWord(ContainsBoolean));
  };
  const bool done = trap.Run(
      [&] {
        ThreadContext::UseConnectionString(connectionString);
        std::string filter;
        if (!ContainsLookupType.empty())
          filter = std::string(" AND ") + (ContainsBoolean ? "" : "NOT ") + " lookup_code LIKE '" +
                   SqlQuote(ContainsLookupType) + "%'";
        query = "SELECT lookup_ref, lookup_full_desc FROM lookup WHERE lookup_ref IN (" + ReferenceList(AddressTypes) +
                ") " + filter + " ORDER BY lookup_full_desc";
        auto c = db::Open(ThreadContext::Current().ConnectionString);
        auto r = c->Execute(query);
        if (!r->Eof()) {
          // The select's id and name are the caller's text: encoded for the attribute.
          const std::string id = HtmlEncode(SelectID);
          std::string s = "<select class=\"AnswerText\" id=\"" + id + "\" name=\"" + id + "\">\r\n";
          result = s;
          for (; !r->Eof(); r->MoveNext()) {
            const Variant ref = r->Field(0);
            s += "\t<option value=\"" + ref.ToString() + "\"";
            if (!ref.IsNull() && ref.ToLong() == DefaultID) s += " selected";
            s += ">" + OptionText(ref, r->Field(1)) + "</option>\r\n";
            result = s;
          }
          s += "</select>";
          result = s;
        }
        r->Close();
        c->Close();
      },
      [&](const Error& e) { LastError = ErrorTrap::NumberDescription(e) + "\r\n" + report(); });
  if (done && trap.traceSuccess()) LastError = report();
  return result;
}

namespace {
const AddressMemberGroup kLookupListMembers([](ClassBuilder<address>& b) {
  b.Method("AddressDropDownList", &address::AddressDropDownList, "AddressTypes", Opt("DefaultID"),
           Opt("SelectID", "LocType"), Opt("ContainsBoolean"), Opt("ContainsLookupType"), Opt("connectionString"))
      .Doc("A select element of the given lookup references, or Empty when none matches.");
});
}  // namespace

namespace forms {

std::string CountryList(std::string& countryRef, bool mandatory) {
  if (countryRef.empty()) {
    const Variant uk = GetSingleValue(
        "SELECT l.lookup_ref AS lr FROM lookup l, lookup_type lt WHERE l.lookup_type_ref = lt.lookup_type_ref AND "
        "lt.lookup_type_code = 'CTRY' AND l.lookup_code = 'UK'");
    // No UK country: 0, the reference of none, rather than the word False.
    countryRef = uk.type() == VarType::Boolean ? "0" : uk.ToString();
  }
  auto c = db::Open(ThreadContext::Current().ConnectionString);
  auto r = c->Execute(
      "SELECT isNull(l.lookup_full_desc, '') AS lfd, l.lookup_ref AS lr FROM lookup l, lookup_type lt WHERE "
      "l.lookup_type_ref = lt.lookup_type_ref AND lt.lookup_type_code = 'CTRY' AND (l.valid_to is null OR l.valid_to "
      "> getdate()) ORDER BY l.lookup_full_desc");
  std::string s;
  if (!r->Eof()) {
    s = "     <select name=\"Cref\" id=\"Cref\" class=\"AnswerText\">";
    if (!mandatory) s += "<option value=\"-1\">" + Label("NoCountryList", "[Not Specified]") + "</option>";
    for (; !r->Eof(); r->MoveNext()) {
      const Variant lr = r->Field(1);
      s += "<option value=\"" + lr.ToString() + "\"";
      if (countryRef == lr.ToString()) s += " selected";
      s += ">" + OptionText(lr, r->Field(0)) + "</option>\r\n";
    }
    s += "     </select>";
  }
  r->Close();
  c->Close();
  return s;
}

}  // namespace forms
}  // namespace quillon
