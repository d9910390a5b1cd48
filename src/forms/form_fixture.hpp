// Test helper for the form builders of `address`: the demo database (text set 1), an
// `address` object and a FormValidator created by name and called through dispatch, the
// application's two dictionaries, and expected fragments written with "\n" for CR LF.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contacts/location_fixture.hpp"
#include "core/thread_context.hpp"
#include "forms/form_validator.hpp"
#include "platform/web_dictionaries.hpp"

namespace quillon::testing {

// The text with every "\n" made CR LF: expected fragments are written line by line.
inline std::string Crlf(std::string_view s) {
  std::string out;
  for (char c : s) {
    // Adds a CR before each LF without looking at what precedes it, so a text that already has CR
    // LF would get a second CR. That is why tests join ready-made line ends and controls outside
    // the call.
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// What the validator renders, as Part of an expected fragment.
inline std::string HiddenTag(std::string_view name, std::string_view encodedValue) {
  // The one name serves as both name and id. The value is inserted as given, so callers pass its
  // encoded form, and any line end after the tag is theirs to add.
  return "<input type=\"hidden\" name=\"" + std::string(name) + "\" id=\"" + std::string(name) + "\" value=\"" +
         std::string(encodedValue) + "\"/>";
}
inline std::string TextTag(std::string_view name, std::string_view style, std::string_view encodedValue,
                           bool readonly = false, std::string_view additional = {}) {
  // With readonly set, two blanks stand before value, one from the word and one from the
  // attribute. A blank also stays before the closing slash when additional is empty.
  return "<input type=\"text\" name=\"" + std::string(name) + "\" id=\"" + std::string(name) + "\" " +
         std::string(style) + (readonly ? " readonly " : "") + " value=\"" + std::string(encodedValue) + "\" " +
         std::string(additional) + "/>";
}

inline constexpr const char* kPadlock = "<img src=\"../custom/padlock.gif\" border=0 title=\"Read Only\">";

// A standard row: mark, label and control, ending "</tr>" or "  </tr>".
inline std::string FormRow(const std::string& mark, const std::string& label, const std::string& control,
                           bool indentedEnd = false) {
  // Mark and label pass through Crlf, but the control is joined untouched, since it may already
  // contain CR LF. A select, for example, has line ends of its own.
  return Crlf("<tr>\n   <td class=\"Text\">" + mark + "   </td>\n   <td class=\"Text\">" + label +
              "&nbsp;&nbsp;   </td>\n   <td class=\"Text\">") +
         control + Crlf(std::string("   </td>\n") + (indentedEnd ? "  </tr>\n" : "</tr>\n"));
}
// The telephone cell's inner table around the number cells and the extension field, and
// the row end.
inline std::string TelephoneCell(const std::string& numberCells, const std::string& extension) {
  // Matches TelephoneStart and TelephoneEnd with both optional line ends switched on. A layout
  // without them has to be written out in the test.
  return Crlf(
             "   <td class=\"Text\">\n        <table border=0 cellpadding=0 cellspacing=0 width=100%>\n"
             "            <tr>\n") +
         numberCells +
         Crlf(
             "                <td class=\"Text\" align=center>&nbsp;Ext:&nbsp;</td>\n"
             "                <td class=\"Text\" align=right>") +
         extension + Crlf("</td>\n            </tr>\n        </table>\n   </td>\n</tr>\n");
}
inline std::string NumberCell(const std::string& control) {
  // Ends with a literal CR LF, so the result must not go through Crlf again. One call makes one
  // cell: the two-field layout takes two, the one-field layout a single one.
  return "                <td class=\"Text\" align=left>" + control + "</td>\r\n";
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Base for the form tests. It holds one validator at a time, which is both passed to the builder
// and read back by the test.
class FormTest : public LocationTest {
 protected:
  // The base fixture is set up first, because the text set and the validator are put on top of
  // what it prepares.
  void SetUp() override {
    LocationTest::SetUp();
    // Picks the text set whose wordings the expected labels are written in.
    ThreadContext::Current().TextID = 1;
    NewValidator();
  }
  void TearDown() override {
    LocationTest::TearDown();
    // The thread's context outlives a single test, so dictionaries left here would be used by the
    // next test on the same thread.
    ThreadContext::Current().DictShowText = nullptr;
    ThreadContext::Current().DictWebConfig = nullptr;
  }

  // Drops the fixture's hold on the previous validator and its pairs. Argument lists built earlier
  // still refer to the old object, so build them again afterwards.
  void NewValidator() { validator_ = CreateObject("quillon.FormValidator"); }
  // The cast to a reference throws std::bad_cast if the created object is of another class, so a
  // wrong registration shows up at once.
  FormValidator& Validator() { return dynamic_cast<FormValidator&>(*validator_); }
  // Refers to the list inside the current validator; do not keep the reference across
  // NewValidator.
  const Pairs& Registered() { return Validator().Pairs(); }
  // Shares the same object with the builder, which is how its registrations become visible through
  // Registered.
  Variant ValidatorArg() { return Variant(validator_); }

  // Fills the application's dictionaries from the tables and hands them to the thread.
  void FillDictionaries() {
    // Both dictionaries are filled before the thread gets to see them. Tests that skip this method
    // leave the two context members as they were.
    auto showText = CreateObject("CaprockDCT.Dictionary");
    auto webConfig = CreateObject("CaprockDCT.Dictionary");
    FillWebDictionaries("", *showText, *webConfig);
    ThreadContext::Current().DictShowText = showText;
    ThreadContext::Current().DictWebConfig = webConfig;
  }

  // Shared with each Variant made by ValidatorArg, so an argument list can keep it alive after it
  // is replaced here.
  std::shared_ptr<Object> validator_;
};

// The arguments of the builders, in order, with the values a test sets.
struct AddressArgs {
  // The members have defaults, so a test names only what matters to it. Member order is free; the
  // order in Args is what the builder receives.
  int16_t details = 0, mandatory = 0;
  std::string display, differentiator, add1, add2, add3, town, county, postcode, country, countryRef;
  int32_t type = 0;
  std::string typeList, main = "Y";
  bool showMain = true;
  std::string entity;
  int32_t sysRef = 0, locRef = 0;
  std::string pafPrefix, comments;

  // Gives 23 values. Arguments are matched by position alone, so moving or leaving out one shifts
  // those behind it. Slot 21 is an empty string that no member can change.
  std::vector<Variant> Args(const Variant& validator) const {
    return {details, mandatory, display, differentiator, add1,     add2,     add3,     town,
            county,  postcode,  country, countryRef,     type,     typeList, main,     showMain,
            entity,  sysRef,    locRef,  pafPrefix,      comments, "",       validator};
  }
};
// Zero-based position in the list from Args, for tests that change or read a single argument; it
// must move along with that list.
enum AddressArg { kCountryRef = 11 };

struct UserArgs {
  int16_t details = 0, mandatory = 0, readonly = 0;
  // Starts true, so BlockOffered depends on its switch or on override; clearing it offers the
  // block whatever the switch says.
  bool isUpdate = true;
  std::string readonlyText, title, forename, surname, dob, gender, email, telStd, telNo, telExt, faxStd, faxNo, faxExt,
      niNumber;
  bool override = false;
  int32_t emailType = 0, telephoneType = 0, faxType = 0;
  std::string emailTypeList, telephoneTypeList, faxTypeList;
  bool custom = false;
  std::string salutation, honours;
  int16_t altMand = 0, altView = 0, altRO = 0, editableIfEmpty = 0;
  bool isPortal = false;

  // Gives 35 values, with a fixed empty string at position 26, between custom and salutation.
  std::vector<Variant> Args(const Variant& validator) const {
    return {details,     mandatory,     readonly,
            isUpdate,    readonlyText,  title,
            forename,    surname,       dob,
            gender,      email,         telStd,
            telNo,       telExt,        faxStd,
            faxNo,       faxExt,        niNumber,
            override,    emailType,     telephoneType,
            faxType,     emailTypeList, telephoneTypeList,
            faxTypeList, custom,        "",
            salutation,  honours,       altMand,
            altView,     altRO,         editableIfEmpty,
            isPortal,    validator};
  }
};
// Position 4 is readonlyText, not the readonly mask, which is at 2. Counting from 0, salutation
// lands at 27 because of the fixed empty string before it.
enum UserArg { kUserReadonly = 4, kUserSalutation = 27 };

struct CompanyArgs {
  int16_t details = 0, mandatory = 0, readonly = 0;
  bool isUpdate = true;
  std::string readonlyText, name, email, telStd, telNo, telExt, faxStd, faxNo, faxExt;
  bool override = false;
  int32_t emailType = 0, telephoneType = 0, faxType = 0;
  std::string emailTypeList, telephoneTypeList, faxTypeList;
  bool custom = false;
  std::string parentName;
  int32_t parentRef = 0;
  std::string orgType, orgTypeList;
  int32_t orgTypeRef = 0;
  std::string orgSts, orgStsList;
  int32_t orgStsRef = 0;
  int32_t showParent = 0, headCount = 0;

  // Gives 33 values. The fixed empty string is at position 29, so showParent and headCount follow
  // at 30 and 31 and the validator comes last at 32.
  std::vector<Variant> Args(const Variant& validator) const {
    return {details,
            mandatory,
            readonly,
            isUpdate,
            readonlyText,
            name,
            email,
            telStd,
            telNo,
            telExt,
            faxStd,
            faxNo,
            faxExt,
            override,
            emailType,
            telephoneType,
            faxType,
            emailTypeList,
            telephoneTypeList,
            faxTypeList,
            custom,
            parentName,
            parentRef,
            orgType,
            orgTypeList,
            orgTypeRef,
            orgSts,
            orgStsList,
            orgStsRef,
            "",
            showParent,
            headCount,
            validator};
  }
};
// As for the user form, this is the position of readonlyText and not of the readonly mask.
enum CompanyArg { kCompanyReadonly = 4 };

struct GrabArgs {
  // Two masks over the same bits: details asks for a field, and empty limits it to the case where
  // its value is missing.
  int16_t details = 0, empty = 0;
  std::string title, forename, surname, dob, gender, email, telStd, telNo, telExt, faxStd, faxNo, faxExt, niNumber;
  int32_t emailType = 0, telephoneType = 0, faxType = 0;
  std::string emailTypeList, telephoneTypeList, faxTypeList;
  std::string salutation, honours;
  int16_t details1 = 0, empty1 = 0;

  // Gives 27 values. The second pair of masks stands near the end, at 24 and 25, far from the
  // first pair at 0 and 1.
  std::vector<Variant> Args(const Variant& validator) const {
    return {details,       empty,   title,         forename,
            surname,       dob,     gender,        email,
            telStd,        telNo,   telExt,        faxStd,
            faxNo,         faxExt,  niNumber,      emailType,
            telephoneType, faxType, emailTypeList, telephoneTypeList,
            faxTypeList,   "",      salutation,    honours,
            details1,      empty1,  validator};
  }
};

// telephoneRef names a stored number, whereas isNew asks for an empty form. The differentiator is
// text that becomes part of the field names.
struct TelephoneArgs {
  int32_t telephoneRef = 0;
  bool isNew = false;
  int32_t addType = 0;
  std::string isMain, typeList, differentiator;
  bool mainOff = false;

  std::vector<Variant> Args(const Variant& validator) const {
    // The fixed empty string sits at position 5, between typeList and differentiator, rather than
    // next to the validator.
    return {telephoneRef, isNew, addType, isMain, typeList, "", differentiator, mainOff, validator};
  }
};

struct EmailArgs {
  std::string email;
  bool main = false, readonly = false;
  int32_t type = 0;
  std::string typeList;
  bool noMain = false, containsBoolean = false;
  std::string containsPrefix;

  std::vector<Variant> Args(const Variant& validator) const {
    // The first eight values are those that BuildEmail reports under SysDebug, in the same order.
    return {email, main, readonly, type, typeList, noMain, containsBoolean, containsPrefix, "", validator};
  }
};

}  // namespace quillon::testing
