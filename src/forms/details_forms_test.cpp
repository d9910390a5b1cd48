// BuildGrabDetails, BuildTelephone and BuildEmail through dispatch on the demo database:
// whole fragments for representative masks, what is registered, and BuildEmail's SysDebug
// report and trapped failure.
#include <gtest/gtest.h>

#include "forms/form_fixture.hpp"

namespace quillon::testing {
namespace {

// The tests set the fields of an argument struct, turn it into an ordered Variant list with Args
// and pass that to Build, which calls the builder by its name and returns the markup as a string.
// Expected fragments are compared byte for byte, so blanks and line ends count. The fixture's
// validator travels as the last argument, and Registered then shows which fields the builder put
// through it; inputs drawn raw do not appear there. Args captures the validator it is given, so
// NewValidator has to come before the Args call that should use the new one.
constexpr const char* kGrabMark = "         *";

// Expects one blank before value and takes the size from the caller, unlike NumberTag. The value
// goes in unencoded, so write it as it must appear in the page.
std::string RawTag(const std::string& cls, const std::string& name, int max, int size, const std::string& value) {
  return "<input class=\"" + cls + "\" type=\"text\" id=\"" + name + "\" name=\"" + name +
         "\" maxlength=" + std::to_string(max) + " size=" + std::to_string(size) + " value=\"" + value + "\">";
}
// The raw inputs of a telephone cell (two blanks before value).
std::string NumberTag(const std::string& cls, const std::string& name, int max, const std::string& value) {
  // Has the shape that Fragment::NumberInput writes, with the size fixed at 40. The value must be
  // given already HTML-encoded, because the builder encodes the stored text.
  return "<input class=\"" + cls + "\" type=\"text\" id=\"" + name + "\" name=\"" + name +
         "\" maxlength=" + std::to_string(max) + " size=40  value=\"" + value + "\">";
}
// Expected where a number or an email is shown as the default one; a hidden main field with the
// value Y follows it and carries the flag when the form is posted.
const std::string kTick = "<img src=\"../custom/tickbox_on.gif\" border=0>";

// Adds the call by builder name and the key lookup to FormTest, which supplies the database, the
// text set and the validator.
class DetailsForms : public FormTest {
 protected:
  // Takes the arguments by value and moves them into the fixture, so the vector handed to Call
  // outlives the call. Each Build replaces the list of the one before.
  std::string Build(const char* member, std::vector<Variant> args) {
    written_ = std::move(args);
    return Call(member, written_).ToString();
  }
  // Gives a lookup key as text, the form it has in markup and in type lists, so the expectations
  // do not depend on the key numbers of the demo database.
  std::string Ref(const char* type, const char* code) { return std::to_string(LookupRef(type, code)); }
  // The arguments of the latest Build call, in the builder's order.
  std::vector<Variant> written_;
};

// Covers both masks of BuildGrabDetails: details and details1 ask for fields, while empty and
// empty1 restrict some of those to the case where no value is stored yet.
TEST_F(DetailsForms, QuickDetailsAskOnlyForWhatIsMissing) {
  GrabArgs a;
  // Adds up to 2558. A bit has to be set here for its field to be asked for at all; the bits in
  // empty only narrow that choice.
  a.details = 2 | 4 | 8 | 16 | 32 | 64 | 128 | 256 | 2048;
  a.empty = 4 | 256 | 32;  // forename, surname and fax only when missing
  a.details1 = 2 | 4;
  // Only one of the two fields of the second mask is limited to missing values. The salutation is
  // filled and still expected below, while the honours row is expected with an empty value.
  a.empty1 = 4;
  a.title = "Mr";
  a.forename = "John";  // present: left out
  a.surname = "false";  // the word false counts as missing
  a.faxNo = "false";    // for the fax only FALSE does: present, left out
  a.salutation = "Dear John";
  a.gender = "M";
  a.email = "j@example.org";
  a.emailType = LookupRef("EMLT", "HOME");
  a.telStd = "01483";
  a.telNo = "555";
  // Forename and fax have no row here because both count as present. Surname has one and shows the
  // word false as its value, since the stored text is drawn unchanged.
  const std::string expected =
      FormRow(kGrabMark, "Title:", RawTag("AnswerYesNo", "Title", 40, 4, "Mr")) +
      FormRow(kGrabMark, "Surname:", RawTag("AnswerText", "Surname", 40, 40, "false")) +
      FormRow(kGrabMark, "Salutation:", RawTag("AnswerText", "salutation", 40, 40, "Dear John")) +
      FormRow(kGrabMark, "Honours:", RawTag("AnswerText", "Honours", 40, 40, "")) +
      FormRow(kGrabMark, "Date Of Birth:",
              "<input class=\"AnswerMoney\" type=\"text\" id=\"DOB\" name=\"DOB\" maxlength=11 size=11 value=\"\"> "
              "(dd-mmm-yyyy)") +
      FormRow(kGrabMark, "Gender:",
              "<input class=\"AnswerCheckbox\" type=\"radio\" id=\"Gender\" name=\"Gender\" value=\"M\" checked> "
              "Male&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;<input class=\"AnswerCheckbox\" type=\"radio\" id=\"Gender\" "
              "name=\"Gender\" value=\"F\"> Female") +
      FormRow(kGrabMark,
              "Email:", TextTag("Email", "class=\"AnswerText\" maxlength=200 size=40", "j@example.org", true)) +
      HiddenTag("EmailType", Ref("EMLT", "HOME")) + "\r\n" +
      FormRow(kGrabMark, "NI Number:", RawTag("AnswerText", "NINumber", 10, 10, "")) +
      Crlf("<tr>\n   <td class=\"Text\">         *   </td>\n   <td class=\"Text\">Telephone:&nbsp;&nbsp;   </td>\n") +
      TelephoneCell(NumberCell(NumberTag("AnswerYesNo", "TelephoneStd", 10, "01483")) +
                        NumberCell(NumberTag("AnswerDateTime", "Telephone", 18, "555")),
                    NumberTag("AnswerYesNo", "TelephoneExt", 10, "")) +
      HiddenTag("TelephoneType", "0") + "\r\n";
  EXPECT_EQ(Build("BuildGrabDetails", a.Args(ValidatorArg())), expected);
  // Only the email and the two hidden types were drawn by the validator. Title, surname, telephone
  // and the other raw inputs must not be in the list.
  EXPECT_EQ(Registered(),
            (Pairs{{"Email", "j@example.org"}, {"EmailType", Ref("EMLT", "HOME")}, {"TelephoneType", "0"}}));

  // FALSE itself is missing for the fax too.
  NewValidator();
  a.details = 32;
  a.faxNo = "FALSE";
  // Same mask bit as before, but now alone in details and with the word in capitals: Present with
  // exactCase treats FALSE as missing, so the fax input has to appear. Only its id and name are
  // looked for, not the whole row.
  EXPECT_NE(Build("BuildGrabDetails", a.Args(ValidatorArg())).find("id=\"Fax\" name=\"Fax\""), std::string::npos);
}

// The differentiator 2 ends up in TelephoneStd2, Telephone2 and TelephoneExt2, while main and
// TelType keep their plain names in this layout.
TEST_F(DetailsForms, ANewTelephoneNumberWithItsDefaultRowAndTypeList) {
  TelephoneArgs a;
  a.isNew = true;
  a.addType = LookupRef("TELT", "TELHOME");
  a.isMain = "Y";
  // Two keys give two options in the same order, and addType decides which one is selected.
  a.typeList = Ref("TELT", "TELHOME") + "," + Ref("TELT", "MOBILE");
  a.differentiator = "2";
  const std::string expected =
      Crlf("<table>\n<tr>\n   <td class=\"Text\">Telephone:&nbsp;&nbsp;   </td>\n") +
      TelephoneCell(NumberCell(NumberTag("AnswerYesNo", "TelephoneStd2", 10, "")) +
                        NumberCell(NumberTag("AnswerDateTime", "Telephone2", 18, "")),
                    NumberTag("AnswerYesNo", "TelephoneExt2", 10, "")) +
      Crlf("<tr>\n<td class=\"Text\" align=left>Default Number:&nbsp;&nbsp;</td>\n <td class=\"Text\" align=left>\n ") +
      kTick + "\r\n" + HiddenTag("main", "Y") +
      Crlf("\n </td>\n<tr>\n   <td class=\"Text\">Telephone Type&nbsp;&nbsp;   </td>\n   <td class=\"Text\">") +
      "<select class=\"AnswerText\" id=\"TelType\" name=\"TelType\">\r\n\t<option value=\"" + Ref("TELT", "TELHOME") +
      "\" selected>Home telephone</option>\r\n\t<option value=\"" + Ref("TELT", "MOBILE") +
      "\">Mobile telephone</option>\r\n</select>" + Crlf("   </td>\n  </tr>\n</tr>\n</table>\n");
  EXPECT_EQ(Build("BuildTelephone", a.Args(ValidatorArg())), expected);
  // The select and the raw number inputs are not registered; only the hidden main field is.
  EXPECT_EQ(Registered(), (Pairs{{"main", "Y"}}));

  // A differentiator is part of field names: only name characters pass.
  a.differentiator = "2\" onfocus=\"x";
  // The value contains a quote, a blank and an equals sign. The builder has to raise an error
  // rather than encode it and carry on.
  EXPECT_THROW(Build("BuildTelephone", a.Args(ValidatorArg())), Error);
}

TEST_F(DetailsForms, AStoredFaxNumberInTheOneFieldLayout) {
  // With 0 the area code and the number share one input, so no TelephoneStd field is expected and
  // the text is 01483, a blank and the number.
  SetConfig("globalTelNoDisp", "0");
  // The number holds angle brackets to show that stored text is encoded on its way into the value
  // attribute.
  Exec("INSERT INTO telephone (individual_ref, type, std_code, number, extension, main_number) VALUES (1, " +
       Ref("TELT", "FAXHOME") + ", '01483', '777 <8>', '9', 'N')");
  TelephoneArgs a;
  // Takes the highest key as that of the row just inserted, so the insert has to come first.
  a.telephoneRef = MaxRef("telephone", "telephone_ref");
  a.differentiator = "_b";
  a.mainOff = true;
  a.addType = 4;
  // Written out by hand because TelephoneCell does not fit: this layout has no line end after the
  // opening cell or after the inner table. With no type list, addType 4 goes out as a hidden
  // field, and here main_b and TelType_b do carry the differentiator.
  const std::string expected =
      Crlf(
          "<table>\n<tr>\n   <td class=\"Text\">Fax:&nbsp;&nbsp;   </td>\n   <td class=\"Text\">"
          "        <table border=0 cellpadding=0 cellspacing=0 width=100%>\n            <tr>\n") +
      NumberCell(NumberTag("AnswerDateTime", "Telephone_b", 18, "01483 777 &lt;8&gt;")) +
      Crlf(
          "                <td class=\"Text\" align=center>&nbsp;Ext:&nbsp;</td>\n"
          "                <td class=\"Text\" align=right>") +
      NumberTag("AnswerYesNo", "TelephoneExt_b", 10, "9") +
      Crlf("</td>\n            </tr>\n        </table>   </td>\n</tr>\n") + HiddenTag("main_b", "Y") + "\r\n" +
      HiddenTag("TelType_b", "4") + Crlf("\n</table>\n");
  EXPECT_EQ(Build("BuildTelephone", a.Args(ValidatorArg())), expected);

  // A key with no stored number fails with a clear error.
  a.telephoneRef = 99999;
  try {
    Build("BuildTelephone", a.Args(ValidatorArg()));
    // Reached only if nothing was thrown; without it a builder that returned normally would pass
    // the test.
    FAIL() << "built for a missing number";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), err::kSubscript);
    // The message must name the key that was asked for, so a failure can be traced to its row.
    EXPECT_NE(e.description().find("99999"), std::string::npos);
  }
}

