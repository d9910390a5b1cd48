// FormValidator through dispatch, as pages create and call it, on the embedded database.
#include "forms/form_validator.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <ctime>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/text.hpp"
#include "core/thread_context.hpp"
#include "db/database.hpp"
#include "forms/guid_generator.hpp"
#include "testing/errors.hpp"
#include "testing/seeded_database.hpp"

namespace quillon::testing {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Fields = std::vector<std::pair<std::string, std::string>>;

// Drives a form validator by member name through Invoke, on objects made by CreateObject, and
// casts to the C++ class where it reads the registered pairs and the security level. The
// Registration tests set up no database: they register fields and compare the returned markup with
// the pairs kept. The Flow tests commit a form to a schema-only database, then give a second
// validator a scripting context holding posted fields and ask it IsValid. The two validators are
// linked by the form's GUID and by the security level, so both must match, and OnStartPage has to
// come before IsValid.
Variant Call(Object& o, const char* member, std::vector<Variant> args = {}, CallKind kind = CallKind::Method) {
  return o.Invoke(member, kind, args);
}
// The cast is to a reference, so an object of another class throws std::bad_cast instead of
// yielding null. The pairs come back in the order they were registered, which the comparisons
// below rely on.
const Pairs& PairsOf(Object& v) { return dynamic_cast<FormValidator&>(v).Pairs(); }
std::string Guid(Object& v) { return Call(v, "sFormGuid", {}, CallKind::PropertyGet).ToString(); }

// The argument of NewGuidString lists characters to leave out. With none left out the length is 32
// digits + 4 dashes + 2 braces = 38; without braces and dashes it is 32.
TEST(GuidText, NewGuidsHaveTheRegistryFormAndAreUnique) {
  const std::string braced = NewGuidString("");
  ASSERT_EQ(braced.size(), 38u);
  EXPECT_EQ(braced.front(), '{');
  EXPECT_EQ(braced.back(), '}');
  // The opening brace shifts each dash by one: the groups of 8, 4, 4, 4 and 12 digits put them at
  // 8, 13, 18 and 23 in the bare text, so at 9, 14, 19 and 24 here. Index 15 is then the first
  // digit of the third group.
  for (size_t i : {9u, 14u, 19u, 24u}) EXPECT_EQ(braced[i], '-') << braced;
  EXPECT_EQ(braced[15], '7') << "version 7: time and random bits";
  EXPECT_TRUE(IsFormGuidText(braced));
  EXPECT_EQ(NewGuidString("{}-").size(), 32u);
  // Leaving out the upper-case hex digits must leave nothing but dashes; a lower-case digit would
  // survive and be found.
  EXPECT_EQ(NewGuidString("{}ABCDEF0123456789").find_first_not_of("-"), std::string::npos);

  // Each new validator has its own 36-character GUID without braces, in upper-case hex.
  std::set<std::string> seen;
  for (int i = 0; i < 2000; ++i) {
    auto v = CreateObject("quillon.FormValidator");
    const std::string g = Guid(*v);
    ASSERT_EQ(g.size(), 36u);
    ASSERT_EQ(g.find_first_not_of("0123456789ABCDEF-"), std::string::npos) << g;
    seen.insert(g);
  }
  // A set drops duplicates, so one repeated GUID among the 2000 would make it smaller.
  EXPECT_EQ(seen.size(), 2000u);
}

// The shape asked for is 8-4-4-4-12 with dashes; the fifth case fails because its last group has
// 11 digits, the sixth because it has no dashes. As the match may sit inside longer text, passing
// it does not make a usable FormGuid: IsValid still has to find the whole text in the database, as
// the Flow cases show.
TEST(GuidText, PatternIsUpperCaseHexOrCommaFoundAnywhere) {
  struct Case {
    const char* text;
    bool guid;
  } cases[] = {
      {"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", true},
      {"0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", false},        // lower-case hex
      {",,,,,,,,-,,,,-,,,,-,,,,-,,,,,,,,,,,,", true},         // the class admits a comma
      {"<b>0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0\"/>", true},  // not anchored
      {"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F", false},
      {"0F1E2D3C4B5A697887 96A5B4C3D2E1F0", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsFormGuidText(c.text), c.guid) << c.text;
}

TEST(Registration, ReadonlyRemoveHiddenAndTheirLimits) {
  auto v = CreateObject("quillon.FormValidator");
  // The third argument is false, so nothing is registered; that is why the count below is 2 after
  // three calls.
  Call(*v, "Readonly", {"Skipped", "x", false});
  Call(*v, "Readonly", {std::string(300, 'N'), std::string(8001, 'v')});  // bReadonlyQuery absent: true
  // Characters, not bytes: a name of 300 two-byte letters keeps 255 of them.
  std::string wide;
  // The letter takes two bytes in UTF-8, so the name is 600 bytes long and its first 255
  // characters are 510 bytes. A cut made by bytes would keep 127 letters and half of another.
  for (int i = 0; i < 300; ++i) wide += "é";
  Call(*v, "Readonly", {wide, "1"});
  ASSERT_EQ(PairsOf(*v).size(), 2u);
  // Over-long text is cut without an error: the name from 300 to 255 characters, the value from
  // 8001 to 8000.
  EXPECT_EQ(PairsOf(*v)[0], std::make_pair(std::string(255, 'N'), std::string(8000, 'v')));
  EXPECT_EQ(PairsOf(*v)[1].first, wide.substr(0, 510));

  // Only the returned markup is encoded. The pair registered by this call holds the plain <1>,
  // which is why Remove below can match it with that text.
  EXPECT_EQ(Call(*v, "Hidden", {"Town", "TownId", "<1>"}),
            Variant("<input type=\"hidden\" name=\"Town\" id=\"TownId\" value=\"&lt;1&gt;\"/>"));
  // This repeats the pair Hidden has just registered, so there are two equal ones when Remove is
  // called.
  Call(*v, "Readonly", {"Town", "<1>"});
  Call(*v, "Readonly", {"Last", "z"});
  Call(*v, "Remove", {"Town", "<1>"});
  Call(*v, "Remove", {"town", "<1>"});  // names compare with letter case: nothing removed
  Call(*v, "Remove", {"Absent", ""});
  // One of the two equal Town pairs is left, so a Remove call takes out a single match. The first
  // two entries are compared with themselves; what this line settles is the length, the last two
  // pairs and their order.
  EXPECT_EQ(PairsOf(*v), (Pairs{PairsOf(*v)[0], PairsOf(*v)[1], {"Town", "<1>"}, {"Last", "z"}}));

  // Class_Initialize starts a new form: new GUID, no pairs, bAcceptNoSecurita false, level kept.
  Call(*v, "Securita", {7});
  // Both settings are moved off their starting state first, so that the checks after
  // Class_Initialize can tell a reset from a value that was never changed.
  Call(*v, "bAcceptNoSecurita", {true}, CallKind::PropertyPut);
  const std::string before = Guid(*v);
  Call(*v, "Class_Initialize");
  EXPECT_NE(Guid(*v), before);
  EXPECT_TRUE(PairsOf(*v).empty());
  EXPECT_FALSE(Call(*v, "bAcceptNoSecurita", {}, CallKind::PropertyGet).ToBool());
  EXPECT_EQ(dynamic_cast<FormValidator&>(*v).SecurityLevel(), 7);
}

// The list holds at most 32767 pairs, the largest signed 16-bit number. The limit covers the whole
// form and not distinct names: every pair here is the same.
TEST(Registration, The32768thPairOverflows) {
  auto v = CreateObject("quillon.FormValidator");
  for (int i = 0; i < 32767; ++i) Call(*v, "Readonly", {"F", "1"});
  // The unary plus turns each captureless lambda into a plain function pointer; without it the
  // four would have different types and the braced list would not compile. They are the four
  // registering calls, and each has to meet the limit by itself.
  for (auto add : {+[](Object& o) {
                     Call(o, "Readonly", {"F", "1"});
                   },
                   +[](Object& o) {
                     Call(o, "Hidden", {"F", "F", "1"});
                   },
                   +[](Object& o) {
                     Call(o, "Control", {"text", "F", "F", "", "1", true});
                   },
                   +[](Object& o) { Call(o, "ReadOnlyForHidden", {"<input name='F' value='1'>"}); }})
    EXPECT_EQ(ErrorNumber([&] { add(*v); }), err::kOverflow);
  // A refused call must leave the list as it was, with neither an extra pair nor a lost one.
  EXPECT_EQ(PairsOf(*v).size(), 32767u);
}

// Read-only text controls get the readonly attribute, while radio buttons and checkboxes get
// disabled. Browsers do not post disabled controls, so a ticked one is followed by a hidden
// companion named after the control and its type, such as Gender_radio, and it is the companion
// that is registered.
TEST(Registration, ControlRendersAndRegistersByTypeAndReadOnlyState) {
  struct Case {
    std::vector<Variant> args;  // sType, sName, sId, sStyle, sValue, bReadonlyQuery[, bChecked, sAdditional]
    const char* html;
    // The pairs hold the value as given, before encoding: a"b&c is registered while the markup
    // shows a&quot;b&amp;c. A Null value is registered as empty text.
    Pairs registered;
  } cases[] = {
      {{"text", "Town", "TownId", "class=\"AnswerText\"", "Leeds", false},
       "<input type=\"text\" name=\"Town\" id=\"TownId\" class=\"AnswerText\" value=\"Leeds\" />",
       {}},
      {{"TEXT", "Town", "Town", "class=\"AnswerText\" maxlength=40", "a\"b&c", true, false, "onchange=\"x()\""},
       "<input type=\"text\" name=\"Town\" id=\"Town\" class=\"AnswerText\" maxlength=40 readonly  "
       "value=\"a&quot;b&amp;c\" onchange=\"x()\"/>",
       {{"Town", "a\"b&c"}}},
      {{"textarea", "Comm", "Comm", "rows=3", Variant::Null(), true},
       "<textarea name=\"Comm\" id=\"Comm\" rows=3 readonly  ></textarea>",
       {{"Comm", ""}}},
      {{"radio", "Gender", "GenderM", "class=\"AnswerCheckbox\"", "M", true, true},
       "<input type=\"radio\" name=\"Gender\" id=\"GenderM\" class=\"AnswerCheckbox\" disabled  value=\"M\"  checked"
       "  /><input type=\"hidden\" name=\"Gender_radio\" value=\"M\"/>",
       {{"Gender_radio", "M"}}},
      // The companion needs the exact lower-case type.
      {{"Radio", "Gender", "GenderF", "", "F", true, true},
       "<input type=\"radio\" name=\"Gender\" id=\"GenderF\"  disabled  value=\"F\"  checked  />",
       {}},
      // The companion's value is encoded like the control's own.
      {{"checkbox", "Main", "Main", "", "a\"><b>&", true, true, "title=\"t\""},
       "<input type=\"checkbox\" name=\"Main\" id=\"Main\"  disabled  value=\"a&quot;&gt;&lt;b&gt;&amp;\"  checked "
       " title=\"t\"/><input type=\"hidden\" name=\"Main_checkbox\" value=\"a&quot;&gt;&lt;b&gt;&amp;\"/>",
       {{"Main_checkbox", "a\"><b>&"}}},
      // An unticked read-only box registers that its companion is not posted.
      {{"checkbox", "Main", "Main", "", "Y", true, false},
       "<input type=\"checkbox\" name=\"Main\" id=\"Main\"  disabled  value=\"Y\"  />",
       {{"Main_checkbox", ""}}},
      // Editable: bChecked has no effect and nothing is registered.
      {{"checkbox", "Main", "Main", "", "Y", false, true},
       "<input type=\"checkbox\" name=\"Main\" id=\"Main\"  value=\"Y\"  />",
       {}},
      {{"select", "Country", "Country", "", "UK", true}, "", {}},
  };
  for (const Case& c : cases) {
    // A new validator for each case keeps the pairs of one case out of the next comparison, and
    // several cases use the same names.
    auto v = CreateObject("quillon.FormValidator");
    // Type names are matched without regard to case and written in lower case, so TEXT renders as
    // text. A type that is not handled, such as select, gives empty markup and registers nothing,
    // even when read-only.
    EXPECT_EQ(Call(*v, "Control", c.args).ToString(), c.html) << c.args[0].ToString() << " " << c.args[1].ToString();
    EXPECT_EQ(PairsOf(*v), c.registered) << c.args[0].ToString() << " " << c.args[1].ToString();
  }
}

TEST(Registration, ReadOnlyBoxGroupsRegisterTheirTickedValuesOrOneAbsence) {
  // Ticked boxes of one name register their values, whatever the order; unticked ones add
  // nothing to them. A group with none ticked registers one absence.
  auto v = CreateObject("quillon.FormValidator");
  // A single unticked box leaves an empty pair, as the last check of this test shows. So the empty
  // pair of a must give way once b is ticked, c must not bring it back, and the result is b and d
  // alone.
  for (auto [value, ticked] : {std::pair{"a", false}, {"b", true}, {"c", false}, {"d", true}})
    Call(*v, "Control", {"checkbox", "Opt", "Opt", "", value, true, ticked});
  // Two unticked buttons must give one empty pair and not two, since a name stored twice is
  // checked as a group of two values.
  for (const char* value : {"x", "y"}) Call(*v, "Control", {"radio", "Kind", "Kind", "", value, true, false});
  // A ticked box whose value is empty is a value like any other.
  Call(*v, "Control", {"checkbox", "E", "E", "", "", true, true});
  // An absence is also recorded as an empty value, so the validator has to tell the two apart: if
  // the empty pair of the ticked box counted as an absence, registering x would drop it.
  Call(*v, "Control", {"checkbox", "E", "E", "", "x", true, true});
  EXPECT_EQ(
      PairsOf(*v),
      (Pairs{
          {"Opt_checkbox", "b"}, {"Opt_checkbox", "d"}, {"Kind_radio", ""}, {"E_checkbox", ""}, {"E_checkbox", "x"}}));
  // A new form starts afresh.
  Call(*v, "Class_Initialize");
  // The earlier form had ticked boxes under this name. If Class_Initialize kept that knowledge,
  // this unticked box would add nothing and its absence would go unregistered.
  Call(*v, "Control", {"checkbox", "Opt", "Opt", "", "a", true, false});
  EXPECT_EQ(PairsOf(*v), (Pairs{{"Opt_checkbox", ""}}));
}

// The reader skips one character after the equals sign and takes the text up to the next
// apostrophe, except one that follows a backslash. The attributes may come in either order, and
// the value is registered as written, without decoding.
TEST(Registration, ReadOnlyForHiddenTakesApostropheQuotedAttributes) {
  struct Case {
    const char* tag;
    std::pair<std::string, std::string> registered;
  } cases[] = {
      {"<input type='hidden' name='Ref' value='42'>", {"Ref", "42"}},
      {"<input value='O\\'Brien' name='Surname'/>", {"Surname", "O\\'Brien"}},  // the backslash stays
      {"<input name=\"Town' value=\"Leeds'>", {"Town", "Leeds"}},               // any opening quote is skipped
      {"<input name='Empty' value=''>", {"Empty", ""}},
      {"<input name='X' value='<b>&'>", {"X", "<b>&"}},
  };
  for (const Case& c : cases) {
    auto v = CreateObject("quillon.FormValidator");
    Call(*v, "ReadOnlyForHidden", {c.tag});
    EXPECT_EQ(PairsOf(*v), Pairs{c.registered}) << c.tag;
  }
  // Unquoted values are not read as such: name=Ref takes "ef value=" up to the next apostrophe.
  {
    auto v = CreateObject("quillon.FormValidator");
    Call(*v, "ReadOnlyForHidden", {"<input name=Ref value='1'>"});
    EXPECT_EQ(PairsOf(*v), (Pairs{{"ef value=", "1"}}));
  }
  // The three tags lack a value attribute, lack the closing apostrophe, and spell the attribute
  // name with a capital. In the first two the name is readable, yet nothing may be registered.
  for (const char* bad : {"<input name='Ref'>", "<input name='Ref' value='42>", "<input Name='Ref' value='1'>"}) {
    auto v = CreateObject("quillon.FormValidator");
    const Error e = CaughtError([&] { Call(*v, "ReadOnlyForHidden", {bad}); });
    EXPECT_EQ(e.number(), err::kInvalidCall) << bad;
    EXPECT_NE(e.description().find("attribute "), std::string::npos) << e.description();
    EXPECT_TRUE(PairsOf(*v).empty());
  }
}

TEST(Registration, SecuritaTakesNumbersOnlyAndFormGuidIsEncoded) {
  auto v = CreateObject("quillon.FormValidator");
  auto level = [&] { return dynamic_cast<FormValidator&>(*v).SecurityLevel(); };
  // The cases share one validator, so their order matters: after an error the expected level is
  // the one set by the last good case. That is why -3 stands through three failures, and 5 remains
  // after 1e12, which does not fit in 32 bits.
  struct Case {
    Variant given;
    int32_t error;
    int32_t level;
  } cases[] = {{Variant("7"), 0, 7},     {Variant(2.5), 0, 2},      {Variant(int16_t{-3}), 0, -3},
               {Variant("abc"), 13, -3}, {Variant::Null(), 13, -3}, {Variant(""), 13, -3},
               {Variant(5), 0, 5},       {Variant("1e12"), 6, 5}};
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorNumber([&] { Call(*v, "Securita", {c.given}); }), c.error) << c.given.ToString();
    EXPECT_EQ(level(), c.level) << c.given.ToString();
  }

