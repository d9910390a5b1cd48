// Private header: the row conventions every form builder of `address` writes with.
//
// A builder returns a fragment, a run of table rows the page places inside its own form
// table. The rows, marks, label lookups, controls, telephone cell, main flag and type rows
// are written here, once; each builder holds its own rows as data and hands them to these
// helpers. Every value from the database or the post is HTML-encoded exactly once: raw input
// tags and hidden fields encode here, straight into the fragment, and the validator registers
// the raw value; validator fields (TextField) leave the encoding to the validator.
//
// The helpers append into the fragment's one buffer rather than returning texts, so that a
// form costs few allocations and each byte is written once: the builders run on every core
// at once, where allocation and copying are what limits them.
//
// Thread: a Fragment and the validator it writes through belong to the calling thread.
// Errors: label, setting and list lookups propagate their quillon::Error.
#pragma once

#include <quillon/quillon.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace quillon {

class FormValidator;
class address;

namespace forms {

inline constexpr std::string_view kCrLf = "\r\n";
inline constexpr std::string_view kPadlock = "<img src=\"../custom/padlock.gif\" border=0 title=\"Read Only\">";
inline constexpr std::string_view kTickImage = "<img src=\"../custom/tickbox_on.gif\" border=0>";
inline constexpr std::string_view kStar = "*";
inline constexpr std::string_view kOptional = "&nbsp;";
inline constexpr std::string_view kNineBlankStar = "         *";
inline constexpr std::string_view kNineBlanks = "         ";
// The mark cell of a type row: nine blanks and a star.
inline constexpr std::string_view kNineBlankStarCell = "   <td class=\"Text\">         *   </td>\r\n";

// The end of a cell, CR LF included.
inline constexpr std::string_view kCellEnd = "   </td>\r\n";

// How a row ends: "</tr>" CR LF or "  </tr>" CR LF.
enum class RowEnd { Tight, Indented };

// The padlock when the field is shown read-only, else "*" or "&nbsp;".
std::string_view Mark(bool locked, bool mandatory);

// The label in area "General" (or the area given) through GetWebText, as text.
std::string Label(std::string_view key, std::string_view defaultText, std::string_view area = "General");
// The same label appended to `out`.
void AppendLabel(std::string& out, std::string_view key, std::string_view defaultText,
                 std::string_view area = "General");
// A switch through GetWebConfig as a 16-bit integer (kind 1) or as a boolean (kind 4).
int16_t ConfigInteger(std::string_view key);
bool ConfigBoolean(std::string_view key);

// "True" or "False", as booleans are written into texts.
inline std::string_view BooleanWord(bool b) { return b ? "True" : "False"; }

// The validator held by `oFormValidatorPassed`; fails with error 424 naming `operation` when
// it holds no FormValidator object.
std::shared_ptr<FormValidator> TakeValidator(const Variant& oFormValidatorPassed, std::string_view operation);

// Dialling code, a blank and the number, trimmed at both ends: the one-field layout's value.
std::string JoinedNumber(std::string_view std, std::string_view number);

// A text is "present" for the quick-details form: not empty and not the word FALSE (letter
// case ignored unless `exactCase`).
bool Present(std::string_view value, bool exactCase = false);

// The names and labels of a telephone or fax number's fields and of its type row.
struct NumberNames {
  std::string_view std, number, extension;  // posted names: "TelephoneStd", "Telephone", ...
  std::string_view labelKey;                // "Telephone" or "Fax"
  std::string_view oneFieldLabel, twoFieldLabel;
  std::string_view typeField, typeLabelDefault;  // "TelephoneType", "Telephone Type"
};
inline constexpr NumberNames kTelephoneNames{"TelephoneStd", "Telephone",       "TelephoneExt",  "Telephone",
                                             "Telephone:",   "Tel STD/Number:", "TelephoneType", "Telephone Type"};
inline constexpr NumberNames kFaxNames{
    "FaxStd", "Fax", "FaxExt", "Fax", "Fax:", "Fax STD/Number:", "FaxType", "Fax Type"};

// The three masks of a form: rows shown, marked mandatory, rendered read-only.
struct Masks {
  int16_t details, mandatory, readonly;
  bool Shown(int16_t bit) const { return (details & bit) != 0; }
  bool Mandatory(int16_t bit) const { return (mandatory & bit) != 0; }
  bool ReadOnly(int16_t bit) const { return (readonly & bit) != 0; }
};

// Whether a form offers its e-mail or telephone block: the site's switch is 1, the page
// overrides it, or the record is new.
bool BlockOffered(std::string_view switchKey, bool override, bool isUpdate);

// " ReadOnly" when the text is the word readonly (letter case and surrounding blanks
// ignored), otherwise the empty text.
std::string ReadonlyWord(std::string_view text);
inline constexpr std::string_view kReadonlyWord = " ReadOnly";

// The fragment a builder writes, and the validator it registers fields with.
class Fragment {
 public:
  // Room for a whole form's rows up front, so that the text is not moved as it grows.
  explicit Fragment(FormValidator& validator) : validator_(validator) { out_.reserve(8192); }

