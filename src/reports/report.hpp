// Private header: the public class `Report` (quillon.Report), the page's entry point to the
// report store, and its render address.
//
// LoadReport reads a report's properties, every saved page instance (each with its parameter
// set) and its parameter definitions; CreateNewPageInstance adds a page instance with the
// next free page number and makes it current; SaveReport writes the report and every page
// instance; ReportRenderURL builds the checksummed address of one page instance. Every load
// starts from a reset report. Names and file names read back as stored (apostrophes
// doubled); a save sends them doubled once.
//
// A Report is a C++ range over its page instances and hands an enumerator to dispatch
// (NewEnum). Nothing is trapped: a failing procedure call, a missing row, a Null read as a
// number or text, or a page instance or definition returned twice fails the call, and what
// was done before stays done. A report belongs to the thread that made it.
#pragma once

#include <quillon/quillon.hpp>
#include <quillon/reports.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/dispatch.hpp"
#include "core/keyed_collection.hpp"
#include "reports/report_page_instance.hpp"
#include "reports/report_parameter.hpp"

namespace quillon {

namespace reports {
// The text in the address's encoding: letters and digits stay, a blank becomes "+", every
// other character "%" and its Windows-1252 code in upper-case hexadecimal without leading
// zeros ("%9" for a tab, "%3F" for a character outside the code page).
std::string UrlEncode(std::string_view text);
// The day, month and year pairs of a date with their checksums and the date-check flag.
std::string BuildDateCheck(Date d, int32_t position, std::string_view passName, std::string_view key);
}  // namespace reports

class Report : public Object {
 public:
  int16_t Report_REF() const { return reportRef_; }
  std::string ReportName() const { return name_; }
  void SetReportName(const std::string& v) { name_ = v; }
  std::string ReportFileNameOld() const { return fileNameOld_; }
  std::string ReportFileNameNew() const { return fileNameNew_; }
  int32_t ReportStatus() const { return status_; }
  void SetReportStatus(int32_t v) { status_ = v; }
  int16_t PageInstanceCount() const { return static_cast<int16_t>(pageInstances_.Count()); }
  std::shared_ptr<Enumerator> NewEnum() const { return pageInstances_.NewEnum(); }
  std::string ReportUserContext() const { return userContext_; }
  void SetReportUserContext(const std::string& v) { userContext_ = v; }
  // Both fail with error 424 on a report that was never loaded.
  int16_t OriginalParameterCount() const;
  std::shared_ptr<ReportOriginalParameter> OriginalParameterItem(Variant& vIndex) const;
  std::shared_ptr<ReportPageInstance> CurrentPageInstance() const;
  void SetupReportToRender(int16_t& theReportRef, int16_t& theReportPageRef, std::string& strConnectionString);
  std::string ReportRenderURL(std::string& theGlobalHashKey, int16_t& ReportPageInstanceRef) const;
  std::shared_ptr<ReportPageInstance> PageInstanceItem(Variant& vIndex) const { return pageInstances_.At(vIndex); }
  void LoadReport(int16_t& theReportRef, std::string& theUserContext, std::string& theConnectionString);
  void CreateNewPageInstance(int16_t& theReportRef, std::string& thePageName, std::string& theUserContext,
                             std::string& theConnectionString);
  void SaveReport();

  // A C++ range over the page instances in collection order.
  auto begin() const { return pageInstances_.begin(); }
  auto end() const { return pageInstances_.end(); }

  const ClassInfo& Class() const override;

 private:
  using Definitions = KeyedCollection<ReportOriginalParameter>;
  void ResetReport();
  void AddPageInstance(int16_t ref);
  const Definitions& OriginalParameters() const;

  int16_t reportRef_ = 0;
  std::string name_;
  std::string fileNameOld_;
  std::string fileNameNew_;
  int32_t status_ = 0;
  KeyedCollection<ReportPageInstance> pageInstances_{"quillon.Report"};
  std::string userContext_;
  std::string renderFileName_;
  int16_t currentPageRef_ = 0;
  std::optional<Definitions> originalParameters_;  // made by the first load
};

}  // namespace quillon
