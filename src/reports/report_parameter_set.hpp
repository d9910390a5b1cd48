// Private header: the public class `ReportParameterSet` (quillon.ReportParameterSet), the
// parameters of one report page instance keyed by their definition reference in decimal.
//
// LoadReportParameters fills the set in two passes over the report store: every definition
// of the report with its default value, then the values saved for the page instance, each of
// which replaces the default of its definition and moves to the end. Both passes run on the
// thread's report connection (ThreadContext::ReportConnection), which the load and
// AddParameter open, replacing one left open, and close again at their normal end; a failure
// leaves it open until the next of them replaces it. SaveReportParameters updates the rows of
// parameters that have a reference and inserts the others, keeping the new reference in the
// parameter so that the next save updates, and records each parameter's cross-reference row.
//
// Nothing is trapped: a failing procedure call, a missing row or a Null read as a number or
// text fails the call with its error, and what was done before stays done. A set belongs to
// the thread that made it.
#pragma once

#include <quillon/quillon.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include "core/dispatch.hpp"
#include "core/keyed_collection.hpp"
#include "reports/report_parameter.hpp"

namespace quillon {

class ReportParameterSet : public Object {
 public:
  std::shared_ptr<Enumerator> NewEnum() const { return parameters_.NewEnum(); }
  int16_t ParameterCount() const { return static_cast<int16_t>(parameters_.Count()); }
  void LoadReportParameters(int16_t& theReportPageInstanceRef, int16_t& theReportRef, std::string& theUserContext);
  void AddParameter(int16_t& theParameterDefRef, bool& theParameterUserDefined, std::string& theParameterName,
                    Variant& theParameterValue, std::string& theParameterPrompt, int32_t& theParameterDataType,
                    int16_t& theParameterRef, bool& theParameterPublic);
  // AddParameter on the report connection already open; error 424 when it is not.
  void privAddParameter(int16_t& theParameterDefRef, bool& theParameterUserDefined, std::string& theParameterName,
                        Variant& theParameterValue, std::string& theParameterPrompt, int32_t& theParameterDataType,
                        int16_t& theParameterRef, bool& theParameterPublic);
  void ClearReportParameters() { parameters_.Clear(); }
  std::shared_ptr<ReportParameter> Item(const Variant& vIndex) const { return parameters_.At(vIndex); }
  void SaveReportParameters();

  // A C++ range over the parameters in set order.
  auto begin() const { return parameters_.begin(); }
  auto end() const { return parameters_.end(); }

  const std::string& UserContext() const { return userContext_; }
  int16_t PageInstanceRef() const { return pageInstanceRef_; }

  const ClassInfo& Class() const override;

 private:
  KeyedCollection<ReportParameter> parameters_{"quillon.ReportParameterSet"};
  std::string userContext_;
  int16_t pageInstanceRef_ = 0;
};

}  // namespace quillon
