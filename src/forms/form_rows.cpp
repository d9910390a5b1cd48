// The row conventions of the form builders.
#include "forms/form_rows.hpp"

#include <string>

#include "contacts/address.hpp"
#include "core/html.hpp"
#include "core/raise.hpp"
#include "core/text.hpp"
#include "data/web_text.hpp"
#include "forms/form_validator.hpp"

namespace quillon::forms {

std::string_view Mark(bool locked, bool mandatory) {
  if (locked) return kPadlock;
  return mandatory ? kStar : kOptional;
}

std::string Label(std::string_view key, std::string_view defaultText, std::string_view area) {
  std::string label;
  AppendLabel(label, key, defaultText, area);
  return label;
}

void AppendLabel(std::string& out, std::string_view key, std::string_view defaultText, std::string_view area) {
  const Variant wording = GetWebText(std::string(area), std::string(key), std::string(defaultText));
  if (wording.type() == VarType::String)
    out += wording.AsString();  // read where it is, not copied first
  else
    out += wording.ToString();
}

int16_t ConfigInteger(std::string_view key) { return GetWebConfig(std::string(key), 1).ToInteger(); }

bool ConfigBoolean(std::string_view key) { return GetWebConfig(std::string(key), 4).ToBool(); }

std::string NumberLabel(const NumberNames& names, bool oneField) {
  return Label(names.labelKey, oneField ? names.oneFieldLabel : names.twoFieldLabel);
}

bool BlockOffered(std::string_view switchKey, bool override, bool isUpdate) {
  return ConfigInteger(switchKey) == 1 || override || !isUpdate;
}

std::string ReadonlyWord(std::string_view text) {
  return text::IEquals(text::Trim(text), "readonly") ? std::string(kReadonlyWord) : std::string();
}

std::string GenderRadios(std::string_view gender) {
  std::string s = "<input class=\"AnswerCheckbox\" type=\"radio\" id=\"Gender\" name=\"Gender\" value=\"M\"";
  if (gender == "M") s += " checked";
  s += "> ";
  s += Label("GenderMale", "Male");
  s += "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;";
  s += "<input class=\"AnswerCheckbox\" type=\"radio\" id=\"Gender\" name=\"Gender\" value=\"F\"";
  if (gender == "F") s += " checked";
  s += "> ";
  s += Label("GenderFemale", "Female");
  return s;
}

std::shared_ptr<FormValidator> TakeValidator(const Variant& oFormValidatorPassed, std::string_view operation) {
  std::shared_ptr<FormValidator> v;
  if (oFormValidatorPassed.type() == VarType::Object)
    v = std::dynamic_pointer_cast<FormValidator>(oFormValidatorPassed.ToObject());
  if (!v)
    Raise(err::kObjectRequired,
          std::string(operation) + ": oFormValidatorPassed must hold a quillon.FormValidator object",
          "quillon.address." + std::string(operation));
  return v;
}

std::string JoinedNumber(std::string_view std, std::string_view number) {
  std::string joined(std);
  joined += ' ';
  joined += number;
  return std::string(text::Trim(joined));
}

bool Present(std::string_view value, bool exactCase) {
  if (value.empty()) return false;
  return exactCase ? value != "FALSE" : !text::IEquals(value, "FALSE");
}

Fragment& Fragment::Encoded(std::string_view value) {
  AppendHtmlEncoded(out_, value);
  return *this;
}

Fragment& Fragment::AddLabel(std::string_view key, std::string_view defaultText, std::string_view area) {
  AppendLabel(out_, key, defaultText, area);
  return *this;
}

void Fragment::MarkCell(std::string_view mark) { Add("   <td class=\"Text\">").Add(mark).Line("   </td>"); }

void Fragment::LabelCell(std::string_view label) {
  Add("   <td class=\"Text\">").Add(label).Add("&nbsp;&nbsp;").Line("   </td>");
}

void Fragment::LabelCellOf(std::string_view key, std::string_view defaultText) {
  Add("   <td class=\"Text\">").AddLabel(key, defaultText).Add("&nbsp;&nbsp;").Line("   </td>");
}

void Fragment::ValueCell(std::string_view control) {
  CellStart();
  Add(control);
  CellEnd();
}

void Fragment::Row(std::string_view mark, std::string_view label, std::string_view control, RowEnd end) {
  RowStart();
  MarkCell(mark);
  LabelCell(label);
  ValueCell(control);
  End(end);
}

std::string Fragment::TextField(std::string_view name, std::string_view style, std::string_view value, bool readonly,
                                std::string_view additional) {
  const std::string n(name);
  return validator_.Control("text", n, n, std::string(style), Variant(std::string(value)), readonly, false,
                            std::string(additional));
}

std::string Fragment::HiddenField(std::string_view name, std::string_view value) {
  const std::string n(name);
  return validator_.Hidden(n, n, std::string(value));
}

void Fragment::Hidden(std::string_view name, const std::string& value, bool lineEnd) {
  // The tag FormValidator::Hidden returns, written here without a text of its own.
  validator_.Readonly(std::string(name), value, true);
  Add("<input type=\"hidden\" name=\"").Add(name).Add("\" id=\"").Add(name).Add("\" value=\"");
  Encoded(value).Add("\"/>");
  if (lineEnd) Add(kCrLf);
}

void Fragment::Register(std::string_view name, std::string_view value) {
  validator_.Readonly(std::string(name), std::string(value), true);
}

Fragment& Fragment::RawInput(std::string_view opening, std::string_view value, std::string_view closing) {
  return Add(opening).Encoded(value).Add(closing);
}

void Fragment::TypeRowOrHidden(address& self, std::string_view markCell, std::string_view labelKey,
                               std::string_view labelDefault, std::string_view field, const std::string& list,
                               int32_t type, bool containsBoolean, std::string_view containsPrefix,
                               bool hiddenLineEnd) {
  if (list.empty() || type <= 0) {
    Hidden(field, std::to_string(type), hiddenLineEnd);
    return;
  }
  std::string types = list, select(field), prefix(containsPrefix), noConnection;
  const std::string element =
      self.AddressDropDownList(types, type, select, containsBoolean, prefix, noConnection).ToString();
  RowStart();
  Add(markCell);
  LabelCellOf(labelKey, labelDefault);
  ValueCell(element);
  End(RowEnd::Indented);
}

std::string Fragment::NumberCell(std::string_view control) {
  std::string s("                <td class=\"Text\" align=left>");
  s += control;
  s += "</td>";
  s += kCrLf;
  return s;
}

std::string Fragment::NumberInput(std::string_view cssClass, std::string_view name, int maxLength,
                                  std::string_view value) {
  std::string s("<input class=\"");
  s.append(cssClass).append("\" type=\"text\" id=\"").append(name).append("\" name=\"").append(name);
  s.append("\" maxlength=").append(std::to_string(maxLength)).append(" size=40  value=\"");
  s += HtmlEncode(value);
  s += "\">";
  return s;
}

void Fragment::Telephone(const TelephoneCell& cell, RowEnd end) {
  Add("   <td class=\"Text\">");
  if (cell.openLineEnd) Add(kCrLf);
  Line("        <table border=0 cellpadding=0 cellspacing=0 width=100%>");
  Line("            <tr>");
  Add(cell.numberCells);
  if (cell.extension) {
    Add("                <td class=\"Text\" align=center>&nbsp;").AddLabel("Extension", "Ext:").Line("&nbsp;</td>");
    Add("                <td class=\"Text\" align=right>").Add(cell.extensionControl).Line("</td>");
  }
  Line("            </tr>");
  Add("        </table>");
  if (cell.tableLineEnd) Add(kCrLf);
  Line("   </td>");
  End(end);
}

}  // namespace quillon::forms
