// AddressDropDownList through dispatch: the select element, the code filter, pre-selection,
// the site's option texts, the SysDebug report and the trapped errors.
#include <gtest/gtest.h>

#include "forms/form_fixture.hpp"

namespace quillon::testing {
namespace {

// Checks the drop-down list by calling it through dispatch and comparing the returned markup and
// the LastError text. The helpers look references up by type and code, both for the arguments and
// for the expected options, so no test relies on fixed reference numbers. Debug switches are set
// on the thread's context before a call, and they decide whether an error is recorded or thrown.
class DropDownList : public FormTest {
 protected:
  Variant List(const std::string& types, int32_t defaultId, const std::string& selectId, bool contains,
               const std::string& prefix) {
    std::vector<Variant> args{types, defaultId, selectId, contains, prefix, ""};
    return Call("AddressDropDownList", args);
  }
  // Matches the builder's output to the character, including the leading tab, the closing line
  // break and the place of the selected mark.
  std::string Option(const char* type, const char* code, const char* text, bool selected = false) {
    return "\t<option value=\"" + std::to_string(LookupRef(type, code)) + "\"" + (selected ? " selected" : "") + ">" +
           text + "</option>\r\n";
  }
  // Keeps the order given, which need not be the order of the options: the query sorts by
  // description.
  std::string Refs(const char* type, std::initializer_list<const char*> codes) {
    std::string s;
    for (const char* c : codes) s += (s.empty() ? "" : ",") + std::to_string(LookupRef(type, c));
    return s;
  }
};

TEST_F(DropDownList, OffersTheListedTypesInDescriptionOrder) {
  const std::string telephones = Refs("TELT", {"TELHOME", "MOBILE", "FAXHOME"});
  struct Case {
    const char* what;
    std::string types;
    int32_t defaultId;
    bool contains;
    const char* prefix;
    std::string options;  // empty: no element at all
  };
  // An empty prefix adds no filter, whatever the flag says, so the first case keeps all three
  // types. In the last, the only reference listed has the excluded code, which leaves no row.
  const Case cases[] = {
      {"site text for Mobile, blanks around elements",
       " " + Refs("TELT", {"TELHOME"}) + " , " + Refs("TELT", {"MOBILE", "FAXHOME"}), LookupRef("TELT", "MOBILE"),
       false, "",
       Option("TELT", "FAXHOME", "Home fax") + Option("TELT", "TELHOME", "Home telephone") +
           Option("TELT", "MOBILE", "Mobile telephone", true)},
      {"FAX codes left out", telephones, 0, false, "FAX",
       Option("TELT", "TELHOME", "Home telephone") + Option("TELT", "MOBILE", "Mobile telephone")},
      {"only FAX codes", telephones, 0, true, "FAX", Option("TELT", "FAXHOME", "Home fax")},
      {"nothing matches", Refs("EMLT", {"WWW"}), 0, false, "WWW", ""},
  };
  for (const Case& c : cases) {
    const Variant v = List(c.types, c.defaultId, "TelType", c.contains, c.prefix);
    // Without a row the result is never assigned, so the call gives an Empty Variant, not a select
    // without options.
    if (c.options.empty()) {
      EXPECT_TRUE(v.IsEmpty()) << c.what;
    } else {
      EXPECT_EQ(v,
                Variant("<select class=\"AnswerText\" id=\"TelType\" name=\"TelType\">\r\n" + c.options + "</select>"))
          << c.what;
    }
  }
  // An absent SelectID is "LocType".
  std::vector<Variant> args{Refs("LOCT", {"HOME"})};
  // Searching backwards from position 0 can match only at the start, so this tests the opening tag
  // and ignores the options.
  EXPECT_EQ(Call("AddressDropDownList", args)
                .ToString()
                .rfind("<select class=\"AnswerText\" id=\"LocType\" "
                       "name=\"LocType\">",
                       0),
            0u);
}

TEST_F(DropDownList, SysDebugReportsTheQueryAndTrapsErrors) {
  ThreadContext::Current().SysDebug = true;
  const std::string home = Refs("LOCT", {"HOME"});
  // The double blanks are part of the expected text: the filter brings its own blanks to those
  // around it. The quote in O'B is doubled in the SQL, while the report shows the prefix as
  // passed.
  const std::string query = "SELECT lookup_ref, lookup_full_desc FROM lookup WHERE lookup_ref IN (" + home +
                            ")  AND NOT  lookup_code LIKE 'O''B%' ORDER BY lookup_full_desc";
  EXPECT_FALSE(List(home, 0, "LocType", false, "O'B").IsEmpty());
  EXPECT_EQ(Field("LastError"), "Query:" + query + "<br>Contains:O'B<br>Contains Bool:False");

  ThreadContext::Current().OnErrorOnly = true;
  // A marker value: a successful call must leave it untouched.
  SetField("LastError", "kept");
  List(home, 0, "LocType", true, "");
  EXPECT_EQ(Field("LastError"), "kept") << "no report when only errors are wanted";

  // A list element that is no number never reaches the SQL; trapped, the call returns.
  const std::string before = Field("LastError");
  // Split at the commas, the second element is "1) OR (1=1", which is not a whole number.
  EXPECT_TRUE(List(home + ",1) OR (1=1", 0, "LocType", false, "").IsEmpty());
  EXPECT_EQ(Field("LastError").rfind("13: AddressDropDownList: AddressTypes must be", 0), 0u) << Field("LastError");
  // The query is blank because the list is refused while the statement is still being put
  // together, before it is assigned.
  EXPECT_NE(Field("LastError").find("\r\nQuery:<br>Contains:<br>Contains Bool:False"), std::string::npos);

  // Untrapped, the same call fails.
  ThreadContext::Current().SysDebug = false;
  EXPECT_THROW(List("", 0, "LocType", false, ""), Error);
  EXPECT_THROW(List(home + ",x", 0, "LocType", false, ""), Error);
}

TEST_F(DropDownList, ADatabaseFailureUnderSysDebugIsRecorded) {
  Raw("DROP TABLE lookup");
  db::ClearThreadPool();
  ThreadContext::Current().SysDebug = true;
  // The list "1" passes the number check, so the failure comes from the database. By then the
  // query has been assigned, and the report can show it.
  EXPECT_TRUE(List("1", 0, "LocType", false, "").IsEmpty());
  EXPECT_EQ(Field("LastError").rfind("3000: ", 0), 0u) << Field("LastError");
  EXPECT_NE(Field("LastError").find("\r\nQuery:SELECT lookup_ref"), std::string::npos);
}

}  // namespace
}  // namespace quillon::testing
