/*
 * Loads a report with its page instances and parameter definitions, saves it back, and builds the
 * checksummed address that renders one page instance. A load resets the object, reads the report's
 * row, then its pages, then its definitions; the current page is chosen after that, because the
 * reset clears it. Page instances are kept under their reference written as text, and both the
 * current-page lookup and the address use that key. The address takes a parameter's value from the
 * page's temporary entries, then its user-defined entries, then the parameter itself. Loading and
 * saving open connections of their own and close them at the end.
 */
#include "reports/report.hpp"

#include <vector>

#include "core/raise.hpp"
#include "core/regional.hpp"
#include "core/text.hpp"
#include "core/thread_context.hpp"
#include "db/database.hpp"
#include "reports/report_calls.hpp"

namespace quillon {

using reports::IntegerInput;
using reports::TextInput;

namespace reports {

// The digest by quillon.cMD5, created by name and called late bound as any page calls it: the
// utility classes build on the report classes, not the other way round. One object per thread.
std::string Md5(const std::string& text) {
  // Made on the thread's first digest and kept until the thread ends. If creation throws, the
  // variable stays uninitialised and the next call tries again.
  thread_local std::shared_ptr<Object> md5 = CreateObject("quillon.cMD5");
  std::vector<Variant> args{Variant(text)};
  return md5->Invoke("md5", CallKind::Method, args).ToString();
}

std::string UrlEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // A starting size, not a limit: the two characters "\t\n" reserve 3 bytes and become the four of
  // "%9%A", and the string simply grows.
  out.reserve(text.size() + text.size() / 2);
  // Works on decoded characters, not bytes, so the two UTF-8 bytes of U+00E9 become the single
  // "%E9".
  for (char32_t c : text::Decode(text)) {
    // Plain ranges keep the result independent of the locale; an accented letter is not in them
    // and falls through to its code.
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      int code = text::Cp1252Code(c);
      out.push_back('%');
      // Codes below 16 have no high digit to write: a tab, 9, gives "%9", while 0xE9 gives "E"
      // from the upper four bits and "9" from the lower.
      if (code >= 16) out.push_back(kHex[code >> 4]);
      out.push_back(kHex[code & 15]);
    }
  }
  return out;
}

// Returns text that starts with "&", to be appended after the date's own value and checksum. For
// position 3, name EndDate and 31/12/2024 it yields EndDateD=31 with PCheckSum3D, EndDateM=12 with
// PCheckSum3M, EndDateY=2024 with PCheckSum3Y, then PCheckSumDateCheck3=Y.
std::string BuildDateCheck(Date d, int32_t position, std::string_view passName, std::string_view key) {
  const regional::Civil civil = regional::FromSerial(d);
  const std::string i = std::to_string(position);
  const std::string k(key);
  std::string out;
  auto pair = [&](const char* suffix, int number) {
    const std::string n = std::to_string(number);
    out += "&" + std::string(passName) + suffix + "=" + UrlEncode(n) + "&PCheckSum" + i + suffix + "=" +
           reports::Md5(n + k);
  };
  pair("D", civil.day);
  pair("M", civil.month);
  pair("Y", civil.year);
  out += "&PCheckSumDateCheck" + i + "=Y";
  return out;
}

}  // namespace reports

namespace {

// Decides by the declared type alone. A text parameter whose value happens to look like a date
// gets no day, month and year pairs.
bool IsDateType(int32_t type) { return type == rpdtDateTime || type == rpdtDate; }

}  // namespace

// Puts the object into the state a load starts from. It differs from a new report in two ways: the
// status is the "unknown" code, not 0, and the definitions exist, though empty.
void Report::ResetReport() {
  reportRef_ = 0;
  name_.clear();
  fileNameOld_.clear();
  fileNameNew_.clear();
  status_ = rsRepStatusUnknown;
  pageInstances_.Clear();
  userContext_.clear();
  renderFileName_.clear();
  currentPageRef_ = 0;
  // Replaces the definitions of an earlier load. From here on the optional is filled, so after a
  // load that fails later the definition count reads 0 and no longer raises error 424.
  originalParameters_.emplace("quillon.Report");
}