  const std::string guid = Guid(*v);
  EXPECT_EQ(Call(*v, "FormGuid"), Variant("<input type=\"hidden\" name=\"FormGuid\" value=\"" + guid + "\"/>"));
  // The property accepts text that is no GUID at all, so FormGuid must encode whatever it holds
  // before writing it into the attribute.
  Call(*v, "sFormGuid", {"\"><script>x</script>"}, CallKind::PropertyPut);
  EXPECT_EQ(Call(*v, "FormGuid"),
            Variant("<input type=\"hidden\" name=\"FormGuid\" value=\"&quot;&gt;&lt;script&gt;x&lt;/script&gt;\"/>"));
}

// A committed form and posts checked against it.
class Flow : public ::testing::Test {
 protected:
  // Returns a validator ready to register fields and commit. The level is fixed before Commit
  // because IsValid later finds the form only under the same level.
  std::shared_ptr<Object> Render(int level) {
    auto v = CreateObject("quillon.FormValidator");
    Call(*v, "Connection", {db_.ConnectionString()});
    Call(*v, "Securita", {level});
    return v;
  }
  // The result of IsValid for a post of `fields` (and the form's GUID unless one is posted)
  // to a validator of `level`; `reason` receives what IsValid wrote into its argument.
  bool Post(const std::string& guid, int level, const Fields& fields, std::string& reason, Variant only = Variant("")) {
    auto context = CreateObject("Host.ScriptingContext");
    bool guidPosted = false;
    for (const auto& [name, value] : fields) {
      Call(*context, "AddFormField", {name, value});
      // A FormGuid posted with an empty value counts as posted too; otherwise the case without a
      // GUID would silently receive the good one.
      guidPosted = guidPosted || name == "FormGuid";
    }
    if (!guidPosted) Call(*context, "AddFormField", {"FormGuid", guid});
    auto v = CreateObject("quillon.FormValidator");
    Call(*v, "OnStartPage", {context});
    Call(*v, "Securita", {level});
    // IsValid writes its reason into the argument, so the vector must belong to this function.
    // Call takes its arguments by value, and the reason would be lost with its copy.
    std::vector<Variant> args{only};
    const bool ok = v->Invoke("IsValid", CallKind::Method, args).ToBool();
    reason = args[0].ToString();
    return ok;
  }
  int64_t Count(const std::string& table) {
    auto c = db_.Open();
    return c->Execute("SELECT count(*) FROM " + table)->Field(0).ToLong();
  }
  void Raw(const std::string& sql) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db::ConnectionOption(db_.ConnectionString(), "Data Source").c_str(), &raw,
                              SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    // The result is kept and the handle closed before the check, because a failed ASSERT returns
    // at once. It returns from this helper only, not from the test that called it.
    const int rc = sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close_v2(raw);
    ASSERT_EQ(rc, SQLITE_OK) << sql;
    db::ClearThreadPool();
  }

  // GoogleTest builds a new fixture for each test, so the row counts in every test start from
  // empty tables.
  SeededDatabase db_{SeededDatabase::Content::SchemaOnly};
};