TEST_F(DetailsForms, EmailRowsLockedWithTypeListAndDefaultFlag) {
  EmailArgs a;
  a.email = "a@b.org";
  a.main = true;
  a.readonly = true;
  a.type = LookupRef("EMLT", "WORK");
  a.typeList = Ref("EMLT", "HOME") + "," + Ref("EMLT", "WORK") + "," + Ref("EMLT", "WWW");
  // With containsBoolean left false, the prefix removes the matching type: three keys go in, and
  // only the home and work options are expected.
  a.containsPrefix = "WWW";
  const std::string expected =
      Crlf("<tr>\n   <td class=\"Text\">") + kPadlock + " Email:&nbsp;&nbsp;" + Crlf("   </td>\n") +
      "   <td class=\"Text\">" +
      TextTag("Email", "class=\"AnswerText\" type=\"text\" maxlength=200 size=40", "a@b.org", true) +
      Crlf("   </td>\n</tr>\n<tr>\n   <td class=\"Text\">Email Type&nbsp;&nbsp;   </td>\n   <td class=\"Text\">") +
      "<select class=\"AnswerText\" id=\"EmailType\" name=\"EmailType\">\r\n\t<option value=\"" + Ref("EMLT", "HOME") +
      "\">Home e-mail</option>\r\n\t<option value=\"" + Ref("EMLT", "WORK") +
      "\" selected>Work e-mail</option>\r\n</select>" +
      Crlf(
          "   </td>\n  </tr>\n<tr>\n <td class=\"Text\" align=left>Default Email:&nbsp;&nbsp;</td>\n"
          " <td class=\"Text\" align=left>\n ") +
      kTick + "\r\n" + HiddenTag("main", "Y") + Crlf("\n   </td>\n</tr>\n");
  EXPECT_EQ(Build("BuildEmail", a.Args(ValidatorArg())), expected);
  // A locked email is still drawn by the validator and so registered. EmailType is a select in
  // this case and is absent.
  EXPECT_EQ(Registered(), (Pairs{{"Email", "a@b.org"}, {"main", "Y"}}));
}