  Fragment& Add(std::string_view text) {
    out_ += text;
    return *this;
  }
  // The text followed by CR LF.
  Fragment& Line(std::string_view text) {
    out_ += text;
    out_ += kCrLf;
    return *this;
  }
  // The value HTML-encoded.
  Fragment& Encoded(std::string_view value);
  // The label through GetWebText (see Label).
  Fragment& AddLabel(std::string_view key, std::string_view defaultText, std::string_view area = "General");

  // The five pieces of a standard row: "<tr>", mark cell, label cell ("&nbsp;&nbsp;" after the
  // label), value cell and the row end.
  void Row(std::string_view mark, std::string_view label, std::string_view control, RowEnd end);
  void RowStart() { Add("<tr>\r\n"); }
  void MarkCell(std::string_view mark);
  void LabelCell(std::string_view label);
  // The label cell of the label looked up through GetWebText (see Label).
  void LabelCellOf(std::string_view key, std::string_view defaultText);
  // The label cell of a number, its label for the layout: one field when "globalTelNoDisp" is 0.
  void NumberLabelCell(const NumberNames& names, bool oneField) {
    LabelCellOf(names.labelKey, oneField ? names.oneFieldLabel : names.twoFieldLabel);
  }
  void ValueCell(std::string_view control);
  // A value cell written in place: its opening, then the control, then CellEnd.
  void CellStart() { Add("   <td class=\"Text\">"); }
  void CellEnd() { Add(kCellEnd); }
  void End(RowEnd end) { Add(end == RowEnd::Tight ? "</tr>\r\n" : "  </tr>\r\n"); }

  // The validator's text field (type "text", name and id `name`, no tick).
  std::string TextField(std::string_view name, std::string_view style, std::string_view value, bool readonly,
                        std::string_view additional = {});
  // The validator's hidden field (the tag of FormValidator::Hidden, name and id `name`), written
  // in place and registered with its raw value, with CR LF after it when `lineEnd`.
  void Hidden(std::string_view name, const std::string& value, bool lineEnd = true);
  // The two gender radio buttons, the one of `gender` ("M" or "F", exact) ticked.
  void GenderRadios(std::string_view gender);

  // Registers a value the page expects back unchanged, for a field written as a raw tag.
  void Register(std::string_view name, std::string_view value);

  // A raw input tag: its fixed opening (ending with the value attribute's opening quote), the
  // encoded value and `closing`.
  Fragment& RawInput(std::string_view opening, std::string_view value, std::string_view closing = "\">");

  // The type row of a type field: when the list is not empty and the type above 0, a row with
  // `markCell` (the whole mark cell's text, CR LF included), `label` and the drop-down list;
  // otherwise the hidden field with the type in decimal, with CR LF when `hiddenLineEnd`.
  void TypeRowOrHidden(address& self, std::string_view markCell, std::string_view labelKey,
                       std::string_view labelDefault, std::string_view field, const std::string& list, int32_t type,
                       bool containsBoolean = false, std::string_view containsPrefix = {}, bool hiddenLineEnd = true);

  // The telephone cell, written in order: TelephoneStart (the value cell and the inner
  // table's opening, CR LF after the cell's opening when `openLineEnd`), one number cell per
  // field, then (unless the layout has no extension) ExtensionStart, the extension's control
  // and ExtensionEnd, then TelephoneEnd (the closings, CR LF after "        </table>" when
  // `tableLineEnd`, and the row end). Fields register in the order they are written.
  void TelephoneStart(bool openLineEnd = true);
  // A number cell: "                <td class=\"Text\" align=left>", the control, "</td>" CR LF.
  void NumberCell(std::string_view control) {
    NumberCellStart();
    Add(control);
    NumberCellEnd();
  }
  void NumberCellStart() { Add("                <td class=\"Text\" align=left>"); }
  void NumberCellEnd() { Add("</td>\r\n"); }
  // A raw input of the telephone cell: <input class="cssClass" type="text" id="name"
  // name="name" maxlength=n size=40  value="..."> with the value encoded.
  Fragment& NumberInput(std::string_view cssClass, std::string_view name, int maxLength, std::string_view value);
  // The extension's label cell and the opening of its field's cell.
  void ExtensionStart();
  void ExtensionEnd() { Add("</td>\r\n"); }
  void TelephoneEnd(RowEnd end, bool tableLineEnd = true);

  std::string Take() { return std::move(out_); }

 private:
  FormValidator& validator_;
  std::string out_;
};

}  // namespace forms
}  // namespace quillon