TEST_F(Flow, PostsAreCheckedAgainstTheCommittedForm) {
  auto v = Render(5);
  Call(*v, "Readonly", {"Surname", "Smith"});
  Call(*v, "Hidden", {"Ref", "Ref", "O'Brien <&>"});
  Call(*v, "Readonly", {"Colour", "red"});
  Call(*v, "Readonly", {"Colour", "blue"});
  Call(*v, "Control", {"checkbox", "Main", "Main", "", "Y", true, false});
  Call(*v, "Readonly", {"Blank", ""});
  Call(*v, "Commit");
  const std::string guid = Guid(*v);
  EXPECT_EQ(Count("FormValidator"), 1);
  // Six pairs: Surname, Ref, two of Colour, an empty Main_checkbox for the unticked box, and
  // Blank. Each value of a repeated name has its own row.
  EXPECT_EQ(Count("FormValidatorData"), 6);

  // Blank and Main_checkbox are left out on purpose: a pair registered with empty text is met by a
  // field that is not posted.
  const Fields good{{"Surname", "Smith"}, {"Ref", "O'Brien <&>"}, {"Colour", "blue"}, {"Colour", "red"}};
  // Replaces every field of that name by a single one, or just removes them when the value is
  // empty. So with("Colour", "red, blue") posts one comma-separated field where the good post has
  // two fields.
  auto with = [&](std::string name, std::string value) {
    Fields f;
    for (const auto& p : good)
      if (p.first != name) f.push_back(p);
    if (!value.empty()) f.emplace_back(name, value);
    return f;
  };
  // The good post with one more field (a FormGuid posted here replaces the form's own).
  auto plus = [&](std::string name, std::string value) {
    Fields f = good;
    f.emplace_back(std::move(name), std::move(value));
    return f;
  };
  // A repeated name is compared as a set of parts: "red, red" covers just one of the two stored
  // values and gives Found:1, while three parts against two give Found:3. For the FormGuid, text
  // failing the pattern is "Invalid FormGuid"; text with a good GUID inside passes the pattern but
  // is looked up whole, hence "FormGuid Not Found".
  struct Case {
    const char* what;
    Fields fields;
    int level;
    bool valid;
    const char* reason;
  } cases[] = {
      {"as rendered", good, 5, true, ""},
      {"group in another order, blanks around parts", with("Colour", "  red ,blue"), 5, true, ""},
      {"read-only changed", with("Surname", "Smyth"), 5, false, "Surname  (single)"},
      {"hidden changed", with("Ref", "O'Brien"), 5, false, "Ref  (single)"},
      {"hidden removed", with("Ref", ""), 5, false, "Ref  (single)"},
      {"group value repeated", with("Colour", "red, red"), 5, false, "Colour (multi - Found:1 Amount:2 )"},
      {"group part removed", with("Colour", "red"), 5, false, "Colour (multi - Found:1 Amount:2 )"},
      {"group emptied", with("Colour", ""), 5, false, "Colour (multi - Found:0 Amount:2 )"},
      {"group part added", with("Colour", "red, blue, green"), 5, false, "Colour (multi - Found:3 Amount:2 )"},
      {"group part added twice", with("Colour", "red, blue, red"), 5, false, "Colour (multi - Found:3 Amount:2 )"},
      {"unticked read-only box ticked", plus("Main_checkbox", "Y"), 5, false, "Main_checkbox  (single)"},
      {"blank field posted with text", plus("Blank", "x"), 5, false, "Blank  (single)"},
      {"lower security level", good, 4, false, "FormGuid Not Found"},
      {"higher security level", good, 6, false, "FormGuid Not Found"},
      {"no FormGuid", plus("FormGuid", ""), 5, false, "Invalid FormGuid"},
      {"lower-case FormGuid", plus("FormGuid", text::LCase(guid)), 5, false, "Invalid FormGuid"},
      {"GUID never committed", plus("FormGuid", NewGuidString("{}")), 5, false, "FormGuid Not Found"},
      {"markup around the GUID", plus("FormGuid", "\"><script>" + guid), 5, false, "FormGuid Not Found"},
      {"NUL after the GUID", plus("FormGuid", guid + std::string(1, '\0')), 5, false, "FormGuid Not Found"},
      {"invalid UTF-8 after the GUID", plus("FormGuid", guid + "\xC3("), 5, false, "FormGuid Not Found"},
      {"SQL in the FormGuid", plus("FormGuid", guid + "' OR '1'='1"), 5, false, "FormGuid Not Found"},
  };
  for (const Case& c : cases) {
    std::string reason = "";
    EXPECT_EQ(Post(guid, c.level, c.fields, reason), c.valid) << c.what;
    EXPECT_EQ(reason, c.reason) << c.what;
  }

  // A field name restricts the check to that field; the form stays valid for later posts.
  std::string reason;
  // The argument works both ways: it names the field to check on the way in and carries the reason
  // out on failure. On success it keeps the name, so the text after a good check is Colour and not
  // empty.
  EXPECT_TRUE(Post(guid, 5, with("Surname", "Smyth"), reason, Variant("Colour")));
  EXPECT_EQ(reason, "Colour");
  EXPECT_FALSE(Post(guid, 5, with("Surname", "Smyth"), reason, Variant("Surname")));
  EXPECT_EQ(reason, "Surname  (single)");
  EXPECT_TRUE(Post(guid, 5, good, reason));
  // The explicit length 8 keeps the NUL and what follows it; built from the literal alone, the
  // string would end at "Sur". Such a name raises an error and is not reported as an invalid post.
  EXPECT_EQ(ErrorNumber([&] { Post(guid, 5, good, reason, Variant(std::string("Sur\0name", 8))); }), err::kInvalidCall);
}

