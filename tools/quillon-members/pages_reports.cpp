// The reports page. A page writer's view of the report classes: each report is loaded with
// quillon.Report's LoadReport and walked with NewEnum (page instances, then each instance's
// parameter set), all by dispatch; the site's own read gives only the list of report
// references, which the classes do not have. A form per page instance posts changed values;
// the post checks each against its parameter's data type with the library's conversions and
// saves through the set's SaveReportParameters, or stores nothing. A link per page instance is
// its ReportRenderURL; RenderReportPage checks such an address the way a render page does.
//
// Who may change what: the reports are the site's shared demo data, so any signed-in member
// may change any page instance's values; the values are saved with the member's user context
// ("member N"), which the stored rows keep.
#include "pages_reports.hpp"

#include <quillon/reports.hpp>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <tuple>

#include "pages.hpp"
#include "site_data.hpp"

namespace quillon::members {
namespace {

using Args = std::vector<Variant>;
using ObjectPtr = std::shared_ptr<Object>;

// The value the render address gives a parameter without a value.
constexpr std::string_view kNull = "[/NULL]";

// The key of the render addresses' digests: random for each run of the host, so an address
// is good until the host restarts.
const std::string& HashKey() {
  static const std::string key = RandomId();
  return key;
}

// Without the blanks at either end, as the parameter's value getter reads it.
std::string Trimmed(std::string s) {
  s.erase(0, s.find_first_not_of(' '));
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

std::string UserContext(const PageRequest& r) { return "member " + std::to_string(r.member->individualRef); }

// The items of a report or a parameter set, walked with its enumerator as For Each does.
std::vector<ObjectPtr> Items(const ObjectPtr& collection) {
  const ObjectPtr items = Call(collection, "NewEnum").ToObject();
  std::vector<ObjectPtr> out;
  while (Call(items, "MoveNext").ToBool()) out.push_back(Call(items, "Current").ToObject());
  return out;
}

ObjectPtr LoadedReport(const PageRequest& r, int16_t ref) {
  ObjectPtr report = CreateObject("quillon.Report");
  Call(report, "LoadReport", {ref, UserContext(r), r.connection});
  return report;
}

std::string TypeName(int32_t type) {
  switch (type) {
    case rpdtNumber:
      return "number";
    case rpdtDateTime:
      return "date and time";
    case rpdtText:
      return "text";
    case rpdtBoolean:
      return "yes or no";
    case rpdtCurrency:
      return "currency";
    case rpdtDate:
      return "date";
    case rpdtSQL:
      return "SQL";
    default:
      return "unknown (" + std::to_string(type) + ")";
  }
}

// Why a parameter of `type` cannot take `value`, as the library's conversion says it; nullopt
// when it can. A date must read as a date in the server's regional settings (a bare number,
// which the conversion would take as a day count, is refused as well), a number or currency as
// a number, a yes-or-no as a boolean. kNull (no value) suits every type.
std::optional<Error> Refusal(int32_t type, const std::string& value) {
  if (value == kNull) return std::nullopt;
  const Variant v(value);
  try {
    if (type == rpdtDate || type == rpdtDateTime) {
      if (v.IsNumeric()) throw Error(err::kTypeMismatch);
      v.ToDate();
    } else if (type == rpdtNumber || type == rpdtCurrency) {
      v.ToDouble();
    } else if (type == rpdtBoolean) {
      v.ToBool();
    }
  } catch (const Error& e) {
    return e;
  }
  return std::nullopt;
}

// One page instance: its parameters as a table of inputs in a form of its own (the report and
// page references hidden and registered with the form's validator), then the render link.
std::string PageInstanceSection(const PageRequest& r, const ObjectPtr& report, int16_t reportRef,
                                const ObjectPtr& page) {
  const std::string ref = std::to_string(Call(page, "ReportPageInstanceRef").ToInteger());
  const ObjectPtr validator = NewValidator(r);
  std::string html = "<section class=\"page-instance\" id=\"page-" + ref + "\">\n<h3>" +
                     Html(Get(page, "PageName").ToString()) + " <span>(page " +
                     Html(Get(page, "PageReportRef").ToString()) + ")</span></h3>\n" +
                     "<form method=\"post\" action=\"/reports\" id=\"form-" + ref +
                     "\">\n<table class=\"list parameters\" id=\"parameters-" + ref +
                     "\">\n<tr><th>Parameter</th><th>Passed as</th><th>Type</th><th>Value</th></tr>\n";
  for (const ObjectPtr& parameter : Items(Call(page, "ParameterSet").ToObject())) {
    const std::string key = Get(parameter, "ParameterDefinitionRef").ToString();
    const std::string id = "value-" + ref + "-" + key;
    Args input{"text", "value" + key, id, "", Get(parameter, "ParameterValue"), false};
    html += "<tr><td><label for=\"" + id + "\">" + Html(Get(parameter, "ParameterName").ToString()) +
            "</label></td><td>" + Html(Get(parameter, "ParameterDefPassName").ToString()) + "</td><td>" +
            Html(TypeName(Get(parameter, "ParameterDataType").ToLong())) + "</td><td>" +
            validator->Invoke("Control", CallKind::Method, input).ToString() + "</td></tr>\n";
  }
  html += "</table>\n" + Call(validator, "Hidden", {"Report", "report-" + ref, std::to_string(reportRef)}).ToString() +
          Call(validator, "Hidden", {"Page", "page-ref-" + ref, ref}).ToString() + FormGuid(*validator) +
          "\n<button type=\"submit\" id=\"save-" + ref + "\">Save</button>\n</form>\n";
  Call(validator, "Commit");
  Args url{HashKey(), Call(page, "ReportPageInstanceRef")};
  html += "<p><a class=\"render\" id=\"render-" + ref + "\" href=\"" +
          Html(report->Invoke("ReportRenderURL", CallKind::Method, url).ToString()) +
          "\">Render address</a></p>\n</section>\n";
  return html;
}

// The reports page as the store holds it now, `notice` above it.
PageReply ReportsView(const PageRequest& r, int status, const std::string& notice) {
  std::string body = notice +
                     "<p>The site's reports with their saved pages. Change a value and save it; the render "
                     "address carries the values with their checksums.</p>\n";
  const ObjectPtr helper = CreateObject("quillon.Helper");
  for (const int32_t ref : ReportRefs(r.connection)) {
    if (ref < 1 || ref > INT16_MAX) continue;  // the classes take a report reference as an Integer
    const auto reportRef = static_cast<int16_t>(ref);
    const ObjectPtr report = LoadedReport(r, reportRef);
    const std::vector<ObjectPtr> pages = Items(report);
    body += "<section class=\"report\" id=\"report-" + std::to_string(ref) + "\">\n<h2>" +
            Html(Call(helper, "returnDisplayFriendlyStringFromSQL", {Get(report, "ReportName")}).ToString()) +
            "</h2>\n<p>" + std::to_string(pages.size()) + " saved page" + (pages.size() == 1 ? "" : "s") + ", " +
            std::to_string(Call(report, "OriginalParameterCount").ToInteger()) + " parameters defined.</p>\n";
    for (const ObjectPtr& page : pages) body += PageInstanceSection(r, report, reportRef, page);
    body += "</section>\n";
  }
  const ObjectPtr validator = NewValidator(r);  // for the sign-out form
  const std::string guid = FormGuid(*validator);
  Call(validator, "Commit");
  return Page(status, Layout(r, "Reports", body, guid));
}

// --- The render address -------------------------------------------------------------------

// UTF-8 of a Windows-1252 code.
std::string FromCp1252(unsigned code) {
  // 0x80 to 0x9F; the five codes the code page leaves unassigned stand for the C1 controls.
  static constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                         0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                         0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  const unsigned c = code >= 0x80 && code < 0xA0 ? kHigh[code - 0x80] : code;
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// The address encoding undone: "+" is a blank, "%" with one or two upper-case hexadecimal
// digits a Windows-1252 code (written without a leading zero, so two digits are read where
// there are two). nullopt for a "%" without a digit or a byte outside ASCII.
std::optional<std::string> Decode(std::string_view s) {
  const auto hex = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; };
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (static_cast<unsigned char>(s[i]) >= 0x80) return std::nullopt;
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] != '%') {
      out += s[i];
    } else {
      if (i + 1 >= s.size() || hex(s[i + 1]) < 0) return std::nullopt;
      unsigned code = static_cast<unsigned>(hex(s[++i]));
      if (i + 1 < s.size() && hex(s[i + 1]) >= 0) code = code * 16 + static_cast<unsigned>(hex(s[++i]));
      out += FromCp1252(code);
    }
  }
  return out;
}

