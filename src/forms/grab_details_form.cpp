// BuildGrabDetails: the short form that asks an individual for the details still missing.
// Every field asked for is marked mandatory; the e-mail address is shown read-only.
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

// Builds the table rows that ask for missing personal details by walking one constant table from
// top to bottom. Each entry names a bit and the pair of masks it is tested in; the loop skips
// entries that are not wanted or already filled, and otherwise writes a starred row whose control
// depends on the entry's kind. The values come from a second array matched to the table by
// position, so the two must change together. A Fragment gathers the text, and a static object at
// the end registers the method under its parameter names.
enum class Grab { Raw, DateOfBirth, Gender, Email, Number };
// Bits repeat between the pairs: 2 is Title in the first and Salutation in the second, 4 is
// Forename and Honours. A bit therefore means nothing without its pair.
enum class MaskPair { First, Second };  // detailsbitwise/emptybitwise or detailsbitwise1/emptybitwise1

struct GrabRow {
  int16_t bit;
  MaskPair masks;
  std::string_view labelKey, labelDefault;
  Grab control;
  std::string_view opening;  // a raw input's text up to the value
  // Null except in Number rows. The Number case dereferences it unchecked, so a new row of that
  // kind must name one.
  const NumberNames* number = nullptr;
};

// Rows are written in this order, which is not bit order: Surname (256) comes before DOB (64).
// Gender, Email and Number rows have no opening because their controls are not written through
// RawInput.
constexpr GrabRow kGrabRows[] = {
    {2, MaskPair::First, "Title", "Title:", Grab::Raw,
     "<input class=\"AnswerYesNo\" type=\"text\" id=\"Title\" name=\"Title\" maxlength=40 size=4 value=\""},
    {4, MaskPair::First, "Forename", "Forename(s):", Grab::Raw,
     "<input class=\"AnswerText\" type=\"text\" id=\"Forename\" name=\"Forename\" maxlength=40 size=40 value=\""},
    {256, MaskPair::First, "Surname", "Surname:", Grab::Raw,
     "<input class=\"AnswerText\" type=\"text\" id=\"Surname\" name=\"Surname\" maxlength=40 size=40 value=\""},
    {2, MaskPair::Second, "Salutation", "Salutation:", Grab::Raw,
     "<input class=\"AnswerText\" type=\"text\" id=\"salutation\" name=\"salutation\" maxlength=40 size=40 value=\""},
    {4, MaskPair::Second, "Honours", "Honours:", Grab::Raw,
     "<input class=\"AnswerText\" type=\"text\" id=\"Honours\" name=\"Honours\" maxlength=40 size=40 value=\""},
    {64, MaskPair::First, "DOB", "Date Of Birth:", Grab::DateOfBirth,
     "<input class=\"AnswerMoney\" type=\"text\" id=\"DOB\" name=\"DOB\" maxlength=11 size=11 value=\""},
    {8, MaskPair::First, "Gender", "Gender:", Grab::Gender, {}},
    {128, MaskPair::First, "Email", "Email:", Grab::Email, {}},
    {2048, MaskPair::First, "NiNumber", "NI Number:", Grab::Raw,
     "<input class=\"AnswerText\" type=\"text\" id=\"NINumber\" name=\"NINumber\" maxlength=10 size=10 value=\""},
    {16, MaskPair::First, "Telephone", "", Grab::Number, {}, &kTelephoneNames},
    {32, MaskPair::First, "Fax", "", Grab::Number, {}, &kFaxNames},
};
constexpr size_t kGrabRowCount = sizeof(kGrabRows) / sizeof(kGrabRows[0]);

}  // namespace

