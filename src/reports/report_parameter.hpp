// Private header: the record classes of the report store and the text forms they share.
//
// ReportParameter (quillon.ReportParameter) — one parameter of a report page instance: its
//   own value and the properties copied from its definition. Texts of the report store are
//   held in stored form (every apostrophe doubled); the getters of name, value, prompt,
//   definition name, definition prompt and user context return the display form (each "''"
//   read as "'"); the setters store what they are given. The value getter gives a text: the
//   held value converted to text, in display form, trimmed of blanks; a held Null fails with
//   error 94.
// ReportOriginalParameter (quillon.ReportOriginalParameter) — one parameter definition of a
//   report: plain fields, no conversion.
// ReportPageInstanceTpParam (quillon.ReportPageInstanceTpParam) — a key and a value a page
//   instance carries for one render: two plain text fields.
// ReportConstants (quillon.ReportConstants) — the codes of include/quillon/reports.hpp
//   through dispatch.
//
// The records hold data only and belong to the thread that made them.
#pragma once

#include <quillon/quillon.hpp>
#include <quillon/reports.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "core/dispatch.hpp"

namespace quillon {

namespace reports {
// The display form of a stored text: every "''" turned into "'".
std::string DisplayForm(std::string_view stored);
// The form a text is sent to the report store in: the display form with every apostrophe
// doubled once, so a text given in stored or in display form is stored the same.
std::string StoredForm(std::string_view text);
// The connection string every report class opens its connections with: the thread's.
std::string CurrentConnectionString();
}  // namespace reports

class ReportParameter : public Object {
 public:
  int16_t ParameterRef() const { return parameterRef_; }
  void SetParameterRef(int16_t v) { parameterRef_ = v; }
  int16_t ParameterDefinitionRef() const { return definitionRef_; }
  void SetParameterDefinitionRef(int16_t v) { definitionRef_ = v; }
  bool ParameterUserDefined() const { return userDefined_; }
  void SetParameterUserDefined(bool v) { userDefined_ = v; }
  std::string ParameterName() const { return reports::DisplayForm(name_); }
  void SetParameterName(const std::string& v) { name_ = v; }
  Variant ParameterValue() const;
  void SetParameterValue(const Variant& v) { value_ = v; }
  int32_t ParameterDataType() const { return dataType_; }
  void SetParameterDataType(int32_t v) { dataType_ = v; }
  std::string ParameterPrompt() const { return reports::DisplayForm(prompt_); }
  void SetParameterPrompt(const std::string& v) { prompt_ = v; }
  std::string ParameterDefPassName() const { return defPassName_; }
  void SetParameterDefPassName(const std::string& v) { defPassName_ = v; }
  std::string ParameterDefName() const { return reports::DisplayForm(defName_); }
  void SetParameterDefName(const std::string& v) { defName_ = v; }
  std::string ParameterDefDefaultValue() const { return defDefaultValue_; }
  void SetParameterDefDefaultValue(const std::string& v) { defDefaultValue_ = v; }
  int32_t ParameterDefValueType() const { return defValueType_; }
  void SetParameterDefValueType(int32_t v) { defValueType_ = v; }
  int16_t ParameterDefOrder() const { return defOrder_; }
  void SetParameterDefOrder(int16_t v) { defOrder_ = v; }
  std::string ParameterDefPrompt() const { return reports::DisplayForm(defPrompt_); }
  void SetParameterDefPrompt(const std::string& v) { defPrompt_ = v; }
  std::string ParameterUserContext() const { return reports::DisplayForm(userContext_); }
  void SetParameterUserContext(const std::string& v) { userContext_ = v; }
  bool ParameterPublic() const { return public_; }
  void SetParameterPublic(bool v) { public_ = v; }

  // The value as held, before any conversion.
  const Variant& HeldValue() const { return value_; }

  const ClassInfo& Class() const override;

 private:
  int16_t parameterRef_ = 0;
  int16_t definitionRef_ = 0;
  bool userDefined_ = false;
  std::string name_;
  Variant value_{std::string()};
  int32_t dataType_ = rpdtUnknown;
  std::string prompt_;
  std::string defPassName_;
  std::string defName_;
  std::string defDefaultValue_;
  int32_t defValueType_ = rpdtUnknown;
  int16_t defOrder_ = 0;
  std::string defPrompt_;
  std::string userContext_;
  bool public_ = false;
};

class ReportOriginalParameter : public Object {
 public:
  int16_t ReportParameterDefinitionRef = 0;
  int16_t ReportRef = 0;
  std::string ParameterName;
  std::string ParameterPassName;
  std::string ParameterDefaultValue;
  int32_t ParameterValueType = 0;
  int16_t ParameterOrder = 0;
  std::string ParameterPrompt;

  const ClassInfo& Class() const override;
};

class ReportPageInstanceTpParam : public Object {
 public:
  std::string ParameterKey;
  std::string ParameterValue;

  const ClassInfo& Class() const override;
};

class ReportConstants : public Object {
 public:
  const ClassInfo& Class() const override;
};

}  // namespace quillon
