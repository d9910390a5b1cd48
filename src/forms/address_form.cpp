// BuildAddress: the rows of the address form, the mandatory-field list "AddValidate" that
// AmmendLocation takes after the post, and the address-finder block.
//
// A row whose bit is clear (or that cannot be shown) writes the hidden field of its control
// with the stored value, so that a post of the form gives every stored field back and an
// amendment never stores an empty town or postcode over the member's own.
#include <string>
#include <string_view>

#include "contacts/address.hpp"
#include "core/html.hpp"
#include "core/text.hpp"
#include "core/thread_context.hpp"
#include "forms/form_rows.hpp"
#include "forms/form_validator.hpp"
#include "forms/lookup_lists.hpp"

namespace quillon {
namespace {

using namespace forms;

// Builds the address form as one HTML fragment by walking a constant table of rows beside an array
// of pointers to the stored values, paired by index. Two bit masks steer each row: one decides
// between a visible control and a hidden field, the other whether a visible row joins the
// mandatory list. The list is complete only after the walk, so its hidden field follows the rows,
// along with the location type, the main-location mark and the record's identifiers. When the
// address finder is switched on, its prompt opens the fragment and its script closes it.
enum class Control { DisplayName, Raw, CountryList, Comments };

// One row of the form, in the order written. Bit 0: always written (address line 1).
struct AddressRow {
  // The same bit is tested in both masks: in detailsbitwise to show the row, in mandatorybitwise
  // to require it.
  int16_t bit;
  std::string_view field;  // the posted name, the hidden field's name and the list name
  std::string_view labelKey;
  std::string_view labelDefault;
  Control control;
  // Stops just inside the open quote of the value attribute, so the stored value must be the next
  // thing written. Empty for rows whose control is not Raw.
  std::string_view opening;  // a raw input's text up to the value
};

// Table order is page order, not bit order: Postcode (512) comes before Country (256). A new row
// also needs its pointer at the same index of values in BuildAddress. Country and Cref have
// separate bits, so setting 256 and 1024 asks for both the text box and the list.
constexpr AddressRow kRows[] = {
    {4, "DisplayName", "Display Name", "Display Name:", Control::DisplayName, {}},
    {8, "Differentiator", "Differentiator", "Differentiator:", Control::Raw,
     "<input class=\"AnswerText\" type=\"text\" id=\"Differentiator\" name=\"Differentiator\" maxlength=254 size=40 "
     "value=\""},
    {0, "Add1", "Address1", "Address:", Control::Raw,
     "<input class=\"AnswerText\" type=\"text\" id=\"Add1\" name=\"Add1\" maxlength=100 size=40 value=\""},
    {16, "Add2", "Address2", "", Control::Raw,
     "<input class=\"AnswerText\" type=\"text\" id=\"Add2\" name=\"Add2\" maxlength=100 size=40 value=\""},
    {32, "Add3", "Address3", "", Control::Raw,
     "<input class=\"AnswerText\" type=\"text\" id=\"Add3\" name=\"Add3\" maxlength=100 size=40 value=\""},
    {64, "Town", "Town", "Town", Control::Raw,
     "<input class=\"AnswerText\" type=\"text\" id=\"Town\" name=\"Town\" maxlength=100 size=40 value=\""},
    {128, "County", "County", "County", Control::Raw,
     "<input class=\"AnswerText\" type=\"text\" id=\"County\" name=\"County\" maxlength=100 size=40 value=\""},
    {512, "Postcode", "PostCode", "PostCode", Control::Raw,
     "<input class=\"AnswerMoney\" type=\"text\" id=\"PostCode\" name=\"Postcode\" maxlength=100 size=40 value=\""},
    {256, "Country", "Country", "Country", Control::Raw,
     "<input class=\"AnswerText\" type=\"text\" id=\"Country\" name=\"Country\" maxlength=40 size=40 value=\""},
    {1024, "Cref", "Country", "Country", Control::CountryList, {}},
    {2048, "Comm", "LocationComments", "Comments:", Control::Comments, {}},
};
// Sizes the values array as well as the loop. A row added without its pointer still compiles, but
// leaves a null last entry that the loop would dereference.
constexpr size_t kRowCount = sizeof(kRows) / sizeof(kRows[0]);

constexpr std::string_view kPafScriptInclude =
    "<script src=\"../common/paf.js\" language=\"JavaScript\" type=\"text/javascript\"></script>\r\n";

// The text as the body of a JavaScript string literal between apostrophes, inside a script
// element: letters, digits, blank, "_", "-" and "." stay; everything else becomes \uXXXX (a
// pair of them beyond the basic plane), so no quote, backslash, line end or "</script" can
// end the string or the element.
std::string ScriptString(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  auto unit = [&](uint32_t u) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(u >> shift) & 0xF];
  };
  for (char32_t c : text::Decode(s)) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                       c == '_' || c == '-' || c == '.';
    if (plain) {
      out += static_cast<char>(c);
    } else if (c > 0xFFFF) {
      // Splits a code point above U+FFFF into a surrogate pair. U+1F600 leaves 0xF600; its upper
      // bits 0x3D give D83D and its low ten bits 0x200 give DE00.
      const uint32_t v = static_cast<uint32_t>(c) - 0x10000;
      unit(0xD800 + (v >> 10));
      unit(0xDC00 + (v & 0x3FF));
    } else {
      unit(static_cast<uint32_t>(c));
    }
  }
  return out;
}

}  // namespace

