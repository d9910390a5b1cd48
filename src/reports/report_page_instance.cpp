/*
 * Loads and saves one page row of the report store through stored procedures, and keeps the two
 * in-memory lists of extra entries. A load or save opens its own connection from the thread's
 * connection string, closes it, and only then passes control to the parameter set for its part.
 * pageInstanceRef_ decides what a save does: 0 inserts, and any other value, set by a load or by
 * the first save, updates. The lists take no part in loading or saving.
 */
#include "reports/report_page_instance.hpp"

#include "db/database.hpp"
#include "reports/report_calls.hpp"

namespace quillon {

using reports::IntegerInput;
using reports::TextInput;

// Replaces the row fields with those of the given instance, then has the parameter set load itself
// for the same page, report and user context. The context is taken from the caller, not from the
// row.
void ReportPageInstance::LoadPageInstance(int16_t& thePageInstanceRef, std::string& theUserContext) {
  auto c = db::Open(reports::CurrentConnectionString());
  auto r = reports::QueryByReference(*c, "usp_getReportPageInstanceFromRptPgInstanceRef", "PageInstanceRef",
                                     thePageInstanceRef);
  // Set before the row check, so when no row is found the instance holds the new reference beside
  // its earlier report, name and status.
  pageInstanceRef_ = thePageInstanceRef;
  reports::RequireRow(*r, "usp_getReportPageInstanceFromRptPgInstanceRef", thePageInstanceRef);
  reportRef_ = r->Field("Report_REF").ToInteger();
  pageName_ = r->Field("PageName").ToString();
  pageReportRef_ = r->Field("PageReport_REF").ToInteger();
  status_ = r->Field("PageReportStatus").ToLong();
  userContext_ = theUserContext;
  r->Close();
  c->Close();
  // Needs reportRef_ from the row just read, so it cannot move ahead of the field reads.
  parameterSet_->LoadReportParameters(pageInstanceRef_, reportRef_, userContext_);
}

// Both branches send the texts in stored form from local copies; the members stay as they were
// set.
void ReportPageInstance::SavePageInstance() {
  auto c = db::Open(reports::CurrentConnectionString());
  const std::string name = reports::StoredForm(pageName_);
  const std::string context = reports::StoredForm(userContext_);
  // The update sends no report reference, so SetReportRef on a saved instance changes only the
  // object.
  if (pageInstanceRef_ != 0) {
    db::Command cmd("usp_updateReportPageInstance");
    IntegerInput(cmd, "ReportPageInstanceRef", pageInstanceRef_);
    TextInput(cmd, "PageName", name);
    IntegerInput(cmd, "PageReportRef", pageReportRef_);
    IntegerInput(cmd, "PageReportStatus", status_);
    TextInput(cmd, "ContextUser", context);
    cmd.Execute(*c);
  } else {
    // The insert sends the report but no status; status_ goes out only with an update, that is
    // from the second save on.
    db::Command cmd("usp_insertNewPageInstance");
    cmd.Append("ReturnID", db::ParamType::Integer, db::ParamDirection::ReturnValue, 4);
    IntegerInput(cmd, "ReportRef", reportRef_);
    TextInput(cmd, "PageName", name);
    IntegerInput(cmd, "PageReportRef", pageReportRef_);
    TextInput(cmd, "ContextUser", context);
    cmd.Execute(*c);
    // Readable only after Execute. Keeping it before the parameter set is saved means that, if
    // that step fails, a repeated save updates this row instead of inserting a second one.
    pageInstanceRef_ = cmd.Value("ReturnID").ToInteger();
  }
  c->Close();
  parameterSet_->SaveReportParameters();
}

// Always makes a new entry object, so a caller still holding the replaced one keeps its old key
// and value.
void ReportPageInstance::AddEntry(Entries& list, const std::string& key, const std::string& value) {
  // Wrapped as a text Variant, the key "2" means the entry named "2", not the second position.
  if (list.Contains(key)) list.Remove(Variant(key));
  auto entry = std::make_shared<ReportPageInstanceTpParam>();
  entry->ParameterKey = key;
  entry->ParameterValue = value;
  list.Add(key, std::move(entry));
}

bool ReportPageInstance::Exists(const Entries& list, const Variant& index) {
  // A key is answered without the lookup's error, which the render address would otherwise
  // raise and catch for every parameter.
  if (index.type() == VarType::String) return list.Contains(index.AsString());
  try {
    list.At(index);
    return true;
  } catch (const Error& e) {
    // Only the unknown-key error means absent. With two entries, position 3 raises a different
    // error and gives true, so true does not promise that fetching the item succeeds.
    return e.number() != err::kInvalidCall;
  }
}

const ClassInfo& ReportPageInstance::Class() const {
  using I = ReportPageInstance;
  // Built on the first call and shared by all instances. Each Doc belongs to the member registered
  // just before it.
  static const ClassInfo info =
      ClassBuilder<I>("ReportPageInstance")
          .Method("ReportPageInstanceRef", &I::ReportPageInstanceRef)
          .Doc("The page instance row (read only); 0 until the instance is first saved.")
          .Property("ReportRef", &I::ReportRef, &I::SetReportRef)
          .Doc("The report the instance belongs to.")
          .Property("PageName", &I::PageName, &I::SetPageName)
          .Doc("Name of the instance; read in display form (each '' as ').")
          .Property("PageReportRef", &I::PageReportRef, &I::SetPageReportRef)
          .Doc("Running number of the page within its report.")
          .Property("PageReportStatus", &I::PageReportStatus, &I::SetPageReportStatus)
          .Doc("ReportPageInstanceStatus code.")
          .Method("ParameterSet", &I::ParameterSet)
          .Doc("The instance's ReportParameterSet (read only; the same object on every call).")
          .Property("ReportPageUserContext", &I::ReportPageUserContext, &I::SetReportPageUserContext)
          .Doc("User context of the instance; read in display form.")
          .Method("SavePageInstance", &I::SavePageInstance)
          .Doc("Inserts the instance (first save, keeping the new reference) or updates it, then saves its set.")
          .Method("LoadPageInstance", &I::LoadPageInstance, "thePageInstanceRef", "theUserContext")
          .Doc("Loads the instance row and its parameter set; the temporary and user-defined lists stay.")
          .Method("AddTempParameter", &I::AddTempParameter, "theKey", "theValue")
          .Doc("Adds a temporary entry, replacing one of the same key (letter case ignored).")
          .Method("AddUserDefinedParameter", &I::AddUserDefinedParameter, "theKey", "theValue")
          .Doc("Adds a user-defined entry, replacing one of the same key (letter case ignored).")
          .Method("PageInstanceTempParameterItem", &I::PageInstanceTempParameterItem, "vIndex")
          .Doc("The temporary entry at a position (from 1) or under a key.")
          .Method("PageInstanceUserDefinedParameterItem", &I::PageInstanceUserDefinedParameterItem, "vIndex")
          .Doc("The user-defined entry at a position (from 1) or under a key.")
          .Method("RemoveTempParameter", &I::RemoveTempParameter, "vIndex")
          .Doc("Removes the temporary entry at a position or under a key.")
          .Method("RemoveUserDefinedParameter", &I::RemoveUserDefinedParameter, "vIndex")
          .Doc("Removes the user-defined entry at a position or under a key.")
          .Method("CheckInstanceTempParameterExists", &I::CheckInstanceTempParameterExists, "vntIndexKey")
          .Doc("False exactly when the index is a key no temporary entry has; True for any position.")
          .Method("CheckInstanceUserDefinedParameterExists", &I::CheckInstanceUserDefinedParameterExists, "vntIndexKey")
          .Doc("False exactly when the index is a key no user-defined entry has; True for any position.")
          .Build();
  return info;
}

QUILLON_REGISTER_CLASS("quillon.ReportPageInstance", ReportPageInstance);

}  // namespace quillon