// One parameter as the address carries it.
struct Carried {
  std::string name, value;
  bool null = false;
  std::string day, month, year;  // the date check, when there is one
};

// The walk over the address's pairs, in order. For parameter i with pass name P, key K and
// H the MD5 of a text followed by K:
//   P=v&PCheckSumi=H(v) [date check] [&PCheckSumi=H(v)]
//   date check: &PD=d&PCheckSumiD=H(d)&PM=m&PCheckSumiM=H(m)&PY=y&PCheckSumiY=H(y)&PCheckSumDateChecki=Y
// or, for a parameter without a value, PCheckSumi= the digest the address gave last (empty at
// first). The address ends with ParamCount=n, n the number of parameters.
class RenderCheck {
 public:
  explicit RenderCheck(std::vector<std::pair<std::string, std::string>> pairs)
      : pairs_(std::move(pairs)), md5_(CreateObject("quillon.cMD5")) {}

  // The parameters, or the reason the address is refused in `why`.
  std::optional<std::vector<Carried>> Run(std::string& why) {
    std::vector<Carried> out;
    for (int i = 1; at_ < pairs_.size() && pairs_[at_].first != "ParamCount"; ++i) {
      const std::string sum = "PCheckSum" + std::to_string(i);
      if (Is(sum)) {
        if (pairs_[at_].second != last_) return Refuse(why, "the checksum of parameter " + std::to_string(i));
        ++at_;
        Carried none;
        none.null = true;
        out.push_back(std::move(none));
        continue;
      }
      Carried c;
      std::tie(c.name, c.value) = pairs_[at_];
      if (c.name.rfind("PCheckSum", 0) == 0) return Refuse(why, "parameter " + std::to_string(i) + " has no value");
      ++at_;
      if (!Digest(sum, c.value)) return Refuse(why, "the checksum of " + c.name);
      if (Is(c.name + "D") && at_ + 1 < pairs_.size() && pairs_[at_ + 1].first == sum + "D") {
        const std::pair<const char*, std::string*> parts[] = {{"D", &c.day}, {"M", &c.month}, {"Y", &c.year}};
        for (const auto& [part, field] : parts) {
          if (!Is(c.name + part)) return Refuse(why, "the date check of " + c.name);
          *field = pairs_[at_++].second;
          if (!Digest(sum + part, *field)) return Refuse(why, "the date check of " + c.name);
        }
        if (!Is("PCheckSumDateCheck" + std::to_string(i)) || pairs_[at_++].second != "Y" || !SameDate(c))
          return Refuse(why, "the date check of " + c.name);
      }
      if (Is(sum) && !Digest(sum, c.value)) return Refuse(why, "the checksum of " + c.name);
      out.push_back(std::move(c));
    }
    if (at_ + 1 != pairs_.size() || pairs_[at_].second != std::to_string(out.size()))
      return Refuse(why, "the parameter count");
    return out;
  }