Variant address::BuildAddress(int16_t& detailsbitwise, int16_t& mandatorybitwise, std::string& sfDisplayName,
                              std::string& sfDifferentiator, std::string& sfAdd1, std::string& sfAdd2,
                              std::string& sfAdd3, std::string& sfTown, std::string& sfCounty, std::string& sfPostcode,
                              std::string& sfCountry, std::string& sfCountryRef, int32_t& sfDefaultAddrssType,
                              std::string& sfAddressTypeList, std::string& sfMain, bool& sfShowMain,
                              std::string& sfEntityType, int32_t& sfSysRef, int32_t& sfLocRef, std::string& sfPafPrefix,
                              std::string& sfComments, std::string& connectionString, Variant& oFormValidatorPassed) {
  auto validator = TakeValidator(oFormValidatorPassed, "BuildAddress");
  // Set before the lookups below, since calls such as CountryList are passed no connection of
  // their own.
  ThreadContext::UseConnectionString(connectionString);
  Fragment f(*validator);

  const bool paf = ConfigBoolean("globalEnablePaf");
  const bool displayEditable = ConfigInteger("globalDisplayAsReadOnly") == 1;

  if (paf) {
    f.Line("<tr>").Line("   <td class=\"Text\" colspan=3>");
    f.AddLabel("PAFText",
               "Please enter the house number into address line 1 and the postcode and click 'find "
               "address'.")
        .Add(kCrLf);
    f.AddLabel("PAFButton",
               "<div align=center><input class=\"AnswerButton\" id=\"PafButton\" name=\"PafButton\" value=\"Find "
               "Address\" type=\"Button\" onclick=\"javascript: openPafWindow(this);\"></div>")
        .Add(kCrLf);
    f.Line("   </td>").Line("  </tr>");
  }

  // Must follow kRows entry for entry. The comments come last here, although their parameter
  // stands well after the address fields.
  const std::string* values[kRowCount] = {&sfDisplayName, &sfDifferentiator, &sfAdd1,    &sfAdd2,
                                          &sfAdd3,        &sfTown,           &sfCounty,  &sfPostcode,
                                          &sfCountry,     &sfCountryRef,     &sfComments};
  // "field,label|" of each mandatory row; the label text is reused from row to row.
  std::string mandatoryList, label;
  mandatoryList.reserve(256);
  for (size_t i = 0; i < kRowCount; ++i) {
    const AddressRow& row = kRows[i];
    const std::string& value = *values[i];
    // A zero bit can never test as set in a mask, so it is handled apart and makes the row both
    // shown and mandatory.
    const bool always = row.bit == 0;
    // Skipping here also keeps the row off the mandatory list, even if its mandatory bit is set.
    // With details 0 and mandatory 64|512, only Add1 is listed, so nobody is asked for a field
    // they cannot see.
    if (!always && !BitIsSet(detailsbitwise, row.bit)) {
      f.Hidden(row.field, value, false);
      continue;
    }
    const bool mandatory = always || BitIsSet(mandatorybitwise, row.bit);
    std::string countrySelect;
    // The list is built before RowStart because an empty one turns the whole row into a hidden
    // field; later, the opening markup would already be written.
    if (row.control == Control::CountryList) {
      countrySelect = CountryList(sfCountryRef, mandatory);
      if (countrySelect.empty()) {  // no country to offer: the stored reference goes back as it is
        f.Hidden(row.field, sfCountryRef, false);
        continue;
      }
    }
    // AppendLabel adds to the string, so without this the previous row's label would run into this
    // one.
    label.clear();
    AppendLabel(label, row.labelKey, row.labelDefault);
    const std::string_view mark = mandatory ? kStar : kOptional;
    f.RowStart();
    if (always)
      f.Line("   <td class=\"Text\">*</td>");
    else
      f.MarkCell(mark);
    switch (row.control) {
      case Control::DisplayName:
        f.LabelCell(label);
        f.ValueCell(f.TextField(row.field, "class=\"AnswerText\" maxlength=128 size=40", value, !displayEditable));
        f.End(RowEnd::Indented);
        break;
      case Control::Raw:
        f.LabelCell(label);
        f.CellStart();
        f.RawInput(row.opening, value);
        f.CellEnd();
        f.End(RowEnd::Indented);
        break;
      case Control::CountryList:
        f.LabelCell(label);
        f.ValueCell(countrySelect);
        f.End(RowEnd::Indented);
        break;
      case Control::Comments:
        f.Add("   <td class=\"Text\" valign=\"top\">").Add(label).Add("&nbsp;&nbsp;").Line("   </td>");
        f.Line("   <td class=\"Text\">");
        // The value is encoded so that markup typed into a comment cannot close the text area
        // early.
        f.Add("       <textarea rows=\"4\" class=\"AnswerText\" id=\"Comm\" name=\"Comm\">")
            .Encoded(value)
            .Line("</textarea>");
        f.Line("   </td>");
        f.End(RowEnd::Tight);
        break;
    }
    // With every row shown and mandatory 64|512, the list becomes
    // "Add1,Address:|Town,Town:|Postcode,Postcode:|", given those label texts.
    if (mandatory) {
      mandatoryList += row.field;
      mandatoryList += ',';
      // This row's list label is looked up under "DisplayName", while the visible label uses the
      // key "Display Name", so the two texts can differ.
      if (row.control == Control::DisplayName)
        AppendLabel(mandatoryList, "DisplayName", row.labelDefault);
      else
        mandatoryList += label;
      mandatoryList += '|';
    }
  }

  // Neither mask governs this row, and it adds nothing to the mandatory list.
  f.TypeRowOrHidden(*this, kNineBlankStarCell, "LocType", "Location Type", "LocType", sfAddressTypeList,
                    sfDefaultAddrssType);

  if (sfShowMain) {
    f.RowStart();
    f.MarkCell(kNineBlanks);
    f.LabelCellOf("MainLocation", "Main Location:");
    f.CellStart();
    // An address that is already the main one shows a tick image and posts a hidden "Y", so the
    // form offers no way to untick it. Otherwise a check box is written, and browsers post no
    // main_loc at all when it is left unticked.
    if (text::IEquals(sfMain, "Y")) {
      f.Add("     ").Line(kTickImage);
      f.Hidden("main_loc", "Y");
    } else {
      f.Line("     <input type=\"checkbox\" class=\"AnswerCheckBox\" id=\"main_loc\" name=\"main_loc\" value=\"Y\">");
    }
    f.CellEnd();
    f.End(RowEnd::Indented);
  } else {
    f.Hidden("main_loc", sfMain);
  }

  f.Hidden("EntityType", sfEntityType);
  f.Hidden("SysRef", std::to_string(sfSysRef));
  f.Hidden("LocRef", std::to_string(sfLocRef));
  f.Hidden("AddValidate", mandatoryList);

  if (paf) {
    // The flag belongs to the page object, so a second form built by the same object does not
    // include the script file again.
    if (pafScriptPending) {
      pafScriptPending = false;
      f.Add(kPafScriptInclude);
    }
    // Inline script runs as the browser reaches it, so this block comes after the fields it works
    // on.
    f.Line("<script onerror=\"null\" language=\"JavaScript\">");
    // HTML entities are not decoded inside a script element, so the prefix needs JavaScript
    // escapes instead.
    f.Add("        prefix = '").Add(ScriptString(sfPafPrefix)).Line("';");
    f.Line("");
    f.Line("       //get the form object");
    f.Line("        myForm=getFormName(prefix);");
    f.Line("");
    f.Line("        //prepare the address information");
    f.Line("        prepareAddressForPaf('', myForm);");
    f.Line("");
    f.Line(
        "       //setAddressValuesForPaf(prefix, myForm, '', '', '13 The Road', '', '', 'Surbiton', 'Surrey', 'KT1 "
        "2NU', 'Germany');");
    f.Line("       //clearAddressForPaf(prefix, myForm);");
    f.Line("</script>");
  }
  return Variant(f.Take());
}

namespace {
const AddressMemberGroup kAddressFormMembers([](ClassBuilder<address>& b) {
  // The names follow the parameter order of BuildAddress. When sfMain and sfShowMain are left out,
  // "Y" and true lead to the tick image with its hidden "Y".
  b.Method("BuildAddress", &address::BuildAddress, "detailsbitwise", "mandatorybitwise", Opt("sfDisplayName"),
           Opt("sfDifferentiator"), Opt("sfAdd1"), Opt("sfAdd2"), Opt("sfAdd3"), Opt("sfTown"), Opt("sfCounty"),
           Opt("sfPostcode"), Opt("sfCountry"), Opt("sfCountryRef"), Opt("sfDefaultAddrssType"),
           Opt("sfAddressTypeList"), Opt("sfMain", "Y"), Opt("sfShowMain", true), Opt("sfEntityType"), Opt("sfSysRef"),
           Opt("sfLocRef"), Opt("sfPafPrefix"), Opt("sfComments"), Opt("connectionString"), Opt("oFormValidatorPassed"))
      .Doc(
          "The rows of the address form, with the hidden fields the validator checks and the AddValidate list of "
          "mandatory fields.");
});
}  // namespace

}  // namespace quillon
