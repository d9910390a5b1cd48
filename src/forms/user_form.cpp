// BuildUser: the rows of the personal-details form. Locked fields are read-only validator
// fields with the padlock mark; the e-mail and telephone blocks follow the site's switches.
#include <string>
#include <string_view>

#include "contacts/address.hpp"
#include "core/html.hpp"
#include "core/thread_context.hpp"
#include "data/data_helpers.hpp"
#include "forms/form_rows.hpp"
#include "forms/form_validator.hpp"

namespace quillon {
namespace {

using namespace forms;

// A text row of the form: shown, locked and mandatory as the row's masks decide.
struct TextRow {
  bool shown;
  bool locked;
  bool mandatory;
  std::string_view labelKey, labelDefault;
  std::string_view field, style;
  // The row holds a reference, not a copy, so a TextRow must not outlive the string it was built
  // from. The rows below refer to BuildUser's own parameters and are used up before it returns.
  const std::string& value;
};

// The two marks are parameters because the e-mail row uses wider ones than the defaults. A row
// that is not shown leaves nothing behind, neither markup nor a registered field.
void WriteTextRow(Fragment& f, const TextRow& r, std::string_view star = kStar, std::string_view optional = kOptional) {
  if (!r.shown) return;
  // The lock wins over the mandatory flag: a row that is both gets the padlock, not the star.
  const std::string_view mark = r.locked ? kPadlock : (r.mandatory ? star : optional);
  f.RowStart();
  f.MarkCell(mark);
  f.LabelCellOf(r.labelKey, r.labelDefault);
  // The lock goes on to TextField, which makes the field read-only and registers it with the
  // validator. An editable field is not registered.
  f.ValueCell(f.TextField(r.field, r.style, r.value, r.locked));
  f.End(RowEnd::Tight);
}

}  // namespace

// The parameters are references, and this body assigns two of them for the caller to read back:
// Readonly and sSalutation. The fragment is built strictly in page order, from the name rows
// through gender, e-mail and NI number to telephone and fax, and that is also the order in which
// locked fields register.
Variant address::BuildUser(int16_t& detailsbitwise, int16_t& mandatorybitwise, int16_t& readonlybitwise, bool& IsUpdate,
                           std::string& Readonly, std::string& sfTitle, std::string& sfForename, std::string& sfSurname,
                           std::string& sfDOB, std::string& sfGender, std::string& sfEmail, std::string& sfTelSTD,
                           std::string& sfTelNo, std::string& sfTelExt, std::string& sfFaxSTD, std::string& sfFaxNo,
                           std::string& sfFaxExt, std::string& sfNINumber, bool& Override, int32_t& sfEmailType,
                           int32_t& sfTelephoneType, int32_t& sfFaxType, std::string& sfEmailTypeList,
                           std::string& sfTelephoneTypeList, std::string& sfFaxTypeList, bool& sfCustom,
                           std::string& connectionString, std::string& sSalutation, std::string& sHonours,
                           int16_t& iAlternateMandBitwise, int16_t& iAlternateViewBitwise, int16_t& iAlternateROBitwise,
                           int16_t& iEditableIfEmptybitwise, bool& IsPortal, Variant& oFormValidatorPassed) {
  auto validator = TakeValidator(oFormValidatorPassed, "BuildUser");
  // Brings the caller's word to one spelling, so "  READONLY " comes back as " ReadOnly" and an
  // empty text stays empty. A locked e-mail further down can still set it.
  Readonly = ReadonlyWord(Readonly);
  ThreadContext::UseConnectionString(connectionString);
  // The fragment works on the validator object itself, so validator has to stay alive for as long
  // as f does.
  Fragment f(*validator);

  const Masks m{detailsbitwise, mandatorybitwise, readonlybitwise};
  // An empty value is not locked even when its read-only bit is set, so a missing detail can still
  // be filled in. With bit 4 set, "Anne" is locked and "" stays editable.
  const auto locked = [&](const std::string& value, int16_t bit) { return !value.empty() && m.ReadOnly(bit); };
  const bool hasForename = !sfForename.empty();

  // Salutation (1024) and honours (2048) are governed by the iAlternate masks, not by the three
  // masks held in m.
  const bool showSalutation = BitIsSet(iAlternateViewBitwise, 1024);
  // A salutation is made up only when its row is shown and the caller gave none, so a given one is
  // left as it stands. This must come before the rows are built, because the salutation row shows
  // the result.
  if (showSalutation && sSalutation.empty()) {
    std::string initials = GetInitials(sfForename).ToString();
    std::string noConnection;
    // Written back with its apostrophes doubled, as pages have relied on.
    sSalutation =
        SqlQuote(GetSalutationName(sfTitle, sfSurname, sfForename, sHonours, initials, noConnection).ToString());
  }

  const std::string_view nameStyle = "class=\"AnswerText\" type=\"text\" maxlength=40 size=40";
  // The order here is the order on the page. Surname has no view or mandatory bit: it is shown and
  // required regardless, and 128 serves for its lock alone. The salutation's lock depends on a
  // forename being present, not on its own value. Honours need a forename too, and bit 2048 of
  // iEditableIfEmptybitwise lifts their lock while they are empty: with forename "Jo", "" stays
  // editable and "OBE" is locked.
  const TextRow leading[] = {
      {m.Shown(2), locked(sfTitle, 2), m.Mandatory(2), "Title", "Title:", "Title",
       "class=\"AnswerYesNo\" type=\"text\" maxlength=40 size=4", sfTitle},
      {m.Shown(4), locked(sfForename, 4), m.Mandatory(4), "Forename", "Forename(s):", "Forename", nameStyle,
       sfForename},
      {true, locked(sfSurname, 128), true, "Surname", "Surname:", "Surname", nameStyle, sfSurname},
      {showSalutation, hasForename && BitIsSet(iAlternateROBitwise, 1024), BitIsSet(iAlternateMandBitwise, 1024),
       "Salutation", "Salutation:", "Salutation", nameStyle, sSalutation},
      {BitIsSet(iAlternateViewBitwise, 2048),
       BitIsSet(iAlternateROBitwise, 2048) && hasForename &&
           !(BitIsSet(iEditableIfEmptybitwise, 2048) && sHonours.empty()),
       BitIsSet(iAlternateMandBitwise, 2048), "Honours", "Honours:", "Honours", nameStyle, sHonours},
      {m.Shown(64), locked(sfDOB, 64), m.Mandatory(64), "DOB", "Date Of Birth:", "DOB",
       "class=\"AnswerMoney\" type=\"text\" maxlength=11 size=11", sfDOB},
  };
  for (const TextRow& r : leading) WriteTextRow(f, r);

  if (m.Shown(8)) {
    const bool genderLocked = locked(sfGender, 8);
    f.RowStart();
    f.MarkCell(Mark(genderLocked, m.Mandatory(8)));
    f.LabelCellOf("Gender", "Gender:");
    f.CellStart();
    // The locked branches write a hidden field because a label is not posted with the form. The
    // comparison is case-sensitive, so a stored "m" takes the last branch and shows no label.
    if (!genderLocked) {
      f.GenderRadios(sfGender);
    } else if (sfGender == "M") {
      f.AddLabel("GenderMale", "Male");
      f.Hidden("Gender", "M", false);
    } else if (sfGender == "F") {
      f.AddLabel("GenderFemale", "Female");
      f.Hidden("Gender", "F", false);
    } else {
      // Another stored gender is kept as it is, so that the post gives it back unchanged.
      f.Hidden("Gender", sfGender, false);
    }
    f.CellEnd();
    f.End(RowEnd::Tight);
  }

  // The portal has its own switch. On a custom form the block also needs bit 256, while on any
  // other form the row appears without it: with a details mask of 0, sfCustom decides whether an
  // offered block is written.
  const bool emailBlock = BlockOffered(IsPortal ? "globalPortalEmailUpd" : "globalEmailUpd", Override, IsUpdate) &&
                          !(sfCustom && !m.Shown(256));
  if (emailBlock) {
    const TextRow email{true,
                        locked(sfEmail, 256),
                        m.Mandatory(256),
                        "Email",
                        "Email:",
                        "Email",
                        "class=\"AnswerText\" type=\"text\" maxlength=200 size=40",
                        sfEmail};
    // This is the one lock that is reported back through Readonly; a locked surname or telephone
    // leaves the word as it was.
    if (email.locked) Readonly = kReadonlyWord;
    WriteTextRow(f, email, "   *", "   &nbsp;");
    // A list of types gives a drop-down with the "WWW" type left out, and an empty list gives a
    // hidden field holding the current type.
    f.TypeRowOrHidden(*this, "   <td class=\"Text\">   *   </td>\r\n", "EmailType", "Email Type", "EmailType",
                      sfEmailTypeList, sfEmailType, false, "WWW");
  }

  WriteTextRow(f, {m.Shown(512), locked(sfNINumber, 512), m.Mandatory(512), "NiNumber", "NI Number:", "NINumber",
                   "class=\"AnswerText\" maxlength=40 size=40", sfNINumber});

  // The switch opens the block, but each number still needs its own details bit. A new individual
  // with a mask of 0 therefore gets the e-mail row and no telephone row.
  if (BlockOffered("globalTeleUpd", Override, IsUpdate)) {
    const bool oneField = ConfigInteger("globalTelNoDisp") == 0;
    // The names and texts are references to the constants and to BuildUser's parameters, so a
    // Number is valid only during this call.
    struct Number {
      int16_t bit;
      const NumberNames& names;
      const std::string &std, &number, &extension;
      const std::string& typeList;
      int32_t type;
    };
    const Number numbers[] = {
        {16, kTelephoneNames, sfTelSTD, sfTelNo, sfTelExt, sfTelephoneTypeList, sfTelephoneType},
        {32, kFaxNames, sfFaxSTD, sfFaxNo, sfFaxExt, sfFaxTypeList, sfFaxType},
    };
    for (const Number& n : numbers) {
      // Skipping a number skips its type as well, so not even the hidden type field is written.
      if (!m.Shown(n.bit)) continue;
      // The number alone decides the lock for all its parts. With "123456" locked, an empty
      // extension is locked too, while a code without a number stays editable.
      const bool numberLocked = locked(n.number, n.bit);
      f.RowStart();
      f.MarkCell(Mark(numberLocked, m.Mandatory(n.bit)));
      f.NumberLabelCell(n.names, oneField);
      f.TelephoneStart();
      if (oneField) {
        // The code and number are joined with one space and trimmed: "01483" and "123456 " give
        // "01483 123456". The extension keeps its own field in both layouts.
        f.NumberCell(f.TextField(n.names.number, "class=\"AnswerDateTime\" maxlength=18 size=40",
                                 JoinedNumber(n.std, n.number), numberLocked));
      } else {
        // One statement per field: they register in the order they are written.
        f.NumberCell(f.TextField(n.names.std, "class=\"AnswerYesNo\" maxlength=10 size=40", n.std, numberLocked));
        f.NumberCell(
            f.TextField(n.names.number, "class=\"AnswerDateTime\" maxlength=18 size=40", n.number, numberLocked));
      }
      f.ExtensionStart();
      f.Add(f.TextField(n.names.extension, "class=\"AnswerYesNo\" maxlength=10 size=40", n.extension, numberLocked));
      f.ExtensionEnd();
      f.TelephoneEnd(RowEnd::Tight);
      f.TypeRowOrHidden(*this, kNineBlankStarCell, n.names.typeField, n.names.typeLabelDefault, n.names.typeField,
                        n.typeList, n.type);
    }
  }
  return Variant(f.Take());
}

namespace {
// The names follow the order of BuildUser's parameters and must be kept in step with them. The
// first four are required and the rest may be left out.
const AddressMemberGroup kUserFormMembers([](ClassBuilder<address>& b) {
  b.Method("BuildUser", &address::BuildUser, "detailsbitwise", "mandatorybitwise", "readonlybitwise", "IsUpdate",
           Opt("Readonly"), Opt("sfTitle"), Opt("sfForename"), Opt("sfSurname"), Opt("sfDOB"), Opt("sfGender"),
           Opt("sfEmail"), Opt("sfTelSTD"), Opt("sfTelNo"), Opt("sfTelExt"), Opt("sfFaxSTD"), Opt("sfFaxNo"),
           Opt("sfFaxExt"), Opt("sfNINumber"), Opt("Override"), Opt("sfEmailType"), Opt("sfTelephoneType"),
           Opt("sfFaxType"), Opt("sfEmailTypeList"), Opt("sfTelephoneTypeList"), Opt("sfFaxTypeList"), Opt("sfCustom"),
           Opt("connectionString"), Opt("sSalutation"), Opt("sHonours"), Opt("iAlternateMandBitwise"),
           Opt("iAlternateViewBitwise"), Opt("iAlternateROBitwise"), Opt("iEditableIfEmptybitwise"), Opt("IsPortal"),
           Opt("oFormValidatorPassed"))
      .Doc("The rows of the personal-details form; locked fields are registered with the validator.");
});
}  // namespace

}  // namespace quillon
