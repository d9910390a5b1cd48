/*
 * Supplies the text and row helpers the report classes share, and describes the record classes to
 * the dispatch layer. Apostrophes follow one scheme: texts are turned to display form when read
 * through a converting getter and to stored form when sent to the store, so the same text can pass
 * through either state without its apostrophes multiplying. Each Class() builds one static table
 * of names that all objects of that class share, and the registrations at the end tie the classes
 * to their public names.
 */
#include "reports/report_parameter.hpp"

#include "core/raise.hpp"
#include "core/text.hpp"
#include "core/thread_context.hpp"
#include "reports/report_calls.hpp"
#include "data/data_helpers.hpp"

namespace quillon {

namespace reports {

// The rules of quillon.Helper: "''" back to "'" for display, "'" doubled for SQL.
std::string DisplayForm(std::string_view stored) { return text::Replace(std::string(stored), "''", "'"); }

// Undoubles before doubling, which makes the result the same however often it is applied: "it's"
// and "it''s" both give "it''s". With doubling alone, a loaded and resaved text would gain
// apostrophes each time. The price is that two adjacent apostrophes always count as one, so a text
// cannot carry a literal pair by giving just two.
std::string StoredForm(std::string_view text) { return SqlQuote(DisplayForm(text)); }

// Read afresh on each call and returned as a copy, so a change of the thread's connection string
// takes effect at the next open, and other threads are not affected.
std::string CurrentConnectionString() { return ThreadContext::Current().ConnectionString; }

// Call this right after the query and before the first Field read. It tests only for the end of
// the result, which on a fresh result means that no row came back, and it does not move the
// position. The procedure name and reference serve only the error text.
void RequireRow(const db::Result& r, std::string_view procedure, int32_t reference) {
  if (r.Eof())
    Raise(err::kNoCurrentRecord,
          "Either BOF or EOF is True: " + std::string(procedure) + " returned no row for " + std::to_string(reference),
          "quillon.reports");
}

}  // namespace reports

// Converts to text, then undoubles apostrophes, then trims, and leaves the held value untouched: a
// held " it''s " reads as "it's", and a held number 5 reads as the text "5". The result is
// therefore always a text Variant; code that needs the original kind must use HeldValue. The outer
// std::string makes a copy while the temporary from DisplayForm still exists, so the returned
// Variant does not depend on it.
Variant ReportParameter::ParameterValue() const {
  // ToString raises 94 for a held Null; Empty gives the empty text.
  return Variant(std::string(text::Trim(reports::DisplayForm(value_.ToString()))));
}

// Every property goes through the class's own getter and setter, so callers by name get the same
// conversions as C++ callers: a name set as "it''s" reads back as "it's", while the pass name and
// the default value read back exactly as set. HeldValue is not registered and can be reached only
// from C++.
const ClassInfo& ReportParameter::Class() const {
  using P = ReportParameter;
  // Initialised once, on the first call, and alive until the program ends, so the returned
  // reference stays valid after the object itself is gone.
  static const ClassInfo info =
      ClassBuilder<P>("ReportParameter")
          .Property("ParameterRef", &P::ParameterRef, &P::SetParameterRef)
          .Doc("The stored parameter row; 0 until the parameter is first saved.")
          .Property("ParameterDefinitionRef", &P::ParameterDefinitionRef, &P::SetParameterDefinitionRef)
          .Doc("The parameter definition; also the parameter's key in its set.")
          .Property("ParameterUserDefined", &P::ParameterUserDefined, &P::SetParameterUserDefined)
          .Doc("Whether the page instance's user defined the value.")
          .Property("ParameterName", &P::ParameterName, &P::SetParameterName)
          .Doc("Name of the parameter; read in display form (each '' as ').")
          .Property("ParameterValue", &P::ParameterValue, &P::SetParameterValue)
          .Doc("Value: any kind is stored; read as text in display form, trimmed (a stored Null fails with 94).")
          .Property("ParameterDataType", &P::ParameterDataType, &P::SetParameterDataType)
          .Doc("ReportParameterDataType code; 7 (rpdtUnknown) for a new parameter.")
          .Property("ParameterPrompt", &P::ParameterPrompt, &P::SetParameterPrompt)
          .Doc("Prompt shown for the parameter; read in display form.")
          .Property("ParameterDefPassName", &P::ParameterDefPassName, &P::SetParameterDefPassName)
          .Doc("Name under which the value is passed in the render address; read unchanged.")
          .Property("ParameterDefName", &P::ParameterDefName, &P::SetParameterDefName)
          .Doc("Name of the definition; read in display form.")
          .Property("ParameterDefDefaultValue", &P::ParameterDefDefaultValue, &P::SetParameterDefDefaultValue)
          .Doc("Default value of the definition; read unchanged.")
          .Property("ParameterDefValueType", &P::ParameterDefValueType, &P::SetParameterDefValueType)
          .Doc("ReportParameterDataType code of the definition; 7 for a new parameter.")
          .Property("ParameterDefOrder", &P::ParameterDefOrder, &P::SetParameterDefOrder)
          .Doc("Order of the definition within its report.")
          .Property("ParameterDefPrompt", &P::ParameterDefPrompt, &P::SetParameterDefPrompt)
          .Doc("Prompt of the definition; read in display form.")
          .Property("ParameterUserContext", &P::ParameterUserContext, &P::SetParameterUserContext)
          .Doc("User context of the set that loaded the parameter; read in display form.")
          .Property("ParameterPublic", &P::ParameterPublic, &P::SetParameterPublic)
          .Doc("Whether the saved value is public.")
          .Build();
  return info;
}

// Registers the data members themselves instead of getters, so reads and writes by name reach the
// raw text with its apostrophes still doubled. A new object has value type 0, where a new
// ReportParameter starts at 7.
const ClassInfo& ReportOriginalParameter::Class() const {
  using P = ReportOriginalParameter;
  static const ClassInfo info = ClassBuilder<P>("ReportOriginalParameter")
                                    .Field("ReportParameterDefinitionRef", &P::ReportParameterDefinitionRef)
                                    .Doc("The parameter definition row.")
                                    .Field("ReportRef", &P::ReportRef)
                                    .Doc("The report the definition belongs to.")
                                    .Field("ParameterName", &P::ParameterName)
                                    .Doc("Name of the definition, as stored.")
                                    .Field("ParameterPassName", &P::ParameterPassName)
                                    .Doc("Name under which the value is passed in the render address.")
                                    .Field("ParameterDefaultValue", &P::ParameterDefaultValue)
                                    .Doc("Default value, as stored.")
                                    .Field("ParameterValueType", &P::ParameterValueType)
                                    .Doc("ReportParameterDataType code.")
                                    .Field("ParameterOrder", &P::ParameterOrder)
                                    .Doc("Order of the definition within its report.")
                                    .Field("ParameterPrompt", &P::ParameterPrompt)
                                    .Doc("Prompt, as stored.")
                                    .Build();
  return info;
}

// ReportPageInstance fills these fields and hands the key to its list separately, so a later write
// to ParameterKey changes this field only.
const ClassInfo& ReportPageInstanceTpParam::Class() const {
  using P = ReportPageInstanceTpParam;
  static const ClassInfo info = ClassBuilder<P>("ReportPageInstanceTpParam")
                                    .Field("ParameterKey", &P::ParameterKey)
                                    .Doc("Key of the entry.")
                                    .Field("ParameterValue", &P::ParameterValue)
                                    .Doc("Value of the entry, used as held.")
                                    .Build();
  return info;
}

namespace {

// One captureless lambda per code, giving each constant a callable of the shape Method accepts.
// The object argument is required by that shape but not used; kConstant<rpdtUnknown>, for example,
// returns 7 for any object. Code is an int32_t, so every constant comes back as the same integer
// type whichever enumeration it belongs to.
template <int32_t Code>
const auto kConstant = [](ReportConstants&) { return Code; };

}  // namespace

// Registered as methods without setters, so the codes cannot be changed by name. The three
// families share numbers: 1 is rpdtNumber, rpisActive and rsRepStatusActive alike, so a bare code
// means something only together with the property it came from.
const ClassInfo& ReportConstants::Class() const {
  using C = ReportConstants;
  static const ClassInfo info = ClassBuilder<C>("ReportConstants")
                                    .Method("rpdtNumber", kConstant<rpdtNumber>)
                                    .Doc("ReportParameterDataType: number (1).")
                                    .Method("rpdtDateTime", kConstant<rpdtDateTime>)
                                    .Doc("ReportParameterDataType: date and time (2).")
                                    .Method("rpdtText", kConstant<rpdtText>)
                                    .Doc("ReportParameterDataType: text (3).")
                                    .Method("rpdtBoolean", kConstant<rpdtBoolean>)
                                    .Doc("ReportParameterDataType: boolean (4).")
                                    .Method("rpdtCurrency", kConstant<rpdtCurrency>)
                                    .Doc("ReportParameterDataType: currency (5).")
                                    .Method("rpdtDate", kConstant<rpdtDate>)
                                    .Doc("ReportParameterDataType: date (6).")
                                    .Method("rpdtUnknown", kConstant<rpdtUnknown>)
                                    .Doc("ReportParameterDataType: unknown (7).")
                                    .Method("rpdtSQL", kConstant<rpdtSQL>)
                                    .Doc("ReportParameterDataType: SQL (8).")
                                    .Method("rpisActive", kConstant<rpisActive>)
                                    .Doc("ReportPageInstanceStatus: active (1).")
                                    .Method("rpisPaused", kConstant<rpisPaused>)
                                    .Doc("ReportPageInstanceStatus: paused (2).")
                                    .Method("rpisDeleted", kConstant<rpisDeleted>)
                                    .Doc("ReportPageInstanceStatus: deleted (3).")
                                    .Method("rpisNotConfigured", kConstant<rpisNotConfigured>)
                                    .Doc("ReportPageInstanceStatus: not configured (4).")
                                    .Method("rsRepStatusActive", kConstant<rsRepStatusActive>)
                                    .Doc("ReportStatusEnum: active (1).")
                                    .Method("rsRepStatusPaused", kConstant<rsRepStatusPaused>)
                                    .Doc("ReportStatusEnum: paused (2).")
                                    .Method("rsRepStatusDeleted", kConstant<rsRepStatusDeleted>)
                                    .Doc("ReportStatusEnum: deleted (3).")
                                    .Method("rsRepStatusUnknown", kConstant<rsRepStatusUnknown>)
                                    .Doc("ReportStatusEnum: unknown (99), a report before it is loaded.")
                                    .Build();
  return info;
}

// The registered names carry the "quillon." prefix, while the names given to ClassBuilder do not;
// a renamed class needs both changed.
QUILLON_REGISTER_CLASS("quillon.ReportParameter", ReportParameter);
QUILLON_REGISTER_CLASS("quillon.ReportOriginalParameter", ReportOriginalParameter);
QUILLON_REGISTER_CLASS("quillon.ReportPageInstanceTpParam", ReportPageInstanceTpParam);
QUILLON_REGISTER_CLASS("quillon.ReportConstants", ReportConstants);

}  // namespace quillon