 private:
  bool Is(const std::string& name) const { return at_ < pairs_.size() && pairs_[at_].first == name; }

  // The pair at the cursor is `name` with the digest of `text`; steps over it.
  bool Digest(const std::string& name, const std::string& text) {
    if (!Is(name)) return false;
    Args message{text + HashKey()};
    const std::string digest = md5_->Invoke("md5", CallKind::Method, message).ToString();
    if (pairs_[at_].second != digest) return false;
    last_ = digest;
    ++at_;
    return true;
  }

  // The day, month and year of the date check are those of the value read as a date.
  static bool SameDate(const Carried& c) {
    try {
      const double serial = Variant(c.value).ToDate().serial;
      using namespace std::chrono;
      const year_month_day ymd{sys_days{1899y / December / 30} + days{static_cast<long>(std::floor(serial))}};
      return c.day == std::to_string(static_cast<unsigned>(ymd.day())) &&
             c.month == std::to_string(static_cast<unsigned>(ymd.month())) &&
             c.year == std::to_string(static_cast<int>(ymd.year()));
    } catch (const Error&) {
      return false;
    }
  }

  static std::nullopt_t Refuse(std::string& why, std::string what) {
    why = std::move(what);
    return std::nullopt;
  }

  std::vector<std::pair<std::string, std::string>> pairs_;
  ObjectPtr md5_;
  size_t at_ = 0;
  std::string last_;
};

PageReply RenderRefused(const PageRequest& r, const std::string& why) {
  return Page(403, Layout(r, "Report", Notice("refused", "error", "Refused: the address was changed (" + why + ").")));
}

}  // namespace