void Report::LoadReport(int16_t& theReportRef, std::string& theUserContext, std::string& theConnectionString) {
  // Runs before the arguments are used, so theUserContext must not refer to this object's own
  // userContext_, which is emptied here.
  ResetReport();
  ThreadContext::UseConnectionString(theConnectionString);
  auto c = db::Open(reports::CurrentConnectionString());
  {
    auto r = reports::QueryByReference(*c, "usp_getReportPropsFromReportRef", "ReportRef", theReportRef);
    // Taken before the row is checked: after a load of a missing report, Report_REF gives the
    // reference asked for while the other properties keep their reset values.
    reportRef_ = theReportRef;
    // Has to come before the field reads, so that a missing report is reported with the procedure
    // and reference, not as a failing field.
    reports::RequireRow(*r, "usp_getReportPropsFromReportRef", theReportRef);
    name_ = r->Field("ReportName").ToString();
    fileNameOld_ = r->Field("ReportFileNameOld").ToString();
    fileNameNew_ = r->Field("ReportFileNameNew").ToString();
    status_ = r->Field("ReportStatus").ToLong();
    renderFileName_ = r->Field("ASPFileNameNew").ToString();
    // Settled before the pages are loaded, because AddPageInstance passes userContext_ on to each
    // of them.
    userContext_ = theUserContext.empty() ? "Unknown" : theUserContext;
    r->Close();
  }
  // The page references are read in full first, so that each page's own calls do not run
  // while this result holds the connection.
  std::vector<int16_t> pages;
  {
    auto r = reports::QueryByReference(*c, "usp_getReportPageInstsRefFromReportRef", "ReportRef", theReportRef);
    for (; !r->Eof(); r->MoveNext()) pages.push_back(r->Field("ReportPageInstance_Ref").ToInteger());
    r->Close();
  }
  for (int16_t ref : pages) AddPageInstance(ref);
  {
    auto r = reports::QueryByReference(*c, "usp_getReportDefParamPropsFromReportRef", "ReportRef", theReportRef);
    for (; !r->Eof(); r->MoveNext()) {
      auto d = std::make_shared<ReportOriginalParameter>();
      d->ReportParameterDefinitionRef = r->Field("ReportParameterDefinition_REF").ToInteger();
      d->ReportRef = r->Field("Report_REF").ToInteger();
      d->ParameterName = r->Field("Parametername").ToString();
      d->ParameterPassName = r->Field("parameterpassname").ToString();
      d->ParameterDefaultValue = r->Field("ParameterDefaultValue").ToString();
      d->ParameterValueType = r->Field("ParameterValueType").ToLong();
      d->ParameterOrder = r->Field("ParameterOrder").ToInteger();
      d->ParameterPrompt = r->Field("ParameterPrompt").ToString();
      // Built in a statement of its own because d is moved in the next call, and C++ does not fix
      // the order in which a call's arguments are evaluated.
      const std::string key = std::to_string(d->ReportParameterDefinitionRef);
      originalParameters_->Add(key, std::move(d));
    }
    r->Close();
  }
  c->Close();
}

// The page is loaded before it is added, so one that fails to load never enters the collection. It
// takes the report's userContext_, which must be set by then.
void Report::AddPageInstance(int16_t ref) {
  auto page = std::make_shared<ReportPageInstance>();
  page->LoadPageInstance(ref, userContext_);
  pageInstances_.Add(std::to_string(ref), std::move(page));
}

// Tells "never loaded", which raises error 424, from "loaded without definitions", which returns
// an empty collection.
const Report::Definitions& Report::OriginalParameters() const {
  if (!originalParameters_)
    Raise(err::kObjectRequired, "Object required: the report's parameter definitions exist once the report is loaded",
          "quillon.Report");
  return *originalParameters_;
}

int16_t Report::OriginalParameterCount() const { return static_cast<int16_t>(OriginalParameters().Count()); }

std::shared_ptr<ReportOriginalParameter> Report::OriginalParameterItem(Variant& vIndex) const {
  return OriginalParameters().At(vIndex);
}

// The reference is turned into text because the collection takes text as a key and a number as a
// position: "3" finds the page with reference 3, the number 3 the third page. With no current page
// the key is "0", and the lookup fails.
std::shared_ptr<ReportPageInstance> Report::CurrentPageInstance() const {
  return pageInstances_.At(Variant(std::to_string(currentPageRef_)));
}

// LoadReport takes its texts by non-const reference, so the empty context needs a variable. Being
// empty, it turns into "Unknown".
void Report::SetupReportToRender(int16_t& theReportRef, int16_t& theReportPageRef, std::string& strConnectionString) {
  std::string noContext;
  LoadReport(theReportRef, noContext, strConnectionString);
  // Must follow the load, whose reset sets the field to 0; if the load fails, no page is current.
  currentPageRef_ = theReportPageRef;
}

