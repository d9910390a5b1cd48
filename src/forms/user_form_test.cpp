// BuildUser through dispatch on the demo database: whole fragments for representative masks
// and switches, the fields registered with the validator and the values written back.
#include <gtest/gtest.h>

#include "forms/form_fixture.hpp"

namespace quillon::testing {
namespace {

// Must match the style BuildUser gives its name rows character for character, since the fragments
// are compared as text.
constexpr const char* kNameStyle = "class=\"AnswerText\" type=\"text\" maxlength=40 size=40";
// Calls BuildUser by name through dispatch, as a page would, and keeps the arguments so that a
// test can read what the method wrote back into them.
class UserForm : public FormTest {
 protected:
  // The arguments are stored in written_ before the call because BuildUser changes some of them in
  // place. Each Build replaces the previous set, so check written_ before building again.
  std::string Build(const UserArgs& a) {
    written_ = a.Args(ValidatorArg());
    return Call("BuildUser", written_).ToString();
  }
  // Writes each option on its own line after a tab, with carriage return and line feed, because
  // the whole fragment is compared exactly.
  std::string Select(const char* id, std::initializer_list<std::string> options) {
    std::string s = "<select class=\"AnswerText\" id=\"" + std::string(id) + "\" name=\"" + id + "\">\r\n";
    for (const std::string& option : options) s += "\t" + option + "\r\n";
    return s + "</select>";
  }
  // The reference is looked up by type and code, so the expected markup does not depend on the
  // numbers the demo database gives its lookup rows.
  std::string Option(const char* type, const char* code, const char* text, bool selected = false) {
    return "<option value=\"" + std::to_string(LookupRef(type, code)) + "\"" + (selected ? " selected" : "") + ">" +
           text + "</option>";
  }
  std::vector<Variant> written_;
};

// One form with all the rows on, mixing locked, mandatory and plain ones, so that the order of the
// rows is checked along with their markup.
TEST_F(UserForm, EveryRowTwoFieldLayoutWithLocksAndLists) {
  UserArgs a;
  // Bit 128 is missing on purpose of the mask: the surname has no details bit and still appears.
  // It is set in the read-only mask below, where it locks the surname.
  a.details = 2 | 4 | 8 | 16 | 32 | 64 | 256 | 512;
  a.mandatory = 2 | 16 | 256;
  // Telephone (16) and e-mail (256) are both mandatory and read-only here, which shows that the
  // padlock replaces the star.
  a.readonly = 4 | 8 | 16 | 128 | 256;
  a.title = "Dr";
  a.forename = "Anne";
  // The apostrophe tells the two texts apart: the surname row keeps "O'Neill", while the
  // salutation made from it has "O''Neill".
  a.surname = "O'Neill";
  a.dob = "01-Jan-1970";
  a.gender = "F";
  a.email = "anne@example.org";
  a.telStd = "01483";
  a.telNo = "123456";
  a.telExt = "12";
  a.faxNo = "654321";
  a.niNumber = "AB123456C";
  // Both extra rows are shown and no salutation is given, so BuildUser has to make one from the
  // title and surname.
  a.altView = 1024 | 2048;
  a.altMand = 1024;
  a.altRO = 2048;
  a.editableIfEmpty = 2048;  // honours stay editable while empty
  a.emailType = LookupRef("EMLT", "HOME");
  // The "WWW" type is in the list but not among the expected options, which shows that it is left
  // out of the drop-down.
  a.emailTypeList = std::to_string(LookupRef("EMLT", "HOME")) + "," + std::to_string(LookupRef("EMLT", "WORK")) + "," +
                    std::to_string(LookupRef("EMLT", "WWW"));
  a.telephoneType = LookupRef("TELT", "TELHOME");
  a.telephoneTypeList =
      std::to_string(LookupRef("TELT", "TELHOME")) + "," + std::to_string(LookupRef("TELT", "MOBILE"));
  // No list of fax types is given, so the type is expected as a hidden field after the fax row,
  // where the telephone has a drop-down.
  a.faxType = LookupRef("TELT", "FAXHOME");

  const std::string expected =
      FormRow("*", "Title:", TextTag("Title", "class=\"AnswerYesNo\" type=\"text\" maxlength=40 size=4", "Dr")) +
      FormRow(kPadlock, "Forename(s):", TextTag("Forename", kNameStyle, "Anne", true)) +
      FormRow(kPadlock, "Surname:", TextTag("Surname", kNameStyle, "O'Neill", true)) +
      FormRow("*", "Salutation:", TextTag("Salutation", kNameStyle, "Dear Dr O''Neill")) +
      FormRow("&nbsp;", "Honours:", TextTag("Honours", kNameStyle, "")) +
      FormRow("&nbsp;", "Date Of Birth:",
              TextTag("DOB", "class=\"AnswerMoney\" type=\"text\" maxlength=11 size=11", "01-Jan-1970")) +
      FormRow(kPadlock, "Gender:", "Female" + HiddenTag("Gender", "F")) +
      FormRow(kPadlock, "Email:",
              TextTag("Email", "class=\"AnswerText\" type=\"text\" maxlength=200 size=40", "anne@example.org", true)) +
      FormRow("   *", "Email Type",
              Select("EmailType", {Option("EMLT", "HOME", "Home e-mail", true), Option("EMLT", "WORK", "Work e-mail")}),
              true) +
      FormRow("&nbsp;", "NI Number:", TextTag("NINumber", "class=\"AnswerText\" maxlength=40 size=40", "AB123456C")) +
      Crlf("<tr>\n   <td class=\"Text\">" + std::string(kPadlock) +
           "   </td>\n   <td class=\"Text\">Telephone:&nbsp;&nbsp;   </td>\n") +
      TelephoneCell(
          NumberCell(TextTag("TelephoneStd", "class=\"AnswerYesNo\" maxlength=10 size=40", "01483", true)) +
              NumberCell(TextTag("Telephone", "class=\"AnswerDateTime\" maxlength=18 size=40", "123456", true)),
          TextTag("TelephoneExt", "class=\"AnswerYesNo\" maxlength=10 size=40", "12", true)) +
      FormRow("         *", "Telephone Type",
              Select("TelephoneType",
                     {Option("TELT", "TELHOME", "Home telephone", true), Option("TELT", "MOBILE", "Mobile telephone")}),
              true) +
      Crlf("<tr>\n   <td class=\"Text\">&nbsp;   </td>\n   <td class=\"Text\">Fax:&nbsp;&nbsp;   </td>\n") +
      TelephoneCell(NumberCell(TextTag("FaxStd", "class=\"AnswerYesNo\" maxlength=10 size=40", "")) +
                        NumberCell(TextTag("Fax", "class=\"AnswerDateTime\" maxlength=18 size=40", "654321")),
                    TextTag("FaxExt", "class=\"AnswerYesNo\" maxlength=10 size=40", "")) +
      HiddenTag("FaxType", std::to_string(a.faxType)) + "\r\n";
  EXPECT_EQ(Build(a), expected);
  EXPECT_EQ(written_[kUserReadonly], Variant(" ReadOnly")) << "the e-mail was locked";
  EXPECT_EQ(written_[kUserSalutation], Variant("Dear Dr O''Neill")) << "written back with apostrophes doubled";
  // Locked and hidden fields are registered, in page order. Title, salutation and birth date are
  // editable and so absent, and the e-mail and telephone types are absent because they are
  // drop-downs; the fax type is hidden and therefore listed.
  EXPECT_EQ(Registered(), (Pairs{{"Forename", "Anne"},
                                 {"Surname", "O'Neill"},
                                 {"Gender", "F"},
                                 {"Email", "anne@example.org"},
                                 {"TelephoneStd", "01483"},
                                 {"Telephone", "123456"},
                                 {"TelephoneExt", "12"},
                                 {"FaxType", std::to_string(a.faxType)}}));
}

TEST_F(UserForm, MasksAndSwitchesChooseTheRows) {
  // The three switches are given as text, in the form SetConfig takes them. The readonlyBack text
  // is what the Readonly argument must hold after the call.
  struct Case {
    const char* what;
    const char* emailUpd;
    const char* teleUpd;
    const char* telNoDisp;
    UserArgs args;
    std::string expected;
    Pairs registered;
    const char* readonlyBack;
  };
  // Each of the first three cases starts with this row, whatever its masks, because the surname is
  // shown and mandatory without any bit.
  const std::string surname = FormRow("*", "Surname:", TextTag("Surname", kNameStyle, "Smith"));
  UserArgs none;
  none.surname = "Smith";
  // The e-mail switch is "0" in this case, yet the row is expected, because the individual is new.
  // The e-mail is empty and so not locked, which means the " ReadOnly" read back can come only
  // from tidying the caller's own text.
  UserArgs fresh = none;
  fresh.isUpdate = false;
  fresh.readonlyText = "  READONLY ";
  UserArgs gender = none;
  gender.details = 8;
  gender.readonly = 8;
  // Lower case on purpose: it matches neither "M" nor "F", so the row has no label and the hidden
  // field must return "m" unchanged.
  gender.gender = "m";
  UserArgs phone = none;
  phone.details = 16;
  phone.mandatory = 16;
  // Bit 128 locks the surname as well, so this case cannot reuse the shared surname row and spells
  // out a padlocked one.
  phone.readonly = 16 | 128;
  phone.telStd = "01483";
  // The trailing blank must be gone from the joined field, which is expected as "01483 123456".
  phone.telNo = "123456 ";
  phone.telephoneType = 7;
  const Case cases[] = {
      {"masks 0 on update, switches off: the surname alone", "0", "0", "1", none, surname, {}, ""},
      {"a new individual: the e-mail row and its hidden type; no telephone bits",
       "0",
       "0",
       "1",
       fresh,
       surname +
           FormRow("   &nbsp;",
                   "Email:", TextTag("Email", "class=\"AnswerText\" type=\"text\" maxlength=200 size=40", "")) +
           HiddenTag("EmailType", "0") + "\r\n",
       {{"EmailType", "0"}},
       " ReadOnly"},
      {"a locked gender other than M or F keeps its stored value",
       "0",
       "0",
       "1",
       gender,
       surname + FormRow(kPadlock, "Gender:", HiddenTag("Gender", "m")),
       {{"Gender", "m"}},
       ""},
      {"one-field layout: code and number in one locked field",
       "0",
       "1",
       "0",
       phone,
       FormRow(kPadlock, "Surname:", TextTag("Surname", kNameStyle, "Smith", true)) +
           Crlf("<tr>\n   <td class=\"Text\">" + std::string(kPadlock) +
                "   </td>\n   <td class=\"Text\">Telephone:&nbsp;&nbsp;   </td>\n") +
           TelephoneCell(
               NumberCell(TextTag("Telephone", "class=\"AnswerDateTime\" maxlength=18 size=40", "01483 123456", true)),
               TextTag("TelephoneExt", "class=\"AnswerYesNo\" maxlength=10 size=40", "", true)) +
           HiddenTag("TelephoneType", "7") + "\r\n",
       {{"Surname", "Smith"}, {"Telephone", "01483 123456"}, {"TelephoneExt", ""}, {"TelephoneType", "7"}},
       ""},
  };
  for (const Case& c : cases) {
    // All three switches are set for every case, so no case depends on what the one before it left
    // behind.
    SetConfig("globalEmailUpd", c.emailUpd);
    SetConfig("globalTeleUpd", c.teleUpd);
    SetConfig("globalTelNoDisp", c.telNoDisp);
    // A fresh validator keeps the fields of earlier cases out of Registered.
    NewValidator();
    EXPECT_EQ(Build(c.args), c.expected) << c.what;
    EXPECT_EQ(Registered(), c.registered) << c.what;
    EXPECT_EQ(written_[kUserReadonly], Variant(c.readonlyBack)) << c.what;
  }
}

// Builds the same form twice, first without honours and then with them, to show that the exemption
// for empty honours ends once they are filled.
TEST_F(UserForm, HonoursLockOnceFilledAndTheSalutationLocksOnAForename) {
  UserArgs a;
  a.surname = "Smith";
  a.forename = "Jo";
  a.salutation = "Dear Jo";
  a.altView = 1024 | 2048;
  a.altRO = 1024 | 2048;
  a.editableIfEmpty = 2048;
  // With both switches off the e-mail and telephone blocks stay out, and the test searches for
  // single rows instead of comparing the whole fragment.
  SetConfig("globalEmailUpd", "0");
  SetConfig("globalTeleUpd", "0");
  const std::string empty = Build(a);
  EXPECT_NE(empty.find(FormRow("&nbsp;", "Honours:", TextTag("Honours", kNameStyle, ""))), std::string::npos) << empty;
  // The padlock comes from the forename "Jo" together with bit 1024 of altRO.
  EXPECT_NE(empty.find(FormRow(kPadlock, "Salutation:", TextTag("Salutation", kNameStyle, "Dear Jo", true))),
            std::string::npos);
  a.honours = "OBE";
  // The second build needs its own validator, since the first one already holds the locked
  // salutation.
  NewValidator();
  EXPECT_NE(Build(a).find(FormRow(kPadlock, "Honours:", TextTag("Honours", kNameStyle, "OBE", true))),
            std::string::npos);
  EXPECT_EQ(written_[kUserSalutation], Variant("Dear Jo")) << "a given salutation is kept";
}

}  // namespace
}  // namespace quillon::testing
