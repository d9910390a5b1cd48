// BuildCompany: the rows of the organisation form. A field is locked when its read-only bit
// is set, unless it is empty and mandatory at once (it stays editable so it can be filled in).
#include <string>
#include <string_view>

#include "contacts/address.hpp"
#include "core/html.hpp"
#include "core/thread_context.hpp"
#include "forms/form_rows.hpp"
#include "forms/form_validator.hpp"

namespace quillon {
namespace {

using namespace forms;

// The scripts that show a star in a type row's mark while its number or address is filled in.
std::string MandatoryStarScript(std::string_view spanId) {
  // The result is a whole attribute in double quotes, so the script inside uses single quotes. The
  // id is put in unencoded and must match the one given to SpanMarkCell, or the script finds no
  // element to change.
  const std::string id(spanId);
  return "onKeyUp=\"if (this.value == '') {document.getElementById('" + id +
         "').innerHTML='';} else {document.getElementById('" + id + "').innerHTML='*';}\"";
}

// The span starts empty, even when the form opens with a value already filled in; the star appears
// on the first key released in the field that carries the script.
std::string SpanMarkCell(std::string_view spanId) {
  return "   <td class=\"Text\">         <span id=\"" + std::string(spanId) + "\"></span>   </td>\r\n";
}

constexpr std::string_view kIndentedPadlock =
    "        <img src=\"../custom/padlock.gif\" border=0 title=\"Read Only\">";

// A number row of the form and what differs between telephone and fax.
struct CompanyNumber {
  // One bit serves all three masks: in detailsbitwise it shows the row, in mandatorybitwise it
  // marks it and in readonlybitwise it locks it.
  int16_t bit;
  // This bit works in the opposite sense: when it is set in detailsbitwise, the extension is left
  // out.
  int16_t hideExtensionBit;
  const NumberNames& names;
  // Ties the number's input to the type row below it: the script on the input writes its star into
  // the span with this id.
  std::string_view spanId;
  std::string_view oneFieldStyle;  // of the one-field number
  std::string_view stdStyle;       // of the dialling code (two-field layout)
  bool stdScript;                  // the dialling code carries the star script
  bool numberScript;               // the two-field number carries it
  // Read only in the two-field layout; with one field, both kinds share a fixed style given at the
  // call.
  std::string_view twoFieldExtensionStyle;
};
// Telephone first, then fax. BuildCompany pairs these entries by index with its own table of
// values, so both tables must keep the same order.
constexpr CompanyNumber kCompanyNumbers[] = {
    {16, 512, kTelephoneNames, "telephonetype_mandatory", "class=\"AnswerDateTime\" type=\"text\" maxlength=18 size=40",
     "class=\"AnswerYesNo\" type=\"text\" maxlength=10 size=40", true, true,
     "class=\"AnswerYesNo\" type=\"text\" maxlength=10 size=40"},
    {32, 8, kFaxNames, "faxtype_mandatory", "class=\"AnswerDateTime\" maxlength=18 size=40",
     "class=\"AnswerYesNo\" maxlength=10 size=40", false, false, "class=\"AnswerYesNo\" maxlength=10 size=40"},
};

// A row of the organisation's type, status or head count: four-blank cells, every piece on
// its own line.
void WriteDetailRow(Fragment& f, std::string_view mark, std::string_view label, std::string_view value) {
  // The value is added without a line end, so a caller who wants the closing tag on a new line
  // must end the value with one. The type row's fixed field does this; the lists and the head
  // count do not.
  f.Line("<tr>").Line("    <td class=\"Text\">").Line(mark).Line("    </td>");
  f.Line("    <td class=\"Text\">").Add(label).Line("&nbsp;&nbsp;").Line("    </td>");
  f.Line("    <td class=\"Text\">").Add(value).Line("    </td>").Line("</tr>");
}

}  // namespace

// Writes the rows in a fixed order: name, e-mail, telephone, fax, parent, type, status and head
// count. The three masks decide what is shown, starred and locked, while settings decide whether
// the e-mail and number blocks are offered at all. Locked and hidden fields are registered as they
// are written. Readonly is also a result: it is rewritten for the caller.
Variant address::BuildCompany(int16_t& detailsbitwise, int16_t& mandatorybitwise, int16_t& readonlybitwise,
                              bool& IsUpdate, std::string& Readonly, std::string& sfCompanyName, std::string& sfEmail,
                              std::string& sfTelSTD, std::string& sfTelNo, std::string& sfTelExt, std::string& sfFaxSTD,
                              std::string& sfFaxNo, std::string& sfFaxExt, bool& Override, int32_t& sfEmailType,
                              int32_t& sfTelephoneType, int32_t& sfFaxType, std::string& sfEmailTypeList,
                              std::string& sfTelephoneTypeList, std::string& sfFaxTypeList, bool& sfCustom,
                              std::string& sfParentName, int32_t& ParentRef, std::string& sfOrgType,
                              std::string& sfOrgTypeList, int32_t& sfOrgTypeRef, std::string& sfOrgSts,
                              std::string& sfOrgStsList, int32_t& sfOrgStsRef, std::string& connectionString,
                              int32_t& showParent, int32_t& iHeadCount, Variant& oFormValidatorPassed) {
  // The fragment registers fields with the validator while it writes, so the validator has to be
  // settled before any row is built.
  auto validator = TakeValidator(oFormValidatorPassed, "BuildCompany");
  // The caller's word is put into standard form first; an e-mail lock further down may then
  // replace it.
  Readonly = ReadonlyWord(Readonly);
  ThreadContext::UseConnectionString(connectionString);
  Fragment f(*validator);

  const Masks m{detailsbitwise, mandatorybitwise, readonlybitwise};
  // For example, with bit 16 in both the read-only and mandatory masks, an empty number gives true
  // && !(true && true), so it stays editable; "7946 0000" gives true && !(false), so it is locked.
  // The value tested is passed separately because a row may be locked by another field's content.
  const auto locked = [&](int16_t bit, const std::string& tested) {
    return m.ReadOnly(bit) && !(tested.empty() && m.Mandatory(bit));
  };

  // The name row has no bit in detailsbitwise and is written for every form. Unlocked, it carries
  // a star whether or not bit 128 is mandatory; that bit affects only the lock.
  const bool nameLocked = locked(128, sfCompanyName);
  f.Row(nameLocked ? kPadlock : kStar, Label("CompanyNameLabel", "Company/Organisation Name:", "Update"),
        f.TextField("CompanyName", "class=\"AnswerText\" maxlength=40 size=40", sfCompanyName, nameLocked),
        RowEnd::Tight);

  // Bit 256 of detailsbitwise matters only when sfCustom is set. A form without it gets the e-mail
  // row even with a details mask of 0, provided the block is offered.
  if (BlockOffered("globalEmailUpd", Override, IsUpdate) && !(sfCustom && !m.Shown(256))) {
    // The e-mail lock tests the organisation's name, as pages of this form rely on.
    const bool emailLocked = locked(256, sfCompanyName);
    // Only the e-mail lock changes the word handed back; a locked name or number leaves it as it
    // was.
    if (emailLocked) Readonly = kReadonlyWord;
    f.Row(Mark(emailLocked, m.Mandatory(256)), Label("Email", "Email:"),
          f.TextField("Email", "class=\"AnswerText\" maxlength=200 size=40", sfEmail, emailLocked,
                      MandatoryStarScript("emailtype_mandatory")),
          RowEnd::Tight);
    // With an empty type list there is no row, and the type travels in a hidden field so that it
    // is not lost on posting.
    f.TypeRowOrHidden(*this, SpanMarkCell("emailtype_mandatory"), "EmailType", "Email Type", "EmailType",
                      sfEmailTypeList, sfEmailType);
  }

  if (BlockOffered("globalTeleUpd", Override, IsUpdate)) {
    // A setting of 0 means one field for the whole number; other values split off the dialling
    // code.
    const bool oneField = ConfigInteger("globalTelNoDisp") == 0;
    // The members refer to the method's own parameters, so nothing is copied and the table must
    // not outlive the call.
    struct Values {
      const std::string &std, &number, &extension, &typeList;
      int32_t type;
    };
    // The order follows kCompanyNumbers: index 0 is the telephone and index 1 the fax.
    const Values values[] = {{sfTelSTD, sfTelNo, sfTelExt, sfTelephoneTypeList, sfTelephoneType},
                             {sfFaxSTD, sfFaxNo, sfFaxExt, sfFaxTypeList, sfFaxType}};
    for (size_t i = 0; i < 2; ++i) {
      const CompanyNumber& n = kCompanyNumbers[i];
      const Values& v = values[i];
      // Skipping here also drops the type row and its hidden field, so a number that is not shown
      // posts nothing at all.
      if (!m.Shown(n.bit)) continue;
      // The number alone decides the lock, and the dialling code and extension follow it. A
      // mandatory read-only telephone with "020" but no number stays editable in all its parts.
      const bool numberLocked = locked(n.bit, v.number);
      const std::string script = MandatoryStarScript(n.spanId);
      f.RowStart();
      f.MarkCell(Mark(numberLocked, m.Mandatory(n.bit)));
      f.NumberLabelCell(n.names, oneField);
      f.TelephoneStart();
      // With one field, the joined text is both shown and registered under the number's name. A
      // dialling code of "020" without a number appears as "020".
      if (oneField) {
        f.NumberCell(f.TextField(n.names.number, n.oneFieldStyle, JoinedNumber(v.std, v.number), numberLocked, script));
      } else {
        f.NumberCell(f.TextField(n.names.std, n.stdStyle, v.std, numberLocked, n.stdScript ? script : std::string()));
        // The number is a raw tag; a locked one is registered like every other locked field.
        f.NumberCellStart();
        f.Add("<input class=\"AnswerDateTime\" type=\"text\" id=\"").Add(n.names.number).Add("\" name=\"");
        f.Add(n.names.number).Add("\" maxlength=18 size=40  value=\"").Encoded(v.number).Add("\"");
        // TextField registers a locked value by itself, but this tag is put together by hand.
        // Without the Register call the validator would not know the number. The registered text
        // is the plain value, while the tag holds the encoded one.
        if (numberLocked) {
          f.Add(" readonly");
          f.Register(n.names.number, v.number);
        }
        if (n.numberScript) f.Add(" ").Add(script);
        f.Add(">");
        f.NumberCellEnd();
      }
      // The test is negated: details of 16 | 512 show the telephone without its extension, and 16
      // alone shows both.
      if (!m.Shown(n.hideExtensionBit)) {
        f.ExtensionStart();
        f.Add(f.TextField(n.names.extension,
                          oneField ? "class=\"AnswerYesNo\" maxlength=10 size=40" : n.twoFieldExtensionStyle,
                          v.extension, numberLocked));
        f.ExtensionEnd();
      }
      f.TelephoneEnd(RowEnd::Tight);
      // The span takes the star written by the number's script. The tests expect the hidden
      // TelephoneType and FaxType to have no line end after them, unlike EmailType, so the
      // trailing arguments matter to the exact output.
      f.TypeRowOrHidden(*this, SpanMarkCell(n.spanId), n.names.typeField, n.names.typeLabelDefault, n.names.typeField,
                        v.typeList, v.type, false, {}, false);
    }
  }

  // Both conditions are needed, and showParent has to be exactly 1. The parent's name is for
  // display only and is locked whatever the read-only mask says.
  if (m.Shown(64) && showParent == 1) {
    f.Line("<tr>").Line("   <td class=\"Text\">").Add("   ").Line(kPadlock).Line("   </td>");
    f.Line("   <td class=\"Text\">").Add(Label("OrgParentTitle", "Parent")).Line("&nbsp;&nbsp;").Line("   </td>");
    f.Line("   <td class=\"Text\">").Add("   ").Line(f.TextField("parent", "class=\"AnswerText\"", sfParentName, true));
    f.Line("   </td>").Line("  </tr>");
  }
  // Written even when the parent row is not, so the link to the parent survives a post of a form
  // that does not show it.
  f.Hidden("parentref", std::to_string(ParentRef));

  struct LookupRow {
    // The bit that shows a row and the bit that stars or locks it can differ: the type uses 2 for
    // both, while the status is shown by 2048 and marked by 4.
    int16_t bit, markBit;
    std::string_view labelKey, labelDefault;
    // A fixed row posts its text under field, a drop-down posts a reference under listField. Code
    // that reads the form can tell the two by the name.
    std::string_view field, listField;
    const std::string &value, &list;
    int32_t ref;
    bool fieldLineEnd;
  };
  const LookupRow lookups[] = {
      {2, 2, "OrgTypeTitle", "Type", "otype", "OrgType", sfOrgType, sfOrgTypeList, sfOrgTypeRef, true},
      {2048, 4, "OrgStatusTitle", "Status", "osts", "OrgStatus", sfOrgSts, sfOrgStsList, sfOrgStsRef, false},
  };
  for (const LookupRow& r : lookups) {
    if (!m.Shown(r.bit)) continue;
    // A row without a list has nothing to choose from, so it is fixed even if the read-only mask
    // leaves it open.
    const bool fixed = r.list.empty() || m.ReadOnly(r.markBit);
    std::string value;
    if (fixed) {
      value = f.TextField(r.field, "class=\"AnswerText\"", r.value, true);
      if (r.fieldLineEnd) value += kCrLf;
    } else {
      // The drop-down call is given local copies, so whatever it does to its arguments, the
      // caller's list and reference stay unchanged.
      std::string list = r.list, field(r.listField), noPrefix, noConnection;
      int32_t ref = r.ref;
      bool contains = false;
      value = AddressDropDownList(list, ref, field, contains, noPrefix, noConnection).ToString();
    }
    // A fixed row shows the padlock even if it is mandatory. The star is considered only for a
    // list the user can change.
    WriteDetailRow(f, fixed ? kIndentedPadlock : (m.Mandatory(r.markBit) ? kStar : kOptional),
                   Label(r.labelKey, r.labelDefault), value);
  }

  if (m.Shown(4096)) {
    // For the head count, bit 1024 in readonlybitwise opens the field: set, the count can be
    // edited; clear, it is locked and registered.
    const bool editable = m.ReadOnly(1024);
    // The star depends on bit 64 of the mandatory mask, the same number that shows the parent row
    // in detailsbitwise. It has no effect on a locked count.
    WriteDetailRow(f, editable ? (m.Mandatory(64) ? kStar : kOptional) : kIndentedPadlock,
                   Label("OrgHeadCount", "Head Count"),
                   f.TextField("oHeadCount", "class=\"AnswerText\"", std::to_string(iHeadCount), !editable));
  }
  return Variant(f.Take());
}

namespace {
// Constructing this constant at program start adds the method to the class's members, so no other
// code has to call it.
const AddressMemberGroup kCompanyFormMembers([](ClassBuilder<address>& b) {
  // The names are matched to the parameters by position and must follow the order of the
  // signature. The masks and IsUpdate are required; the names wrapped in Opt may be left out.
  b.Method("BuildCompany", &address::BuildCompany, "detailsbitwise", "mandatorybitwise", "readonlybitwise", "IsUpdate",
           Opt("Readonly"), Opt("sfCompanyName"), Opt("sfEmail"), Opt("sfTelSTD"), Opt("sfTelNo"), Opt("sfTelExt"),
           Opt("sfFaxSTD"), Opt("sfFaxNo"), Opt("sfFaxExt"), Opt("Override"), Opt("sfEmailType"),
           Opt("sfTelephoneType"), Opt("sfFaxType"), Opt("sfEmailTypeList"), Opt("sfTelephoneTypeList"),
           Opt("sfFaxTypeList"), Opt("sfCustom"), Opt("sfParentName"), Opt("ParentRef"), Opt("sfOrgType"),
           Opt("sfOrgTypeList"), Opt("sfOrgTypeRef"), Opt("sfOrgSts"), Opt("sfOrgStsList"), Opt("sfOrgStsRef"),
           Opt("connectionString"), Opt("showParent"), Opt("iHeadCount"), Opt("oFormValidatorPassed"))
      .Doc("The rows of the organisation form; locked fields are registered with the validator.");
});
}  // namespace

}  // namespace quillon