// The new row is stored first with its name, number and context, then loaded like any other page
// so that it gets its parameter set, and the closing save stores those parameters. A failure after
// the first save leaves the new row in the store.
void Report::CreateNewPageInstance(int16_t& theReportRef, std::string& thePageName, std::string& theUserContext,
                                   std::string& theConnectionString) {
  ThreadContext::UseConnectionString(theConnectionString);
  // LoadReport hands its connection argument to UseConnectionString again, so it is given the
  // string now in force instead of the caller's, which may have been left out.
  std::string current = reports::CurrentConnectionString();
  LoadReport(theReportRef, theUserContext, current);
  int16_t pageNo = 0;
  {
    auto c = db::Open(reports::CurrentConnectionString());
    // The procedure yields the highest page number in use, and the new page gets the one after it:
    // 3 leads to 4.
    auto r = reports::QueryByReference(*c, "usp_getnextPageInstanceRefFromReportRef", "ReportRef", theReportRef);
    reports::RequireRow(*r, "usp_getnextPageInstanceRefFromReportRef", theReportRef);
    // Widened first, so that a highest page number of 32767 fails as an overflow.
    pageNo = Variant(r->Field("maxPageReport_Ref").ToLong() + 1).ToInteger();
    r->Close();
    c->Close();
  }
  ReportPageInstance fresh;
  fresh.SetPageName(thePageName);
  fresh.SetReportRef(theReportRef);
  fresh.SetPageReportRef(pageNo);
  fresh.SetReportPageUserContext(theUserContext);
  // This save assigns the reference that the next two lines read, so it cannot be moved below
  // them. The object itself is dropped at the end; the collection holds a second one loaded from
  // the row.
  fresh.SavePageInstance();
  AddPageInstance(fresh.ReportPageInstanceRef());
  currentPageRef_ = fresh.ReportPageInstanceRef();
  SaveReport();
}

// The report's row is written and its connection closed before the pages are saved. If a page
// fails, the row and the pages before it stay saved. StoredForm keeps a loaded "O''Brien" from
// being doubled again.
void Report::SaveReport() {
  auto c = db::Open(reports::CurrentConnectionString());
  db::Command cmd("usp_updateReport");
  IntegerInput(cmd, "ReportRef", reportRef_);
  TextInput(cmd, "ReportName", reports::StoredForm(name_));
  IntegerInput(cmd, "ReportStatus", status_);
  TextInput(cmd, "ContextUser", reports::StoredForm(userContext_));
  cmd.Execute(*c);
  c->Close();
  for (const auto& page : pageInstances_) page->SavePageInstance();
}

// Reference 0, which is also what a left-out argument amounts to, selects the current page. The
// page must be loaded, or the lookup fails.
std::string Report::ReportRenderURL(std::string& theGlobalHashKey, int16_t& ReportPageInstanceRef) const {
  const int16_t ref = ReportPageInstanceRef != 0 ? ReportPageInstanceRef : currentPageRef_;
  const auto& page = pageInstances_.At(Variant(std::to_string(ref)));
  const ReportParameterSet& set = *page->ParameterSet();
  const std::string& key = theGlobalHashKey;
  std::string query;
  std::string digest;  // the digest computed last
  // Raised at the start of each pass, so positions count from 1. Parameters passed as absent are
  // counted too, and the final value becomes ParamCount.
  int32_t i = 0;
  // Appends the value pair, its checksum pair and, for a date, the date check.
  auto appendValue = [&](const std::string& passName, const std::string& value, int32_t dataType) {
    query += passName + "=" + reports::UrlEncode(value);
    // Hashes the plain value, not its encoded form. The result is kept outside the lambda because
    // the loop's closing pair repeats it; the digests of the date parts do not go in here.
    digest = reports::Md5(value + key);
    query += "&PCheckSum" + std::to_string(i) + "=" + digest;
    if (IsDateType(dataType))
      if (std::optional<Date> d = regional::Parse(value)) query += reports::BuildDateCheck(*d, i, passName, key);
  };
  for (const auto& p : set) {
    if (++i > 1) query += "&";
    const std::string passName = p->ParameterDefPassName();
    // Read before any entry is looked up, so a Null value fails the call even where a user-defined
    // entry would have supplied the text.
    const std::string own = p->ParameterValue().ToString();
    // The parameter's own value serves as the key into the temporary entries: a value "North"
    // finds the entry "north". As text it is a key even when it consists of digits, not a
    // position.
    Variant ownKey(own);
    Variant defName(p->ParameterDefName());
    std::shared_ptr<ReportPageInstanceTpParam> entry;
    if (page->CheckInstanceTempParameterExists(ownKey))
      entry = page->PageInstanceTempParameterItem(ownKey);
    else if (page->CheckInstanceUserDefinedParameterExists(defName))
      entry = page->PageInstanceUserDefinedParameterItem(defName);
    // An entry's text is sent as it is, without the "[/NULL]" test, and skips the closing checksum
    // pair below. It still sets the digest that a later null parameter repeats.
    if (entry) {
      appendValue(passName, entry->ParameterValue, p->ParameterDataType());
      continue;
    }
    // "[/NULL]" passes the parameter as absent; its checksum pair repeats the digest computed
    // last, of an earlier parameter, or is empty.
    if (own != "[/NULL]") appendValue(passName, own, p->ParameterDataType());
    // For a value of the parameter's own this is the second PCheckSum pair with the same digest;
    // readers of the address have to expect the name twice.
    query += "&PCheckSum" + std::to_string(i) + "=" + digest;
  }
  return renderFileName_ + "?" + query + "&ParamCount=" + std::to_string(i);
}

