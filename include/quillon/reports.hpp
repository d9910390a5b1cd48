// quillon — the codes of the report classes (quillon.Report, quillon.ReportPageInstance,
// quillon.ReportParameterSet, quillon.ReportParameter) as named constants for C++ pages.
//
// Contract
//  * Values only: the enumerations are plain 32-bit codes, passed to and returned by the
//    report classes as Long. The library stores every code it is given, also one outside
//    these lists; it acts on rpdtDateTime and rpdtDate (date checks in the render address),
//    rpdtUnknown (the data type of a new parameter) and rsRepStatusUnknown (a report reset
//    for loading).
//  * Pages that call through dispatch read the same constants from an object of
//    quillon.ReportConstants (one read-only member per constant, named as here).
//  * Thread safety: constants; no state.
#pragma once

#include <cstdint>

namespace quillon {

// Data type of a report parameter.
enum ReportParameterDataType : int32_t {
  rpdtNumber = 1,
  rpdtDateTime = 2,
  rpdtText = 3,
  rpdtBoolean = 4,
  rpdtCurrency = 5,
  rpdtDate = 6,
  rpdtUnknown = 7,
  rpdtSQL = 8,
};

// Status of a saved report page instance.
enum ReportPageInstanceStatus : int32_t {
  rpisActive = 1,
  rpisPaused = 2,
  rpisDeleted = 3,
  rpisNotConfigured = 4,
};

// Status of a report.
enum ReportStatusEnum : int32_t {
  rsRepStatusActive = 1,
  rsRepStatusPaused = 2,
  rsRepStatusDeleted = 3,
  rsRepStatusUnknown = 99,
};

}  // namespace quillon
