// BuildCompany through dispatch on the demo database: whole fragments for representative
// masks, the lock rule, and every locked field registered with the validator (the telephone
// and fax numbers of the two-field layout included).
#include <gtest/gtest.h>

#include "forms/form_fixture.hpp"

namespace quillon::testing {
namespace {

// The script is spelled out again here and not shared with the form code, so a change to the
// markup there shows up as a failing test.
std::string StarScript(const std::string& span) {
  return "onKeyUp=\"if (this.value == '') {document.getElementById('" + span +
         "').innerHTML='';} else {document.getElementById('" + span + "').innerHTML='*';}\"";
}
// A type row whose mark cell holds an empty span. The span's id must be the one named in the
// script of the input above it.
std::string SpanRow(const std::string& span, const std::string& label, const std::string& control) {
  return Crlf("<tr>\n   <td class=\"Text\">         <span id=\"" + span + "\"></span>   </td>\n   <td class=\"Text\">" +
              label + "&nbsp;&nbsp;   </td>\n   <td class=\"Text\">") +
         control + Crlf("   </td>\n  </tr>\n");
}
// A row of the organisation's type, status or head count.
std::string DetailRow(const std::string& mark, const std::string& label, const std::string& value) {
  // The value is followed directly by the closing cell, so a caller adds the line end where one is
  // expected: the fixed type field has one, the status list and head count do not.
  return Crlf("<tr>\n    <td class=\"Text\">\n" + mark + "\n    </td>\n    <td class=\"Text\">\n" + label +
              "&nbsp;&nbsp;\n    </td>\n    <td class=\"Text\">\n") +
         value + Crlf("    </td>\n</tr>\n");
}
const std::string kIndentedPadlock = std::string("        ") + kPadlock;

// Fixture for BuildCompany. Build passes its own member to the call, so values written back can be
// checked afterwards.
class CompanyForm : public FormTest {
 protected:
  std::string Build(const CompanyArgs& a) {
    // A fresh list is made for each build, so nothing written back by an earlier call leaks into
    // the next one.
    written_ = a.Args(ValidatorArg());
    return Call("BuildCompany", written_).ToString();
  }
  // References as text, ready to be put into lists and option values without fixing the numbers of
  // the demo database.
  std::string Ref(const char* type, const char* code) { return std::to_string(LookupRef(type, code)); }
  std::vector<Variant> written_;
};

TEST_F(CompanyForm, EveryRowTwoFieldLayoutLocked) {
  CompanyArgs a;
  // Bits 512 and 8 are left out, so both extensions are shown. Bit 256 is absent too, yet the
  // e-mail row is expected, because the details mask governs it only on custom forms.
  a.details = 16 | 32 | 64 | 2 | 2048 | 4096;
  // The name and telephone are mandatory and filled in, so the exception for empty fields does not
  // apply and both are locked.
  a.mandatory = 128 | 16;
  // Bit 4 is missing, which leaves the status as a list. Bit 1024 is present, which leaves the
  // head count editable.
  a.readonly = 128 | 256 | 16 | 32 | 2 | 1024;
  // The ampersand tells the two outputs apart: the tag must hold "&amp;", while the validator must
  // receive the plain "&".
  a.name = "Acme & Sons";
  a.email = "info@acme.example";
  a.telStd = "020";
  a.telNo = "7946 0000";
  a.telephoneType = LookupRef("TELT", "TELWORK");
  // The references are given with work first, but the mobile option is expected first, so the
  // options do not simply follow the order of the list passed in.
  a.telephoneTypeList = Ref("TELT", "TELWORK") + "," + Ref("TELT", "MOBILE");
  a.showParent = 1;
  a.parentName = "Acme Holdings";
  a.parentRef = 3;
  a.orgType = "Charity";
  // A list is supplied, yet read-only bit 2 wins and the type appears as fixed text under "otype".
  a.orgTypeList = Ref("ORGT", "CHARITY");
  // With this list and no lock, the status becomes a drop-down posted as "OrgStatus", with the
  // active entry selected through orgStsRef.
  a.orgStsList = Ref("ORGS", "ACTIVE") + "," + Ref("ORGS", "CLOSED");
  a.orgStsRef = LookupRef("ORGS", "ACTIVE");
  a.headCount = 250;

  const std::string telScript = StarScript("telephonetype_mandatory");
  // The telephone's dialling code and number carry the star script and the fax's do not. The two
  // number tags have two blanks before value, which sets them apart from the tags that TextTag
  // describes.
  const std::string expected =
      FormRow(kPadlock, "Company/Organisation Name:",
              TextTag("CompanyName", "class=\"AnswerText\" maxlength=40 size=40", "Acme &amp; Sons", true)) +
      FormRow(kPadlock, "Email:",
              TextTag("Email", "class=\"AnswerText\" maxlength=200 size=40", "info@acme.example", true,
                      StarScript("emailtype_mandatory"))) +
      HiddenTag("EmailType", "0") + "\r\n" +
      Crlf("<tr>\n   <td class=\"Text\">" + std::string(kPadlock) +
           "   </td>\n   <td class=\"Text\">Telephone:&nbsp;&nbsp;   </td>\n") +
      TelephoneCell(NumberCell(TextTag("TelephoneStd", "class=\"AnswerYesNo\" type=\"text\" maxlength=10 size=40",
                                       "020", true, telScript)) +
                        NumberCell("<input class=\"AnswerDateTime\" type=\"text\" id=\"Telephone\" name=\"Telephone\" "
                                   "maxlength=18 size=40  value=\"7946 0000\" readonly " +
                                   telScript + ">"),
                    TextTag("TelephoneExt", "class=\"AnswerYesNo\" type=\"text\" maxlength=10 size=40", "", true)) +
      SpanRow("telephonetype_mandatory", "Telephone Type",
              "<select class=\"AnswerText\" id=\"TelephoneType\" name=\"TelephoneType\">\r\n\t<option value=\"" +
                  Ref("TELT", "MOBILE") + "\">Mobile telephone</option>\r\n\t<option value=\"" +
                  Ref("TELT", "TELWORK") + "\" selected>Work telephone</option>\r\n</select>") +
      Crlf("<tr>\n   <td class=\"Text\">" + std::string(kPadlock) +
           "   </td>\n   <td class=\"Text\">Fax:&nbsp;&nbsp;   </td>\n") +
      TelephoneCell(NumberCell(TextTag("FaxStd", "class=\"AnswerYesNo\" maxlength=10 size=40", "", true)) +
                        NumberCell("<input class=\"AnswerDateTime\" type=\"text\" id=\"Fax\" name=\"Fax\" "
                                   "maxlength=18 size=40  value=\"\" readonly>"),
                    TextTag("FaxExt", "class=\"AnswerYesNo\" maxlength=10 size=40", "", true)) +
      HiddenTag("FaxType", "0") +
      Crlf("<tr>\n   <td class=\"Text\">\n   " + std::string(kPadlock) +
           "\n   </td>\n   <td class=\"Text\">\nParent&nbsp;&nbsp;\n   </td>\n   <td class=\"Text\">\n   ") +
      TextTag("parent", "class=\"AnswerText\"", "Acme Holdings", true) + Crlf("\n   </td>\n  </tr>\n") +
      HiddenTag("parentref", "3") + "\r\n" +
      DetailRow(kIndentedPadlock, "Type", TextTag("otype", "class=\"AnswerText\"", "Charity", true) + "\r\n") +
      DetailRow("&nbsp;", "Status",
                "<select class=\"AnswerText\" id=\"OrgStatus\" name=\"OrgStatus\">\r\n\t<option value=\"" +
                    Ref("ORGS", "ACTIVE") + "\" selected>Active</option>\r\n\t<option value=\"" +
                    Ref("ORGS", "CLOSED") + "\">Closed</option>\r\n</select>") +
      DetailRow("&nbsp;", "Head Count", TextTag("oHeadCount", "class=\"AnswerText\"", "250"));
  EXPECT_EQ(Build(a), expected);
  // The e-mail is locked because the name is filled in and bit 256 is read-only, and that lock is
  // what sets this word.
  EXPECT_EQ(written_[kCompanyReadonly], Variant(" ReadOnly"));
  // The fields stand in the order written. TelephoneType, OrgStatus and oHeadCount are missing
  // because the user can change them; EmailType and FaxType are present because, without a list,
  // they became hidden fields. Empty locked values are registered too.
  EXPECT_EQ(Registered(), (Pairs{{"CompanyName", "Acme & Sons"},
                                 {"Email", "info@acme.example"},
                                 {"EmailType", "0"},
                                 {"TelephoneStd", "020"},
                                 {"Telephone", "7946 0000"},
                                 {"TelephoneExt", ""},
                                 {"FaxStd", ""},
                                 {"Fax", ""},
                                 {"FaxExt", ""},
                                 {"FaxType", "0"},
                                 {"parent", "Acme Holdings"},
                                 {"parentref", "3"},
                                 {"otype", "Charity"}}));
}

// Two builds on opposite sides of the lock rule: first the locked bits meet empty fields, then the
// name is filled in.
TEST_F(CompanyForm, AnEmptyMandatoryFieldStaysEditable) {
  // Switching the e-mail block off removes its row and its hidden type, so neither is in the
  // expected text.
  SetConfig("globalEmailUpd", "0");
  // With 0 the number has one input, which takes the dialling code as well.
  SetConfig("globalTelNoDisp", "0");
  CompanyArgs a;
  a.details = 16 | 512 | 2;  // 512 hides the extension; an empty type list shows the type fixed
  a.mandatory = 128 | 16 | 2;
  a.readonly = 128 | 16;
  // Only the dialling code is filled in. The lock looks at the number, which is empty and
  // mandatory, so the joined field shows "020" and remains editable.
  a.telStd = "020";
  a.orgType = "Charity";
  // After the hidden TelephoneType comes parentref with no line end between them. The parent row
  // is not shown, but its reference still is written, as "0".
  const std::string expected =
      FormRow("*",
              "Company/Organisation Name:", TextTag("CompanyName", "class=\"AnswerText\" maxlength=40 size=40", "")) +
      Crlf(
          "<tr>\n   <td class=\"Text\">*   </td>\n   <td class=\"Text\">Telephone:&nbsp;&nbsp;   </td>\n"
          "   <td class=\"Text\">\n        <table border=0 cellpadding=0 cellspacing=0 width=100%>\n"
          "            <tr>\n") +
      NumberCell(TextTag("Telephone", "class=\"AnswerDateTime\" type=\"text\" maxlength=18 size=40", "020", false,
                         StarScript("telephonetype_mandatory"))) +
      Crlf("            </tr>\n        </table>\n   </td>\n</tr>\n") + HiddenTag("TelephoneType", "0") +
      HiddenTag("parentref", "0") + "\r\n" +
      DetailRow(kIndentedPadlock, "Type", TextTag("otype", "class=\"AnswerText\"", "Charity", true) + "\r\n");
  EXPECT_EQ(Build(a), expected);
  // The word stays empty because the e-mail block, the only one that sets it, was not built.
  EXPECT_EQ(written_[kCompanyReadonly], Variant(""));

  // Filled in, the name locks, and with it the e-mail whatever the e-mail holds.
  SetConfig("globalEmailUpd", "1");
  // A new validator keeps the fields registered by the first build out of the second.
  NewValidator();
  // No details bits at all: the name and the e-mail have to appear regardless.
  a.details = 0;
  a.name = "Acme";
  a.readonly = 128 | 256;
  // The e-mail is empty, read-only and mandatory, the very case that stays editable if its own
  // value is tested. It is expected locked, so the name must be the value that counts.
  a.mandatory = 128 | 256;
  const std::string locked = Build(a);
  EXPECT_NE(locked.find(FormRow(kPadlock, "Email:",
                                TextTag("Email", "class=\"AnswerText\" maxlength=200 size=40", "", true,
                                        StarScript("emailtype_mandatory")))),
            std::string::npos)
      << locked;
  EXPECT_EQ(written_[kCompanyReadonly], Variant(" ReadOnly"));
}

}  // namespace
}  // namespace quillon::testing