// The details masks choose the fields, and the empty masks narrow that choice to fields whose
// value is missing. With both details masks zero, the loop adds no row.
Variant address::BuildGrabDetails(int16_t& detailsbitwise, int16_t& emptybitwise, std::string& sfTitle,
                                  std::string& sfForename, std::string& sfSurname, std::string& sfDOB,
                                  std::string& sfGender, std::string& sfEmail, std::string& sfTelSTD,
                                  std::string& sfTelNo, std::string& sfTelExt, std::string& sfFaxSTD,
                                  std::string& sfFaxNo, std::string& sfFaxExt, std::string& sfNINumber,
                                  int32_t& sfEmailType, int32_t& sfTelephoneType, int32_t& sfFaxType,
                                  std::string& sfEmailTypeList, std::string& sfTelephoneTypeList,
                                  std::string& sfFaxTypeList, std::string& connectionString, std::string& sfSalutation,
                                  std::string& sfHonours, int16_t& detailsbitwise1, int16_t& emptybitwise1,
                                  Variant& oFormValidatorPassed) {
  // Comes before any other work, so that what later reads the thread's connection string finds the
  // caller's.
  ThreadContext::UseConnectionString(connectionString);
  // Must be declared before the Fragment, which is built on it: locals are destroyed in reverse
  // order, so the validator is still held when the Fragment goes.
  auto validator = TakeValidator(oFormValidatorPassed, "BuildGrabDetails");
  Fragment f(*validator);

  // One pointer for each row of kGrabRows, in the same order. A row added there without a value
  // here leaves a null pointer at the end, which the loop would dereference. The two number rows
  // point at the number alone, without STD code or extension.
  const std::string* values[kGrabRowCount] = {&sfTitle,  &sfForename, &sfSurname,  &sfSalutation, &sfHonours, &sfDOB,
                                              &sfGender, &sfEmail,    &sfNINumber, &sfTelNo,      &sfFaxNo};
  const bool oneField = ConfigInteger("globalTelNoDisp") == 0;

  for (size_t i = 0; i < kGrabRowCount; ++i) {
    const GrabRow& row = kGrabRows[i];
    const std::string& value = *values[i];
    const bool first = row.masks == MaskPair::First;
    const int16_t details = first ? detailsbitwise : detailsbitwise1;
    const int16_t empty = first ? emptybitwise : emptybitwise1;
    // Compares addresses, not contents, so it is false for the telephone row and for rows with a
    // null number.
    const bool fax = row.number == &kFaxNames;
    // With details 4 and empty 4, a forename of "Ann" is passed over and a missing one is asked
    // for. With details 4 and empty 0, the row is written either way, with "Ann" already in the
    // box. For numbers only the number part counts: a missing STD code does not bring the row
    // back.
    if (!BitIsSet(details, row.bit) || (BitIsSet(empty, row.bit) && Present(value, fax))) continue;

    f.RowStart();
    f.MarkCell(kNineBlankStar);
    switch (row.control) {
      case Grab::Raw:
        f.LabelCellOf(row.labelKey, row.labelDefault);
        f.CellStart();
        f.RawInput(row.opening, value);
        f.CellEnd();
        f.End(RowEnd::Tight);
        break;
      case Grab::DateOfBirth:
        f.LabelCellOf(row.labelKey, row.labelDefault);
        f.CellStart();
        // The ending is given explicitly, with a blank after the tag, because the date pattern
        // follows the input in the same cell.
        f.RawInput(row.opening, value, "\"> ").AddLabel("DOBMask", "(dd-mmm-yyyy)");
        f.CellEnd();
        f.End(RowEnd::Tight);
        break;
      case Grab::Gender:
        f.LabelCellOf(row.labelKey, row.labelDefault);
        f.CellStart();
        f.GenderRadios(value);
        f.CellEnd();
        f.End(RowEnd::Tight);
        break;
      case Grab::Email:
        f.LabelCellOf(row.labelKey, row.labelDefault);
        f.ValueCell(f.TextField("Email", "class=\"AnswerText\" maxlength=200 size=40", value, true));
        f.End(RowEnd::Tight);
        // Called after End, so the type's output follows the finished e-mail row instead of
        // landing inside it.
        f.TypeRowOrHidden(*this, "   <td class=\"Text\">   *   </td>\r\n", "EmailType", "Email Type", "EmailType",
                          sfEmailTypeList, sfEmailType, false, "WWW");
        break;
      case Grab::Number: {
        const NumberNames& n = *row.number;
        // The loop's value holds only the number, so the other two parts are picked here by the
        // same fax test that picks the type list below.
        const std::string& std = fax ? sfFaxSTD : sfTelSTD;
        const std::string& extension = fax ? sfFaxExt : sfTelExt;
        f.NumberLabelCell(n, oneField);
        f.TelephoneStart();
        f.NumberCellStart();
        // In the one-field layout the STD code and number share a single box under the number's
        // name, and no STD input is written. Otherwise each part gets its own cell, which is why a
        // cell is closed and another opened between them.
        if (oneField) {
          f.NumberInput("AnswerDateTime", n.number, 18, JoinedNumber(std, value));
        } else {
          f.NumberInput("AnswerYesNo", n.std, 10, std);
          f.NumberCellEnd();
          f.NumberCellStart();
          f.NumberInput("AnswerDateTime", n.number, 18, value);
        }
        f.NumberCellEnd();
        f.ExtensionStart();
        f.NumberInput("AnswerYesNo", n.extension, 10, extension);
        f.ExtensionEnd();
        f.TelephoneEnd(RowEnd::Tight);
        f.TypeRowOrHidden(*this, kNineBlankStarCell, n.typeField, n.typeLabelDefault, n.typeField,
                          fax ? sfFaxTypeList : sfTelephoneTypeList, fax ? sfFaxType : sfTelephoneType);
        break;
      }
    }
  }
  return Variant(f.Take());
}

namespace {
// The names are matched to the method's parameters by position, so both lists must keep the same
// order. Only the first two masks are required of a caller.
const AddressMemberGroup kGrabFormMembers([](ClassBuilder<address>& b) {
  b.Method("BuildGrabDetails", &address::BuildGrabDetails, "detailsbitwise", "emptybitwise", Opt("sfTitle"),
           Opt("sfForename"), Opt("sfSurname"), Opt("sfDOB"), Opt("sfGender"), Opt("sfEmail"), Opt("sfTelSTD"),
           Opt("sfTelNo"), Opt("sfTelExt"), Opt("sfFaxSTD"), Opt("sfFaxNo"), Opt("sfFaxExt"), Opt("sfNINumber"),
           Opt("sfEmailType"), Opt("sfTelephoneType"), Opt("sfFaxType"), Opt("sfEmailTypeList"),
           Opt("sfTelephoneTypeList"), Opt("sfFaxTypeList"), Opt("connectionString"), Opt("sfSalutation"),
           Opt("sfHonours"), Opt("detailsbitwise1"), Opt("emptybitwise1"), Opt("oFormValidatorPassed"))
      .Doc("The short form asking for the personal details still missing; every field asked for is mandatory.");
});
}  // namespace

}  // namespace quillon