TEST_F(Flow, SecurityLevelZeroIsCheckedOnlyWhenAskedFor) {
  auto v = Render(0);
  Call(*v, "Readonly", {"Surname", "Smith"});
  Call(*v, "Commit");
  std::string reason;
  // Off: true without reading the post or the database, and the argument is left alone.
  auto unchecked = CreateObject("quillon.FormValidator");
  std::vector<Variant> args{Variant("Surname")};
  // This validator has neither a level nor a scripting context. The same call at level 3 fails
  // below for want of a context, so the true result here shows that the post was not consulted.
  EXPECT_TRUE(unchecked->Invoke("IsValid", CallKind::Method, args).ToBool());
  EXPECT_EQ(args[0], Variant("Surname"));

  auto context = CreateObject("Host.ScriptingContext");
  Call(*context, "AddFormField", {"FormGuid", Guid(*v)});
  Call(*context, "AddFormField", {"Surname", "Smyth"});
  auto checked = CreateObject("quillon.FormValidator");
  Call(*checked, "OnStartPage", {context});
  // With this property set, level 0 is checked like any other level: the changed Surname is
  // refused even though the field name argument is missing.
  Call(*checked, "bAcceptNoSecurita", {true}, CallKind::PropertyPut);
  args = {Variant::Missing()};
  EXPECT_FALSE(checked->Invoke("IsValid", CallKind::Method, args).ToBool());
  // A new validator starts with a GUID of its own, so equality here means that IsValid took over
  // the posted one.
  EXPECT_EQ(Call(*checked, "sFormGuid", {}, CallKind::PropertyGet).ToString(), Guid(*v));

  // With a level, a validator that was given no scripting context fails the call.
  auto noContext = Render(3);
  EXPECT_EQ(ErrorNumber([&] { Call(*noContext, "IsValid"); }), err::kObjectRequired);
  EXPECT_EQ(ErrorNumber([&] { Call(*noContext, "OnStartPage", {Variant()}); }), err::kObjectRequired);
}

