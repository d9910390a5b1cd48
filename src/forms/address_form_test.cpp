// BuildAddress through dispatch on the demo database: whole fragments for representative
// masks, the hidden fields of clear rows, the fields registered with the validator, the
// country default, and the address-finder block with its one-time script include.
#include <gtest/gtest.h>

#include "forms/form_fixture.hpp"

namespace quillon::testing {
namespace {

// Fixture for driving BuildAddress through dispatch. Build keeps the argument list after the call,
// so a test can look at the returned fragment, at what was written back into the arguments and,
// through Registered(), at what the validator was told.
class AddressForm : public FormTest {
 protected:
  std::string Build(const AddressArgs& a) {
    // The arguments go into a local list that the call may change in place. It is copied to
    // written_ only after the call, so written_ holds the values written back and not those passed
    // in.
    auto args = a.Args(ValidatorArg());
    const std::string out = Call("BuildAddress", args).ToString();
    written_ = args;
    return out;
  }
  // A member's stored home address, every field filled.
  AddressArgs Stored() {
    // The row masks are left as AddressArgs sets them. The first test builds from this record
    // unchanged and expects no optional row, so a test that wants rows has to set details itself.
    AddressArgs a;
    a.display = "Flat 2, 10 High St";
    a.differentiator = "Home";
    a.add1 = "10 High Street";
    a.add2 = "Flat 2";
    a.add3 = "Stoke";
    a.town = "Guildford";
    a.county = "Surrey";
    a.postcode = "GU1 1AA";
    a.country = "United Kingdom";
    // The country reference travels as text, which lets a test pass an empty string to ask for the
    // default country.
    a.countryRef = std::to_string(LookupRef("CTRY", "UK"));
    a.type = LookupRef("LOCT", "HOME");
    a.entity = "INDIVIDUAL";
    a.sysRef = 5;
    a.locRef = 7;
    a.comments = "Ring twice";
    return a;
  }
  // The arguments as they stood after the last Build, indexed with constants such as kCountryRef.
  std::vector<Variant> written_;
};

TEST_F(AddressForm, NoOptionalRowsCarryEveryStoredValueInHiddenFields) {
  const AddressArgs a = Stored();
  // Reference numbers are looked up and not written as literals, so the test does not depend on
  // how the demo database numbers its rows.
  const std::string home = std::to_string(a.type);
  const std::string uk = a.countryRef;
  const std::string expected =
      HiddenTag("DisplayName", "Flat 2, 10 High St") + HiddenTag("Differentiator", "Home") +
      Crlf(
          "<tr>\n"
          "   <td class=\"Text\">*</td>\n"
          "   <td class=\"Text\">Address:&nbsp;&nbsp;   </td>\n"
          "   <td class=\"Text\"><input class=\"AnswerText\" type=\"text\" id=\"Add1\" name=\"Add1\" maxlength=100 "
          "size=40 value=\"10 High Street\">   </td>\n"
          "  </tr>\n") +
      HiddenTag("Add2", "Flat 2") + HiddenTag("Add3", "Stoke") + HiddenTag("Town", "Guildford") +
      HiddenTag("County", "Surrey") + HiddenTag("Postcode", "GU1 1AA") + HiddenTag("Country", "United Kingdom") +
      HiddenTag("Cref", uk) + HiddenTag("Comm", "Ring twice") + HiddenTag("LocType", home) +
      Crlf(
          "\n<tr>\n"
          "   <td class=\"Text\">            </td>\n"
          "   <td class=\"Text\">Main Location:&nbsp;&nbsp;   </td>\n"
          "   <td class=\"Text\">     <img src=\"../custom/tickbox_on.gif\" border=0>\n") +
      HiddenTag("main_loc", "Y") + Crlf("\n   </td>\n  </tr>\n") + HiddenTag("EntityType", "INDIVIDUAL") + Crlf("\n") +
      HiddenTag("SysRef", "5") + Crlf("\n") + HiddenTag("LocRef", "7") + Crlf("\n") +
      HiddenTag("AddValidate", "Add1,Address:|") + Crlf("\n");
  // The whole fragment is compared, so a changed blank or line end fails the test as surely as a
  // changed value.
  EXPECT_EQ(Build(a), expected);
  // The pairs stand in the order in which the fields are written. Add1 is absent because the user
  // may edit it, so its posted value may differ from the stored one.
  const Pairs registered = {{"DisplayName", "Flat 2, 10 High St"},
                            {"Differentiator", "Home"},
                            {"Add2", "Flat 2"},
                            {"Add3", "Stoke"},
                            {"Town", "Guildford"},
                            {"County", "Surrey"},
                            {"Postcode", "GU1 1AA"},
                            {"Country", "United Kingdom"},
                            {"Cref", uk},
                            {"Comm", "Ring twice"},
                            {"LocType", home},
                            {"main_loc", "Y"},
                            {"EntityType", "INDIVIDUAL"},
                            {"SysRef", "5"},
                            {"LocRef", "7"},
                            {"AddValidate", "Add1,Address:|"}};
  EXPECT_EQ(Registered(), registered);
}

TEST_F(AddressForm, EveryRowWithListsAndMandatoryMarks) {
  AddressArgs a = Stored();
  // The mask has each bit from 4 to 2048 set, 4092 in all, which brings out every optional row.
  // The stored values that were hidden in the first test now appear in visible controls.
  a.details = 4 | 8 | 16 | 32 | 64 | 128 | 256 | 512 | 1024 | 2048;
  // The mandatory bits decide the stars of the town, the postcode and the country list, and the
  // same three join Add1 in AddValidate. Bit 1 is set to show that it adds nothing.
  a.mandatory = 64 | 512 | 1024 | 1;  // bit 1 is not used
  a.countryRef = "";                  // the UK default, written back
  const int32_t home = LookupRef("LOCT", "HOME"), work = LookupRef("LOCT", "WORK");
  // The list is given with a blank after the comma, so the test also covers references that are
  // not packed tightly. Choosing work as the type makes the second option the selected one.
  a.typeList = std::to_string(home) + ", " + std::to_string(work);
  a.type = work;
  // A main flag of "N" gives an unticked check box, where the first test gets the tick picture and
  // a hidden "Y".
  a.main = "N";
  const std::string uk = std::to_string(LookupRef("CTRY", "UK"));
  // Countries in description order; Yugoslavia's validity has ended. The UK's text comes
  // from the web text under its reference.
  const std::pair<const char*, const char*> countries[] = {
      {"AU", "Australia"},    {"CA", "Canada"},       {"FR", "France"},
      {"DE", "Germany"},      {"IE", "Ireland"},      {"NL", "Netherlands"},
      {"NZ", "New Zealand"},  {"ZA", "South Africa"}, {"UK", "United Kingdom (UK)"},
      {"US", "United States"}};
  // Options are built in the order of the table above, which is the order expected on the page.
  // Sorting the table by code would break the comparison: AU, CA, FR, DE follows the country
  // names.
  std::string options;
  for (const auto& [code, text] : countries) {
    const std::string ref = std::to_string(LookupRef("CTRY", code));
    // Just one option carries " selected". The argument was passed empty, so the match with uk
    // proves that the default reached the list as well as the argument.
    options += "<option value=\"" + ref + "\"" + (ref == uk ? " selected" : "") + ">" + text + "</option>\r\n";
  }
  // Shape of the plain editable inputs. The id and the name are separate parameters because the
  // postcode row uses "PostCode" for one and "Postcode" for the other, a difference in case that
  // page scripts and posted data can both depend on.
  const auto raw = [](const char* id, const char* name, const char* cls, int max, const char* value) {
    return std::string("<input class=\"") + cls + "\" type=\"text\" id=\"" + id + "\" name=\"" + name +
           "\" maxlength=" + std::to_string(max) + " size=40 value=\"" + value + "\">";
  };
  const auto row = [](const char* mark, const std::string& label, const std::string& control) {
    return Crlf(std::string("<tr>\n   <td class=\"Text\">") + mark + "   </td>\n   <td class=\"Text\">" + label +
                "&nbsp;&nbsp;   </td>\n   <td class=\"Text\">") +
           control + Crlf("   </td>\n  </tr>\n");
  };
  // The display name is expected read-only here, which is why it is also among the registered
  // fields at the end. The free-text country row and the country list are separate rows, and both
  // carry the label "Country:".
  const std::string expected =
      row("&nbsp;", "Display Name:",
          TextTag("DisplayName", "class=\"AnswerText\" maxlength=128 size=40", "Flat 2, 10 High St", true)) +
      row("&nbsp;", "Differentiator:", raw("Differentiator", "Differentiator", "AnswerText", 254, "Home")) +
      Crlf(
          "<tr>\n   <td class=\"Text\">*</td>\n   <td class=\"Text\">Address:&nbsp;&nbsp;   </td>\n"
          "   <td class=\"Text\">") +
      raw("Add1", "Add1", "AnswerText", 100, "10 High Street") + Crlf("   </td>\n  </tr>\n") +
      row("&nbsp;", "", raw("Add2", "Add2", "AnswerText", 100, "Flat 2")) +
      row("&nbsp;", "", raw("Add3", "Add3", "AnswerText", 100, "Stoke")) +
      row("*", "Town:", raw("Town", "Town", "AnswerText", 100, "Guildford")) +
      row("&nbsp;", "County:", raw("County", "County", "AnswerText", 100, "Surrey")) +
      row("*", "Postcode:", raw("PostCode", "Postcode", "AnswerMoney", 100, "GU1 1AA")) +
      row("&nbsp;", "Country:",
          "<input class=\"AnswerText\" type=\"text\" id=\"Country\" name=\"Country\" maxlength=40 size=40 "
          "value=\"United Kingdom\">") +
      row("*",
          "Country:", "     <select name=\"Cref\" id=\"Cref\" class=\"AnswerText\">" + options + "     </select>") +
      Crlf(
          "<tr>\n   <td class=\"Text\">&nbsp;   </td>\n   <td class=\"Text\" valign=\"top\">Comments:&nbsp;&nbsp;   "
          "</td>\n   <td class=\"Text\">\n       <textarea rows=\"4\" class=\"AnswerText\" id=\"Comm\" "
          "name=\"Comm\">Ring twice</textarea>\n   </td>\n</tr>\n") +
      row("         *", "Location Type:",
          Crlf("<select class=\"AnswerText\" id=\"LocType\" name=\"LocType\">\n\t<option value=\"" +
               std::to_string(home) + "\">Home</option>\n\t<option value=\"" + std::to_string(work) +
               "\" selected>Work</option>\n</select>")) +
      row("         ", "Main Location:",
          Crlf("     <input type=\"checkbox\" class=\"AnswerCheckBox\" id=\"main_loc\" name=\"main_loc\" "
               "value=\"Y\">\n")) +
      HiddenTag("EntityType", "INDIVIDUAL") + Crlf("\n") + HiddenTag("SysRef", "5") + Crlf("\n") +
      HiddenTag("LocRef", "7") + Crlf("\n") +
      HiddenTag("AddValidate", "Add1,Address:|Town,Town:|Postcode,Postcode:|Cref,Country:|") + Crlf("\n");
  EXPECT_EQ(Build(a), expected);
  // The argument went in empty and must come back as the reference in text form, so a page can use
  // it after the call.
  EXPECT_EQ(written_[kCountryRef], Variant(uk)) << "the UK default is written back";
  // With the rows shown, the list shrinks from sixteen pairs to five: the read-only display name
  // and the fields that stay hidden. Editable rows register nothing.
  EXPECT_EQ(Registered(), (Pairs{{"DisplayName", "Flat 2, 10 High St"},
                                 {"EntityType", "INDIVIDUAL"},
                                 {"SysRef", "5"},
                                 {"LocRef", "7"},
                                 {"AddValidate", "Add1,Address:|Town,Town:|Postcode,Postcode:|Cref,Country:|"}}));
}

TEST_F(AddressForm, SwitchesAndFlagsChooseTheVariants) {
  // An editable display name is not registered; an optional country list offers "[Not
  // Specified]"; the display name is listed under its own key.
  SetConfig("globalDisplayAsReadOnly", "1");
  // The changed web text must appear as the label of the row, while the AddValidate entry is still
  // expected to say "Display Name:". The two texts therefore come from different keys, and
  // changing one does not move the other.
  Exec("UPDATE web_text SET web_text = 'Name:' WHERE web_text_area = 'General' AND web_text_label = 'Display Name'");
  AddressArgs a = Stored();
  // Two rows are enough here: 4 shows the display name and 1024 the country list.
  a.details = 4 | 1024;
  // Only the display name is mandatory. The country list is left optional, and that is what brings
  // in the "-1" option.
  a.mandatory = 4;
  a.showMain = false;
  // A lower-case flag is used so that a fragment that wrote a fixed "Y" would be noticed.
  a.main = "y";
  const std::string out = Build(a);
  // The label, the star and the input are searched for as one piece, so a right label beside a
  // wrong control does not pass.
  EXPECT_NE(out.find(Crlf("<tr>\n   <td class=\"Text\">*   </td>\n   <td class=\"Text\">Name:&nbsp;&nbsp;   "
                          "</td>\n   <td class=\"Text\">") +
                     TextTag("DisplayName", "class=\"AnswerText\" maxlength=128 size=40", "Flat 2, 10 High St") +
                     Crlf("   </td>\n  </tr>\n")),
            std::string::npos)
      << out;
  // The searched text begins at the end of the select's opening tag, so the "[Not Specified]"
  // option has to be the first one and a real country has to follow it.
  EXPECT_NE(out.find("class=\"AnswerText\"><option value=\"-1\">[Not Specified]</option><option value="),
            std::string::npos);
  EXPECT_NE(out.find(HiddenTag("main_loc", "y") + "\r\n"), std::string::npos) << "the flag goes back unchanged";
  EXPECT_NE(out.find(HiddenTag("AddValidate", "DisplayName,Display Name:|Add1,Address:|")), std::string::npos);
  // An editable field must stay out of the validator's list, or a changed display name would be
  // compared with the old one.
  for (const auto& [name, value] : Registered()) EXPECT_NE(name, "DisplayName");
}

TEST_F(AddressForm, WithoutAUnitedKingdomRowTheDefaultCountryIsNone) {
  // Stored() looks up the UK's reference, so it has to run before the update below renames that
  // code.
  AddressArgs a = Stored();
  Exec("UPDATE lookup SET lookup_code = 'GB' WHERE lookup_code = 'UK'");
  // The country list is the only optional row shown, so no other list can put " selected" into the
  // output and upset the last check.
  a.details = 1024;
  a.countryRef = "";
  const std::string out = Build(a);
  // When no default can be found, the argument is set to "0" and does not stay empty. No option
  // has that reference, so the list opens with nothing marked as selected.
  EXPECT_EQ(written_[kCountryRef], Variant("0"));
  EXPECT_EQ(out.find(" selected"), std::string::npos);
}

// Three builds on one fixture: the first must bring the script include, the second must leave it
// out, and the third checks how the prefix is written into the script.
TEST_F(AddressForm, AddressFinderIncludesItsScriptOncePerObject) {
  SetConfig("globalEnablePaf", "True");
  AddressArgs a = Stored();
  a.pafPrefix = "home";
  // The finder's row opens the fragment, ahead of the hidden fields and rows of the form.
  const std::string header = Crlf(
      "<tr>\n   <td class=\"Text\" colspan=3>\n"
      "Please enter the house number into address line 1 and the postcode and click 'find address'.\n"
      "<div align=center><input class=\"AnswerButton\" id=\"PafButton\" name=\"PafButton\" value=\"Find Address\" "
      "type=\"Button\" onclick=\"javascript: openPafWindow(this);\"></div>\n   </td>\n  </tr>\n");
  const std::string include =
      Crlf("<script src=\"../common/paf.js\" language=\"JavaScript\" type=\"text/javascript\"></script>\n");
  // The inline script depends on the prefix, so it is written by every build, unlike the include.
  const std::string script = Crlf(
      "<script onerror=\"null\" language=\"JavaScript\">\n"
      "        prefix = 'home';\n\n"
      "       //get the form object\n"
      "        myForm=getFormName(prefix);\n\n"
      "        //prepare the address information\n"
      "        prepareAddressForPaf('', myForm);\n\n"
      "       //setAddressValuesForPaf(prefix, myForm, '', '', '13 The Road', '', '', 'Surbiton', 'Surrey', 'KT1 2NU', "
      "'Germany');\n"
      "       //clearAddressForPaf(prefix, myForm);\n"
      "</script>\n");
  const std::string first = Build(a);
  // rfind with position 0 matches only at the start, so this asks whether the fragment begins with
  // the header. It is an ASSERT because the later checks mean little without it.
  ASSERT_EQ(first.rfind(header, 0), 0u) << first;
  // Sizes are unsigned. On a shorter fragment the subtraction below would wrap to a huge position
  // and substr would throw, so the test stops here first.
  ASSERT_GE(first.size(), include.size() + script.size());
  EXPECT_EQ(first.substr(first.size() - include.size() - script.size()), include + script);

  // Only the validator is replaced. The missing include in the second fragment therefore shows
  // that the memory of it does not live in the validator.
  NewValidator();
  const std::string second = Build(a);
  // The second fragment has to equal the first with the include cut out from between the form and
  // the inline script, so nothing else may change between builds.
  EXPECT_EQ(second, first.substr(0, first.size() - include.size() - script.size()) + script);

  // A prefix that would end the script string or element is escaped for it.
  NewValidator();
  a.pafPrefix = "x';alert(1)//</script>\\";
  const std::string third = Build(a);
  EXPECT_NE(third.find("        prefix = 'x\\u0027\\u003Balert\\u00281\\u0029\\u002F\\u002F\\u003C\\u002Fscript\\u003E"
                       "\\u005C';\r\n"),
            std::string::npos)
      << third;
}

TEST_F(AddressForm, WithoutAValidatorNothingIsBuilt) {
  AddressArgs a = Stored();
  // An empty Variant stands for an argument that was left out.
  auto args = a.Args(Variant());
  try {
    Call("BuildAddress", args);
    // Reached only if the call returns. Without it, a build that raised nothing would pass the
    // test.
    FAIL() << "built without a validator";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), err::kObjectRequired);
    // The message has to name the class that was expected, so a page author can tell which object
    // is needed.
    EXPECT_NE(e.description().find("FormValidator"), std::string::npos) << e.description();
  }
  // An object is present this time, but of another class. This shows that the kind of object is
  // checked and not merely its presence.
  args = a.Args(Variant(CreateObject("quillon.address")));
  EXPECT_THROW(Call("BuildAddress", args), Error) << "another class is no validator";
}

}  // namespace
}  // namespace quillon::testing