// The table is built on the first call and shared by all reports afterwards. Each Doc text belongs
// to the member named just before it, so the two must be moved together. Opt marks arguments a
// caller may leave out.
const ClassInfo& Report::Class() const {
  using R = Report;
  static const ClassInfo info =
      ClassBuilder<R>("Report")
          .Method("Report_REF", &R::Report_REF)
          .Doc("The report row (read only).")
          .Property("ReportName", &R::ReportName, &R::SetReportName)
          .Doc("Name of the report, as stored (apostrophes doubled).")
          .Method("ReportFileNameOld", &R::ReportFileNameOld)
          .Doc("File name, earlier form, as stored (read only).")
          .Method("ReportFileNameNew", &R::ReportFileNameNew)
          .Doc("File name, current form, as stored (read only).")
          .Property("ReportStatus", &R::ReportStatus, &R::SetReportStatus)
          .Doc("ReportStatusEnum code: 0 for a new report, 99 after a reset, the stored code after a load.")
          .Method("PageInstanceCount", &R::PageInstanceCount)
          .Doc("Number of page instances.")
          .Method("NewEnum", &R::NewEnum)
          .Doc("An enumerator (MoveNext, Current, Reset) over the page instances in order.")
          .Property("ReportUserContext", &R::ReportUserContext, &R::SetReportUserContext)
          .Doc("User context for loading and saving; \"Unknown\" after a load without one.")
          .Method("OriginalParameterCount", &R::OriginalParameterCount)
          .Doc("Number of the report's parameter definitions; fails with 424 before a load.")
          .Method("OriginalParameterItem", &R::OriginalParameterItem, "vIndex")
          .Doc("The definition at a position (from 1) or under its reference key; fails with 424 before a load.")
          .Method("CurrentPageInstance", &R::CurrentPageInstance)
          .Doc("The current page instance (set by SetupReportToRender or CreateNewPageInstance).")
          .Method("SetupReportToRender", &R::SetupReportToRender, "theReportRef", "theReportPageRef",
                  Opt("strConnectionString"))
          .Doc("Loads the report without a user context and makes the page instance current (not checked here).")
          .Method("ReportRenderURL", &R::ReportRenderURL, "theGlobalHashKey", Opt("ReportPageInstanceRef"))
          .Doc("The checksummed render address of a page instance (absent or 0: the current one).")
          .Method("PageInstanceItem", &R::PageInstanceItem, "vIndex")
          .Doc("The page instance at a position (from 1) or under its reference key.")
          .Method("LoadReport", &R::LoadReport, "theReportRef", Opt("theUserContext"), Opt("theConnectionString"))
          .Doc("Loads the report, its page instances with their parameters and its definitions.")
          .Method("CreateNewPageInstance", &R::CreateNewPageInstance, "theReportRef", "thePageName",
                  Opt("theUserContext"), Opt("theConnectionString"))
          .Doc("Loads the report, stores a page instance with the next page number, makes it current and saves.")
          .Method("SaveReport", &R::SaveReport)
          .Doc("Saves the report's name, status and context, then every page instance with its parameters.")
          .Build();
  return info;
}

// Makes the class available to CreateObject under this name, which callers use as text.
QUILLON_REGISTER_CLASS("quillon.Report", Report);

}  // namespace quillon