TEST_F(DetailsForms, EmailUnderSysDebugReportsItsArgumentsAndTrapsFailures) {
  // Makes BuildEmail write its arguments to LastError, on success as well as on failure.
  ThreadContext::Current().SysDebug = true;
  EmailArgs a;
  a.email = "x@y.org";
  a.noMain = true;
  // A list alone gives no select: the type is still 0, so TypeRowOrHidden writes a hidden
  // EmailType of 0.
  a.typeList = "1,2";
  const std::string expected = Crlf("<tr>\n   <td class=\"Text\">Email:&nbsp;&nbsp;   </td>\n   <td class=\"Text\">") +
                               TextTag("Email", "class=\"AnswerText\" type=\"text\" maxlength=200 size=40", "x@y.org") +
                               Crlf("   </td>\n</tr>\n") + HiddenTag("EmailType", "0") + "\r\n" +
                               HiddenTag("main", "N") + "\r\n";
  // One line for each of the eight arguments before the last two, in call order, with booleans as
  // True and False.
  const std::string report = Crlf(
      "sfEmail: x@y.org\nMain: False\nReadOnly: False\nsfEmailType: 0\nsfEmailTypeList: 1,2\nNoMain: True\n"
      "sfContainsBoolean: False\nsfContainsLookupType: \n");
  EXPECT_EQ(Build("BuildEmail", a.Args(ValidatorArg())), expected);
  EXPECT_EQ(Field("LastError"), report);

  // A failing label lookup is trapped: the fragment so far and the error before the report.
  Raw("DROP TABLE web_text");
  // Clears the pooled database state after the table is dropped, so that the next build starts
  // afresh and meets the missing table.
  db::ClearThreadPool();
  NewValidator();
  // The row and cell openings are appended before the label is looked up, so they are all that is
  // left when the lookup fails.
  EXPECT_EQ(Build("BuildEmail", a.Args(ValidatorArg())), Crlf("<tr>\n   <td class=\"Text\">"));
  EXPECT_EQ(Field("LastError").rfind("3000: ", 0), 0u) << Field("LastError");
  // Compares the tail of LastError. Were it shorter than the report, the subtraction would wrap
  // and substr would throw, which fails the test too.
  EXPECT_EQ(Field("LastError").substr(Field("LastError").size() - report.size()), report);

  // Without a validator it fails even under SysDebug.
  EXPECT_THROW(Build("BuildEmail", a.Args(Variant())), Error);
}

}  // namespace
}  // namespace quillon::testing
