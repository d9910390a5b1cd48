// Private header: the public class `ReportPageInstance` (quillon.ReportPageInstance), one
// saved page of a report with its parameter set, and two lists of key/value entries a page
// attaches for one render only (temporary and user-defined parameters; never stored).
//
// The page name and user context are held as loaded or set and read in display form; a save
// sends them with every apostrophe doubled once, whichever form they were held in. The first
// save of an instance inserts its row and keeps the new reference; later saves update it.
// Each save saves the parameter set too. Nothing is trapped; an instance belongs to the
// thread that made it.
#pragma once

#include <quillon/quillon.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include "core/dispatch.hpp"
#include "core/keyed_collection.hpp"
#include "reports/report_parameter.hpp"
#include "reports/report_parameter_set.hpp"

namespace quillon {

class ReportPageInstance : public Object {
 public:
  int16_t ReportPageInstanceRef() const { return pageInstanceRef_; }
  int16_t ReportRef() const { return reportRef_; }
  void SetReportRef(int16_t v) { reportRef_ = v; }
  std::string PageName() const { return reports::DisplayForm(pageName_); }
  void SetPageName(const std::string& v) { pageName_ = v; }
  int16_t PageReportRef() const { return pageReportRef_; }
  void SetPageReportRef(int16_t v) { pageReportRef_ = v; }
  int32_t PageReportStatus() const { return status_; }
  void SetPageReportStatus(int32_t v) { status_ = v; }
  const std::shared_ptr<ReportParameterSet>& ParameterSet() const { return parameterSet_; }
  std::string ReportPageUserContext() const { return reports::DisplayForm(userContext_); }
  void SetReportPageUserContext(const std::string& v) { userContext_ = v; }

  void SavePageInstance();
  void LoadPageInstance(int16_t& thePageInstanceRef, std::string& theUserContext);

  // The temporary list; an entry added under a key present in any letter case replaces it
  // and moves to the end.
  void AddTempParameter(std::string& theKey, std::string& theValue) { AddEntry(temp_, theKey, theValue); }
  std::shared_ptr<ReportPageInstanceTpParam> PageInstanceTempParameterItem(Variant& vIndex) { return temp_.At(vIndex); }
  void RemoveTempParameter(Variant& vIndex) { temp_.Remove(vIndex); }
  // False exactly when the index is a key not present (error 5 of the lookup); a position,
  // also one beyond the count, gives true.
  bool CheckInstanceTempParameterExists(Variant& vntIndexKey) { return Exists(temp_, vntIndexKey); }

  // The user-defined list, the twin of the temporary one.
  void AddUserDefinedParameter(std::string& theKey, std::string& theValue) { AddEntry(userDefined_, theKey, theValue); }
  std::shared_ptr<ReportPageInstanceTpParam> PageInstanceUserDefinedParameterItem(Variant& vIndex) {
    return userDefined_.At(vIndex);
  }
  void RemoveUserDefinedParameter(Variant& vIndex) { userDefined_.Remove(vIndex); }
  bool CheckInstanceUserDefinedParameterExists(Variant& vntIndexKey) { return Exists(userDefined_, vntIndexKey); }

  const ClassInfo& Class() const override;

 private:
  using Entries = KeyedCollection<ReportPageInstanceTpParam>;
  static void AddEntry(Entries& list, const std::string& key, const std::string& value);
  static bool Exists(const Entries& list, const Variant& index);

  int16_t pageInstanceRef_ = 0;
  int16_t reportRef_ = 0;
  std::string pageName_;
  int16_t pageReportRef_ = 0;
  int32_t status_ = 0;
  std::shared_ptr<ReportParameterSet> parameterSet_ = std::make_shared<ReportParameterSet>();
  std::string userContext_;
  Entries temp_{"quillon.ReportPageInstance"};
  Entries userDefined_{"quillon.ReportPageInstance"};
};

}  // namespace quillon
