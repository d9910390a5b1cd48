// BuildTelephone and BuildEmail: the editing fragment of one telephone or fax number, and
// the rows of one e-mail address.
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "contacts/address.hpp"
#include "core/error_trap.hpp"
#include "core/html.hpp"
#include "core/raise.hpp"
#include "core/text.hpp"
#include "core/thread_context.hpp"
#include "data/data_helpers.hpp"
#include "forms/form_rows.hpp"
#include "forms/form_validator.hpp"

namespace quillon {
namespace {

using namespace forms;

// The dialling code, number, extension and main flag of a number: "|||" + the main flag for
// a new one, the stored parts for a stored one.
std::vector<std::string> NumberParts(bool isNew, int32_t telephoneRef, const std::string& isMain) {
  // A new number needs no query. For a main flag of "Y" the text "|||Y" splits into three empty
  // parts and "Y", so the caller finds the same four positions as for a stored number.
  if (isNew) return text::Split("|||" + isMain, "|");
  // Each column is wrapped in isNull because adding a null to a string yields null in SQL, and one
  // missing extension would wipe out the whole result. The order of the columns fixes the meaning
  // of parts 0 to 3.
  const Variant parts = GetSingleValue(
      "SELECT isNull(std_code,'') + '|' + isNull(number,'') + '|' +  isNull(extension,'') + '|' +  "
      "isNull(main_number,'') FROM telephone WHERE telephone_ref = " +
      std::to_string(telephoneRef));
  std::vector<std::string> split = text::Split(parts.ToString(), "|");
  // A Boolean result is treated as no row found. Together with the size check, this lets the
  // caller read parts[0] to parts[3] without checking again.
  if (parts.type() == VarType::Boolean || split.size() < 4)
    Raise(err::kSubscript,
          "BuildTelephone: no stored telephone number has telephone_ref " + std::to_string(telephoneRef),
          "quillon.address.BuildTelephone");
  return split;
}

}  // namespace

// Finds the type code and the parts of the number first, then writes one table: the number with
// its extension, followed either by hidden main and type fields or by a default-number row and a
// type row. A bad suffix or an unknown stored number raises an error before any markup is written.
Variant address::BuildTelephone(int32_t& TelephoneRef, bool& IsNew, int32_t& AddType, std::string& IsMain,
                                std::string& sfEmailTypeList, std::string& connectionString,
                                std::string& HTMLNameDifferentiator, bool& mainTurnOffTickBoxOption,
                                Variant& oFormValidatorPassed) {
  // The connection has to be chosen before the type and the number are read.
  ThreadContext::UseConnectionString(connectionString);
  auto validator = TakeValidator(oFormValidatorPassed, "BuildTelephone");
  Fragment f(*validator);

  // A new number takes its type from AddType, a stored one from its own row. For a stored number
  // AddType therefore has no say in the label, though it is still the value used for the TelType
  // field below.
  const Variant typeCode =
      IsNew ? GetSingleValue("SELECT lookup_code FROM lookup WHERE lookup_ref = " + std::to_string(AddType))
            : GetSingleValue(
                  "SELECT l.lookup_code AS lookup_code FROM lookup l, telephone t WHERE l.lookup_ref = t.type AND "
                  "t.telephone_ref =" +
                  std::to_string(TelephoneRef));
  const std::vector<std::string> parts = NumberParts(IsNew, TelephoneRef, IsMain);
  // Any type code starting with "fax", in either case, counts as a fax. This changes only the
  // label; the inputs keep their "Telephone" names, so a page reads both kinds in the same way.
  const bool fax = text::UCase(text::Left(typeCode.ToString(), 3)) == "FAX";
  const NumberNames& label = fax ? kFaxNames : kTelephoneNames;
  // The suffix goes into field names and ids, so it is held to the characters of a name.
  const std::string& d = HTMLNameDifferentiator;
  // An empty suffix passes, since the loop has nothing to test. "_2" passes as well, while "a b"
  // raises an error because of the blank. The cast is needed because isalnum is undefined for
  // negative char values.
  for (char c : d)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-')
      Raise(err::kInvalidCall,
            "BuildTelephone: HTMLNameDifferentiator may hold only letters, digits, '_' and '-'; it holds \"" + d + "\"",
            "quillon.address.BuildTelephone");

  f.Line("<table>").Line("<tr>");
  const bool oneField = ConfigInteger("globalTelNoDisp") == 0;
  f.NumberLabelCell(label, oneField);
  // The one-field layout runs the cell's opening and its inner table's closing into the next text.
  f.TelephoneStart(!oneField);
  f.NumberCellStart();
  // One field shows the dialling code and number joined under "Telephone"; two fields post them
  // separately, so the receiving page has to follow the same setting.
  if (oneField) {
    f.NumberInput("AnswerDateTime", "Telephone" + d, 18, JoinedNumber(parts[0], parts[1]));
  } else {
    f.NumberInput("AnswerYesNo", "TelephoneStd" + d, 10, parts[0]);
    f.NumberCellEnd();
    f.NumberCellStart();
    f.NumberInput("AnswerDateTime", "Telephone" + d, 18, parts[1]);
  }
  f.NumberCellEnd();
  // The extension is written in both layouts; no mask hides it here.
  f.ExtensionStart();
  f.NumberInput("AnswerYesNo", "TelephoneExt" + d, 10, parts[2]);
  f.ExtensionEnd();
  // The flag must be the same as the one given to TelephoneStart, so that the opening and closing
  // of the inner table are laid out alike.
  f.TelephoneEnd(RowEnd::Tight, !oneField);

  // Without the tick box the number is posted as the main one whatever parts[3] says, and the type
  // goes along unseen. Both names carry the suffix, so several fragments can share a page.
  if (mainTurnOffTickBoxOption) {
    f.Hidden("main" + d, "Y");
    f.Hidden("TelType" + d, std::to_string(AddType));
  } else {
    f.Line("<tr>");
    f.Add("<td class=\"Text\" align=left>").Add(Label("TelephoneDefault", "Default Number:")).Line("&nbsp;&nbsp;</td>");
    f.Line(" <td class=\"Text\" align=left>");
    // A number that is already the default shows a picture and posts "Y", so it cannot be unticked
    // here. Otherwise the user gets an empty check box, which posts nothing unless ticked.
    if (text::UCase(parts[3]) == "Y") {
      f.Add(" ").Line(kTickImage);
      f.Hidden("main", "Y");
    } else {
      f.Line(" <input type=\"checkbox\" id=\"main\" name=\"main\" value=\"Y\">");
    }
    f.Line(" </td>");
    // Despite its name, sfEmailTypeList supplies the telephone types here. If it is empty, the
    // type goes into a hidden field.
    f.TypeRowOrHidden(*this, "", "PhoneType", "Telephone Type", "TelType", sfEmailTypeList, AddType);
    f.Line("</tr>");
  }
  f.Line("</table>");
  return Variant(f.Take());
}

// The markup is built inside an error trap: an error caught there is described in LastError
// together with the arguments.
std::string address::BuildEmail(std::string& sfEmail, bool& Main, bool& Readonly, int32_t& sfEmailType,
                                std::string& sfEmailTypeList, bool& NoMain, bool& sfContainsBoolean,
                                std::string& sfContainsLookupType, std::string& connectionString,
                                Variant& oFormValidatorPassed) {
  // This stands outside the trapped block, so a missing validator is not turned into a LastError
  // report.
  auto validator = TakeValidator(oFormValidatorPassed, "BuildEmail");
  ErrorTrap trap;
  Fragment f(*validator);
  // The lambda refers to the arguments and copies nothing, so the report shows their values at the
  // moment it is made, including changes made while the rows were built.
  auto report = [&] {
    std::string r;
    auto line = [&](std::string_view name, std::string_view value) {
      r.append(name).append(": ").append(value).append(kCrLf);
    };
    line("sfEmail", sfEmail);
    line("Main", BooleanWord(Main));
    line("ReadOnly", BooleanWord(Readonly));
    line("sfEmailType", std::to_string(sfEmailType));
    line("sfEmailTypeList", sfEmailTypeList);
    line("NoMain", BooleanWord(NoMain));
    line("sfContainsBoolean", BooleanWord(sfContainsBoolean));
    line("sfContainsLookupType", sfContainsLookupType);
    return r;
  };
  const bool done = trap.Run(
      [&] {
        // Choosing the connection is part of the trapped work, so an error here is reported with
        // the arguments as well.
        ThreadContext::UseConnectionString(connectionString);
        f.Line("<tr>").Add("   <td class=\"Text\">");
        // This form has no separate mark column, so the padlock goes in front of the label inside
        // the same cell.
        if (Readonly) f.Add(kPadlock).Add(" ");
        f.Add(Label("Email", "Email:")).Add("&nbsp;&nbsp;").Line("   </td>");
        // The read-only flag also decides registration: TextField registers a locked address with
        // the validator.
        f.ValueCell(
            f.TextField("Email", "class=\"AnswerText\" type=\"text\" maxlength=200 size=40", sfEmail, Readonly));
        f.Line("</tr>");
        f.TypeRowOrHidden(*this, "", "EmailType", "Email Type", "EmailType", sfEmailTypeList, sfEmailType,
                          sfContainsBoolean, sfContainsLookupType);
        // NoMain outweighs Main: the fragment posts "N" and shows no default row, even if Main is
        // true.
        if (NoMain) {
          f.Hidden("main", "N");
        } else {
          f.Line("<tr>");
          f.Add(" <td class=\"Text\" align=left>")
              .Add(Label("EmailDefault", "Default Email:"))
              .Line("&nbsp;&nbsp;</td>");
          f.Line(" <td class=\"Text\" align=left>");
          // An address that is already the default gets a picture and a hidden "Y" in place of a
          // check box, so the flag cannot be cleared from this form.
          if (Main) {
            f.Add(" ").Line(kTickImage);
            f.Hidden("main", "Y");
          } else {
            f.Line(" <input type=\"checkbox\" id=\"main\" name=\"main\" value=\"Y\">");
          }
          f.Line("   </td>").Line("</tr>");
        }
      },
      [&](const Error& e) { LastError = ErrorTrap::NumberDescription(e) + "\r\n" + report(); });
  // After a success the report is written only when tracing asks for it; otherwise LastError is
  // left as it was.
  if (done && trap.traceSuccess()) LastError = report();
  return f.Take();
}

namespace {
// The two methods are registered by separate constants, each run at program start. The names must
// keep the order of the parameters, because they are paired by position.
const AddressMemberGroup kContactPointMembers([](ClassBuilder<address>& b) {
  b.Method("BuildEmail", &address::BuildEmail, Opt("sfEmail"), Opt("Main"), Opt("Readonly"), Opt("sfEmailType"),
           Opt("sfEmailTypeList"), Opt("NoMain"), Opt("sfContainsBoolean"), Opt("sfContainsLookupType"),
           Opt("connectionString"), Opt("oFormValidatorPassed"))
      .Doc("The rows of one e-mail address with its type and default flag; SysDebug reports the arguments.");
});
const AddressMemberGroup kTelephoneFormMembers([](ClassBuilder<address>& b) {
  // TelephoneRef is the one required argument, even for a new number, where its value is not used
  // to find anything.
  b.Method("BuildTelephone", &address::BuildTelephone, "TelephoneRef", Opt("IsNew"), Opt("AddType"), Opt("IsMain"),
           Opt("sfEmailTypeList"), Opt("connectionString"), Opt("HTMLNameDifferentiator"),
           Opt("mainTurnOffTickBoxOption"), Opt("oFormValidatorPassed"))
      .Doc("The editing fragment of one telephone or fax number, stored or new.");
});
}  // namespace

}  // namespace quillon
