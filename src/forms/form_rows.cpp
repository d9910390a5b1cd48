// The row conventions of the form builders.
#include "forms/form_rows.hpp"

#include <charconv>
#include <string>

#include "contacts/address.hpp"
#include "core/html.hpp"
#include "core/raise.hpp"
#include "core/text.hpp"
#include "data/web_text.hpp"
#include "forms/form_validator.hpp"

namespace quillon::forms {

// Builds the HTML table rows of the forms from small pieces. Fragment appends to one output
// string, mostly in chained calls, and turns to its validator for text and hidden controls; the
// free functions supply marks, labels, settings and argument checks. Values pass through Encoded,
// while marks, labels and finished controls are added as they stand. Nothing checks the order of
// calls: a row needs its start, its cells and then its end, and TelephoneStart needs
// ExtensionStart and TelephoneEnd after it. A lock takes precedence over the mandatory star.
std::string_view Mark(bool locked, bool mandatory) {
  if (locked) return kPadlock;
  return mandatory ? kStar : kOptional;
}

std::string Label(std::string_view key, std::string_view defaultText, std::string_view area) {
  std::string label;
  AppendLabel(label, key, defaultText, area);
  return label;
}

// The wording is not HTML-encoded here, so entities in it stay intact. A result that is not a
// string is converted to text first.
void AppendLabel(std::string& out, std::string_view key, std::string_view defaultText, std::string_view area) {
  const Variant wording = GetWebText(std::string(area), std::string(key), std::string(defaultText));
  if (wording.type() == VarType::String)
    out += wording.AsString();  // read where it is, not copied first
  else
    out += wording.ToString();
}

int16_t ConfigInteger(std::string_view key) { return GetWebConfig(std::string(key), 1).ToInteger(); }

bool ConfigBoolean(std::string_view key) { return GetWebConfig(std::string(key), 4).ToBool(); }

// Offered if any one condition holds, and the switch must be exactly 1. The setting is read first,
// even when override already decides the matter. An update with switch 0 and no override is the
// case that gets no block.
bool BlockOffered(std::string_view switchKey, bool override, bool isUpdate) {
  return ConfigInteger(switchKey) == 1 || override || !isUpdate;
}

// Ignores case and outer blanks but returns the fixed constant, so the caller's own spelling never
// reaches the markup. Other text gives an empty string.
std::string ReadonlyWord(std::string_view text) {
  return text::IEquals(text::Trim(text), "readonly") ? std::string(kReadonlyWord) : std::string();
}

std::shared_ptr<FormValidator> TakeValidator(const Variant& oFormValidatorPassed, std::string_view operation) {
  std::shared_ptr<FormValidator> v;
  // A value that is no object and an object of another class both leave v empty and end in the
  // same error, so callers can use the result without a null check.
  if (oFormValidatorPassed.type() == VarType::Object)
    v = std::dynamic_pointer_cast<FormValidator>(oFormValidatorPassed.ToObject());
  if (!v)
    Raise(err::kObjectRequired,
          std::string(operation) + ": oFormValidatorPassed must hold a quillon.FormValidator object",
          "quillon.address." + std::string(operation));
  return v;
}

// Trimming removes the joining blank when one part is empty: no code and 555 gives 555, and two
// empty parts give an empty string.
std::string JoinedNumber(std::string_view std, std::string_view number) {
  std::string joined(std);
  joined += ' ';
  joined += number;
  return std::string(text::Trim(joined));
}

// An empty value is missing in both modes. With exactCase only FALSE in capitals is missing as
// well, so false is present; without it both spellings are missing. Blanks are not trimmed and
// count as a value.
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

void Fragment::MarkCell(std::string_view mark) { Add("   <td class=\"Text\">").Add(mark).Add(kCellEnd); }

void Fragment::LabelCell(std::string_view label) {
  Add("   <td class=\"Text\">").Add(label).Add("&nbsp;&nbsp;   </td>\r\n");
}

void Fragment::LabelCellOf(std::string_view key, std::string_view defaultText) {
  // The cell opening is appended before the lookup runs, so an error in the lookup leaves an open
  // cell in the output.
  Add("   <td class=\"Text\">").AddLabel(key, defaultText).Add("&nbsp;&nbsp;   </td>\r\n");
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

// Returns the control instead of appending it, so the caller can place it in a cell. The name
// doubles as the id.
std::string Fragment::TextField(std::string_view name, std::string_view style, std::string_view value, bool readonly,
                                std::string_view additional) {
  const std::string n(name);
  return validator_.Control("text", n, n, std::string(style), Variant(std::string(value)), readonly, false,
                            std::string(additional));
}

void Fragment::Hidden(std::string_view name, const std::string& value, bool lineEnd) {
  validator_.AppendHidden(out_, name, name, value);
  if (lineEnd) Add(kCrLf);
}

// Compares exactly, so an empty value or a lower-case m leaves both buttons unchecked.
void Fragment::GenderRadios(std::string_view gender) {
  Add("<input class=\"AnswerCheckbox\" type=\"radio\" id=\"Gender\" name=\"Gender\" value=\"M\"");
  if (gender == "M") Add(" checked");
  Add("> ").AddLabel("GenderMale", "Male").Add("&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;");
  Add("<input class=\"AnswerCheckbox\" type=\"radio\" id=\"Gender\" name=\"Gender\" value=\"F\"");
  if (gender == "F") Add(" checked");
  Add("> ").AddLabel("GenderFemale", "Female");
}

// Tells the validator about a field without appending any markup here.
void Fragment::Register(std::string_view name, std::string_view value) {
  validator_.Readonly(std::string(name), std::string(value), true);
}

// Pass the value unencoded: it is encoded here, whereas opening and closing are copied as they
// are.
Fragment& Fragment::RawInput(std::string_view opening, std::string_view value, std::string_view closing) {
  return Add(opening).Encoded(value).Add(closing);
}

void Fragment::TypeRowOrHidden(address& self, std::string_view markCell, std::string_view labelKey,
                               std::string_view labelDefault, std::string_view field, const std::string& list,
                               int32_t type, bool containsBoolean, std::string_view containsPrefix,
                               bool hiddenLineEnd) {
  // Without a list, or with a type of 0 or less, there is nothing to preselect, so the number is
  // posted unseen. List 1,2 with type 0 gives a hidden 0.
  if (list.empty() || type <= 0) {
    Hidden(field, std::to_string(type), hiddenLineEnd);
    return;
  }
  // Local strings for the call below, so the caller's list stays unchanged whatever the call does
  // with its arguments.
  std::string types = list, select(field), prefix(containsPrefix), noConnection;
  // Built before RowStart, so an error here leaves no half-written row behind.
  const std::string element =
      self.AddressDropDownList(types, type, select, containsBoolean, prefix, noConnection).ToString();
  RowStart();
  // Added without a cell around it: the caller passes a complete mark cell, or nothing for a row
  // without one.
  Add(markCell);
  LabelCellOf(labelKey, labelDefault);
  ValueCell(element);
  End(RowEnd::Indented);
}

Fragment& Fragment::NumberInput(std::string_view cssClass, std::string_view name, int maxLength,
                                std::string_view value) {
  // A 32-bit int takes at most 11 characters. to_chars writes no terminating zero, so the length
  // comes from the end pointer.
  char digits[12];
  const char* end = std::to_chars(digits, digits + sizeof digits, maxLength).ptr;
  // Class and name are not encoded, so a name with a differentiator must be checked before it gets
  // here.
  Add("<input class=\"").Add(cssClass).Add("\" type=\"text\" id=\"").Add(name).Add("\" name=\"").Add(name);
  Add("\" maxlength=").Add(std::string_view(digits, static_cast<size_t>(end - digits))).Add(" size=40  value=\"");
  return Encoded(value).Add("\">");
}

// Leaves the cell, the inner table and its row open; TelephoneEnd closes them.
void Fragment::TelephoneStart(bool openLineEnd) {
  Add("   <td class=\"Text\">");
  if (openLineEnd) Add(kCrLf);
  Add("        <table border=0 cellpadding=0 cellspacing=0 width=100%>\r\n");
  Add("            <tr>\r\n");
}

// Leaves the second cell open. The caller adds the extension input and closes that cell before
// TelephoneEnd.
void Fragment::ExtensionStart() {
  Add("                <td class=\"Text\" align=center>&nbsp;").AddLabel("Extension", "Ext:").Add("&nbsp;</td>\r\n");
  Add("                <td class=\"Text\" align=right>");
}

// Closes the inner row and table, then the outer cell and row. The tests expect tableLineEnd and
// openLineEnd to agree: both breaks with two number fields, neither with one.
void Fragment::TelephoneEnd(RowEnd end, bool tableLineEnd) {
  Add("            </tr>\r\n");
  Add("        </table>");
  if (tableLineEnd) Add(kCrLf);
  Add(kCellEnd);
  End(end);
}

}  // namespace quillon::forms