TEST_F(Flow, CommitStoresAllPairsOrNone) {
  // The third pair's insert fails: nothing of the form is stored, and the validator keeps its pairs.
  Raw("CREATE TRIGGER refuse BEFORE INSERT ON FormValidatorData WHEN NEW.Name = 'Town' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto v = Render(2);
  // Town comes third so that two inserts have already succeeded when the trigger refuses; the zero
  // counts then show that those rows were undone as well.
  for (const char* name : {"Address1", "Address2", "Town", "Postcode"}) Call(*v, "Readonly", {name, "x"});
  EXPECT_EQ(CaughtError([&] { Call(*v, "Commit"); }).number(), err::kDatabase);
  EXPECT_EQ(Count("FormValidator"), 0);
  EXPECT_EQ(Count("FormValidatorData"), 0);
  EXPECT_EQ(PairsOf(*v).size(), 4u);

  // A value no SQL literal can carry is refused before any statement runs.
  Raw("DROP TRIGGER refuse");
  Call(*v, "Readonly", {"Comments", std::string("a\0b", 3)});
  const Error e = CaughtError([&] { Call(*v, "Commit"); });
  EXPECT_EQ(e.number(), err::kInvalidCall);
  EXPECT_NE(e.description().find("Comments"), std::string::npos) << e.description();
  // The unusable value is in the last of five pairs, so the four good ones before it must not have
  // been written either.
  EXPECT_EQ(Count("FormValidator"), 0);

  // Without it the form is stored; committing twice stores it twice, and it still validates.
  Call(*v, "Remove", {"Comments", std::string("a\0b", 3)});
  Call(*v, "Commit");
  Call(*v, "Commit");
  EXPECT_EQ(Count("FormValidator"), 2);
  // Four pairs stored by two commits make eight rows, under two form rows with the same GUID.
  EXPECT_EQ(Count("FormValidatorData"), 8);
  std::string reason;
  EXPECT_FALSE(Post(Guid(*v), 2, {{"Address1", "x"}, {"Address2", "x"}, {"Town", "x"}, {"Postcode", "x"}}, reason));
  EXPECT_EQ(reason, "Address1 (multi - Found:1 Amount:2 )") << "each pair is stored twice, so each name is a group";
}

TEST_F(Flow, ClearDataRemovesFormsTwoOrMoreCalendarDaysOld) {
  std::vector<std::string> guids;
  for (int i = 0; i < 3; ++i) {
    auto v = Render(1);
    Call(*v, "Readonly", {"F", std::to_string(i)});
    Call(*v, "Commit");
    guids.push_back(Guid(*v));
  }
  // Two calendar days ago just before midnight, yesterday just after midnight, now.
  auto daysAgo = [](int days, const char* time) {
    // Only the date of the shifted time is used, in local time; the time of day comes from the
    // caller, so the rows sit exactly where the test wants them around midnight.
    std::time_t now = std::time(nullptr) - days * 86400;
    std::tm local{};
    localtime_r(&now, &local);
    char date[16];
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    return std::string(date) + " " + time;
  };
  auto c = db_.Open();
  // The two tables carry their own timestamps, so both must be set back for a form to be old in
  // each.
  for (const char* table : {"FormValidator", "FormValidatorData"}) {
    c->Execute(std::string("UPDATE ") + table + " SET InsertedDateTime = '" + daysAgo(2, "23:59:59") +
               "' WHERE FormGuid = '" + guids[0] + "'");
    c->Execute(std::string("UPDATE ") + table + " SET InsertedDateTime = '" + daysAgo(1, "00:00:01") +
               "' WHERE FormGuid = '" + guids[1] + "'");
  }
  // Called on a validator that committed none of these forms: the clearing goes by age and not by
  // the caller's own GUID.
  Call(*Render(1), "ClearData");
  std::set<std::string> left, leftData;
  for (auto r = c->Execute("SELECT FormGuid FROM FormValidator"); !r->Eof(); r->MoveNext())
    left.insert(r->Field(0).ToString());
  for (auto r = c->Execute("SELECT FormGuid FROM FormValidatorData"); !r->Eof(); r->MoveNext())
    leftData.insert(r->Field(0).ToString());
  // Date boundaries count, not elapsed hours. Run at 00:10, the first form is a little over 24
  // hours old and is removed; run at 23:50, the second is almost 48 hours old and stays.
  EXPECT_EQ(left, (std::set<std::string>{guids[1], guids[2]}));
  EXPECT_EQ(leftData, left);
}

}  // namespace
}  // namespace quillon::testing