PageReply ReportsPage(const PageRequest& r) { return ReportsView(r, 200, ""); }

PageReply ReportsPost(const PageRequest& r) {
  std::string reason;
  if (!Checked(r, reason))
    return ReportsView(r, 400, Notice("refused", "error", "The form was refused: " + reason + ". Nothing was stored."));
  const std::optional<int32_t> reportRef = Whole(FieldValue(r.posted, "Report"));
  const std::optional<int32_t> pageRef = Whole(FieldValue(r.posted, "Page"));
  if (!reportRef || !pageRef || *reportRef < 1 || *reportRef > INT16_MAX || *pageRef < 1)
    return ReportsView(r, 400, Notice("refused", "error", "The form names no report page. Nothing was stored."));
  const ObjectPtr report = LoadedReport(r, static_cast<int16_t>(*reportRef));
  ObjectPtr page;
  try {
    page = Call(report, "PageInstanceItem", {std::to_string(*pageRef)}).ToObject();
  } catch (const Error&) {
    return ReportsView(r, 404, Notice("refused", "error", "The report has no such page. Nothing was stored."));
  }
  const ObjectPtr set = Call(page, "ParameterSet").ToObject();

  // Every posted value is checked before the first is set: one refused value stores nothing.
  std::vector<std::pair<ObjectPtr, std::string>> changes;
  for (const ObjectPtr& parameter : Items(set)) {
    const std::string field = "value" + Get(parameter, "ParameterDefinitionRef").ToString();
    if (!HasField(r.posted, field)) continue;
    const std::string value = Trimmed(FieldValue(r.posted, field));
    if (value == Get(parameter, "ParameterValue").ToString()) continue;
    if (const std::optional<Error> refusal = Refusal(Get(parameter, "ParameterDataType").ToLong(), value))
      return ReportsView(
          r, 422,
          Notice("refused", "error",
                 Get(parameter, "ParameterName").ToString() + " cannot be \"" + value + "\": error " +
                     std::to_string(refusal->number()) + ": " + refusal->description() + ". Nothing was stored."));
    changes.emplace_back(parameter, value);
  }
  const std::string name = Get(page, "PageName").ToString();
  if (changes.empty()) return ReportsView(r, 200, Notice("outcome", "note", "Nothing changed in " + name + "."));
  for (const auto& [parameter, value] : changes) Put(parameter, "ParameterValue", value);
  Call(set, "SaveReportParameters");
  return ReportsView(r, 200,
                     Notice("outcome", "ok",
                            "Saved " + std::to_string(changes.size()) + " value" + (changes.size() == 1 ? "" : "s") +
                                " of " + name + "."));
}

PageReply RenderReportPage(const PageRequest& r) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::string_view rest = r.rawQuery;
  while (!rest.empty()) {
    const size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    if (pair.empty()) continue;  // "?&" and the "&&" before a parameter without a value
    const size_t eq = pair.find('=');
    auto name = Decode(pair.substr(0, eq));
    auto value = Decode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (!name || !value) return RenderRefused(r, "an escape that is not the address encoding");
    pairs.emplace_back(std::move(*name), std::move(*value));
  }
  std::string why;
  const std::optional<std::vector<Carried>> carried = RenderCheck(std::move(pairs)).Run(why);
  if (!carried) return RenderRefused(r, why);

  std::string body = Notice("verified", "ok",
                            "checksum verified: the address carries " + std::to_string(carried->size()) +
                                " parameters, each with its checksum.") +
                     "<table class=\"list\" id=\"carried\">\n<tr><th>#</th><th>Parameter</th><th>Value</th>"
                     "<th>Date check (day, month, year)</th></tr>\n";
  int i = 0;
  for (const Carried& c : *carried) {
    body += "<tr><td>" + std::to_string(++i) + "</td><td>" + Html(c.null ? "(none)" : c.name) + "</td><td>" +
            Html(c.null ? "Null" : c.value) + "</td><td>" +
            (c.day.empty() ? std::string() : Html(c.day + ", " + c.month + ", " + c.year)) + "</td></tr>\n";
  }
  body += "</table>\n<p><a href=\"/reports\">Back to the reports</a></p>\n";
  const ObjectPtr validator = NewValidator(r);  // for the sign-out form
  const std::string guid = FormGuid(*validator);
  Call(validator, "Commit");
  return Page(200, Layout(r, "Report", body, guid));
}

}  // namespace quillon::members
