// A member edits an address, end to end, through dispatch only, on the database quillon-db
// init + seed make (SeededDatabase runs the same schema creation and demo load): the rendering
// page builds the form and commits its validator; the posting page checks the post with a new
// validator holding a Host.ScriptingContext and hands the posted values, with the
// "AddValidate" list, to AmmendLocation. Tampered posts are refused with their reason and
// nothing is stored. The render, commit and check also run through ODBC (the SQLite ODBC
// driver on the engine's file with its extension and GETDATE()).
#include <gtest/gtest.h>

#include <regex>

#include "forms/form_fixture.hpp"
#include "testing/odbc_drivers.hpp"

namespace quillon::testing {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

Variant Invoke(Object& o, const char* member, std::vector<Variant> args = {}) {
  return o.Invoke(member, CallKind::Method, args);
}

std::string Decode(std::string s) {
  static const std::pair<const char*, const char*> entities[] = {
      {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
  for (const auto& [entity, text] : entities)
    for (size_t at; (at = s.find(entity)) != std::string::npos;) s.replace(at, std::strlen(entity), text);
  return s;
}
// The value of an attribute of a tag (the first one of that name), quoted or not.
std::optional<std::string> Attribute(const std::string& tag, const std::string& name) {
  std::smatch m;
  if (std::regex_search(tag, m, std::regex("\\s" + name + "=(\"([^\"]*)\"|([^\\s>]+))", std::regex::icase)))
    return Decode(m[2].matched ? m[2].str() : m[3].str());
  return std::nullopt;
}
bool Flag(const std::string& tag, const std::string& name) {
  return std::regex_search(tag, std::regex("\\s" + name + "[\\s/>]", std::regex::icase));
}

// What a browser posts for the fragment: named inputs (not disabled ones, nor unticked check
// boxes and radios), text areas, and each select's selected option (else its first).
Fields BrowserPost(const std::string& html) {
  Fields posted;
  const std::regex control("<input\\b[^>]*>|<textarea\\b[^>]*>[^<]*</textarea>|<select\\b[^>]*>[\\s\\S]*?</select>",
                           std::regex::icase);
  for (std::sregex_iterator it(html.begin(), html.end(), control), end; it != end; ++it) {
    const std::string tag = it->str();
    const auto name = Attribute(tag.substr(0, tag.find('>') + 1), "name");
    if (!name || Flag(tag, "disabled")) continue;
    if (tag.rfind("<input", 0) == 0) {
      const std::string type = Attribute(tag, "type").value_or("text");
      if ((type == "checkbox" || type == "radio") && !Flag(tag, "checked")) continue;
      posted.emplace_back(*name, Attribute(tag, "value").value_or(""));
    } else if (tag.rfind("<textarea", 0) == 0) {
      posted.emplace_back(*name, Decode(tag.substr(tag.find('>') + 1, tag.rfind('<') - tag.find('>') - 1)));
    } else {
      std::smatch option;
      std::string chosen;
      const std::regex options("<option value=\"([^\"]*)\"( selected)?>");
      for (std::sregex_iterator o(tag.begin(), tag.end(), options), oend; o != oend; ++o) {
        if (chosen.empty() || (*o)[2].matched) chosen = (*o)[1].str();
        if ((*o)[2].matched) break;
      }
      posted.emplace_back(*name, chosen);
    }
  }
  return posted;
}

std::string& Posted(Fields& fields, const std::string& name) {
  for (auto& [n, v] : fields)
    if (n == name) return v;
  throw std::runtime_error("no posted field " + name);
}

class AddressFlow : public FormTest {
 protected:
  static constexpr int kLevel = 7;

  // The rendering page: the form with the member's stored home address, a group of locked
  // check boxes the page adds itself, and the validator's FormGuid; the validator committed.
  std::string Render(const std::string& connection, int16_t details) {
    auto page = CreateObject("quillon.address");
    auto showText = CreateObject("CaprockDCT.Dictionary");
    auto webConfig = CreateObject("CaprockDCT.Dictionary");
    auto validator = CreateObject("quillon.FormValidator");
    Invoke(*page, "Connection", {connection});
    Invoke(*showText, "LoadShowText", {""});
    Invoke(*webConfig, "LoadWebConfig", {""});
    Invoke(*page, "TextID", {1});
    Invoke(*page, "RemoteHostIP", {"192.0.2.10"});
    Invoke(*page, "appDictShowText", {showText});
    Invoke(*page, "appDictWebConfig", {webConfig});
    Invoke(*validator, "Connection", {connection});
    Invoke(*validator, "Securita", {kLevel});

    const auto r =
        Row("SELECT ll.individual_ref, isNull(l.display_name, ''), isNull(ll.differentiator, ''), l.address1, "
            "isNull(l.address2, ''), isNull(l.address3, ''), l.town, isNull(l.county, ''), l.postcode, "
            "isNull(l.country, ''), isNull(l.country_ref, 0), ll.main_location, ll.type, isNull(ll.comments, '') FROM "
            "individual_loc ll JOIN location l ON l.location_ref = ll.location_ref WHERE ll.ind_loc_ref = 1");
    AddressArgs a;
    a.details = details;
    a.mandatory = 64 | 512;
    a.display = r[1];
    a.differentiator = r[2];
    a.add1 = r[3];
    a.add2 = r[4];
    a.add3 = r[5];
    a.town = r[6];
    a.county = r[7];
    a.postcode = r[8];
    a.country = r[9];
    a.countryRef = r[10];
    a.main = r[11];
    a.type = std::stoi(r[12]);
    a.typeList = std::to_string(LookupRef("LOCT", "HOME")) + "," + std::to_string(LookupRef("LOCT", "WORK"));
    a.entity = "INDIVIDUAL";
    a.sysRef = std::stoi(r[0]);
    a.locRef = 1;
    a.comments = r[13];
    const Variant v(validator);
    std::string form = Invoke(*page, "BuildAddress", a.Args(v)).ToString();
    for (const char* interest : {"Walking", "Cycling"})
      form += Invoke(*validator, "Control", {"checkbox", "Interests", "Interests", "", interest, true, true, ""})
                  .ToString();
    form += Invoke(*validator, "FormGuid").ToString();
    Invoke(*validator, "Commit");
    return form;
  }

  // The posting page's check; `reason` receives IsValid's answer text.
  bool Check(const Fields& posted, int level, std::string& reason) {
    auto context = CreateObject("Host.ScriptingContext");
    for (const auto& [name, value] : posted) Invoke(*context, "AddFormField", {name, value});
    auto validator = CreateObject("quillon.FormValidator");
    Invoke(*validator, "OnStartPage", {context});
    Invoke(*validator, "Connection", {ThreadContext::Current().ConnectionString});
    Invoke(*validator, "Securita", {level});
    std::vector<Variant> name{Variant("")};
    const bool valid = validator->Invoke("IsValid", CallKind::Method, name).ToBool();
    reason = name[0].ToString();
    return valid;
  }

  // The posting page's amendment with the posted values and the "AddValidate" list.
  Variant Amend(Fields& posted) {
    auto page = CreateObject("quillon.address");
    const auto p = [&](const char* name) { return Variant(Posted(posted, name)); };
    const auto n = [&](const char* name) { return Variant(std::stoi(Posted(posted, name))); };
    return Invoke(*page, "AmmendLocation",
                  {p("EntityType"),
                   n("SysRef"),
                   n("LocRef"),
                   p("DisplayName"),
                   p("Differentiator"),
                   p("Add1"),
                   p("Add2"),
                   p("Add3"),
                   p("Town"),
                   p("County"),
                   p("Postcode"),
                   p("Country"),
                   n("Cref"),
                   p("main_loc"),
                   n("LocType"),
                   p("AddValidate"),
                   false,
                   false,
                   0,
                   0,
                   0,
                   0,
                   p("Comm"),
                   ""});
  }

  // Each tampering of a good post, with the reason it is refused for.
  struct Tamper {
    const char* what;
    std::function<void(Fields&, int&)> change;
    std::string reason;
  };
  std::vector<Tamper> Tampering() {
    return {
        {"read-only value changed", [](Fields& f, int&) { Posted(f, "DisplayName") += " (changed)"; },
         "DisplayName  (single)"},
        {"hidden value changed", [](Fields& f, int&) { Posted(f, "SysRef") = "2"; }, "SysRef  (single)"},
        {"a group part removed",
         [](Fields& f, int&) {
           std::erase_if(f, [](const auto& p) { return p.first == "Interests_checkbox" && p.second == "Cycling"; });
         },
         "Interests_checkbox (multi - Found:1 Amount:2 )"},
        {"wrong GUID", [](Fields& f, int&) { Posted(f, "FormGuid") = "0F0F0F0F-1111-2222-3333-444444444444"; },
         "FormGuid Not Found"},
        {"missing GUID", [](Fields& f, int&) { std::erase_if(f, [](const auto& p) { return p.first == "FormGuid"; }); },
         "Invalid FormGuid"},
        {"lower security level", [](Fields&, int& level) { level = kLevel - 1; }, "FormGuid Not Found"},
    };
  }
};

TEST_F(AddressFlow, AMemberEditsAnAddressAndTamperedPostsAreRefused) {
  const std::string form = Render(db_.ConnectionString(), 4 | 8 | 16 | 32 | 64 | 128 | 256 | 512 | 1024 | 2048);
  Fields posted = BrowserPost(form);
  const std::string addValidate = Posted(posted, "AddValidate");
  EXPECT_EQ(addValidate, "Add1,Address:|Town,Town:|Postcode,Postcode:|");

  // What the member enters.
  Posted(posted, "Add1") = "12 Station Road";
  Posted(posted, "Town") = "Woking";
  Posted(posted, "Postcode") = "GU21 4AA";
  Posted(posted, "Comm") = "Side door";

  for (const Tamper& t : Tampering()) {
    Fields tampered = posted;
    int level = kLevel;
    t.change(tampered, level);
    const Snapshot before = Snap();
    std::string reason;
    EXPECT_FALSE(Check(tampered, level, reason)) << t.what;
    EXPECT_EQ(reason, t.reason) << t.what;
    EXPECT_TRUE(Changed(before, Snap()).empty()) << t.what << ": the check stored something";
  }

  std::string reason = "unchanged";
  ASSERT_TRUE(Check(posted, kLevel, reason)) << reason;
  EXPECT_EQ(reason, "") << "a valid post leaves the argument as it came";

  const Variant link = Amend(posted);
  EXPECT_EQ(link.ToLong(), 1) << Field("LastError");
  EXPECT_EQ(Row("SELECT l.address1, isNull(l.address2, ''), isNull(l.address3, ''), l.town, isNull(l.county, ''), "
                "l.postcode, l.country, l.country_ref, ll.comments FROM individual_loc ll JOIN location l ON "
                "l.location_ref = ll.location_ref WHERE ll.ind_loc_ref = 1"),
            (std::vector<std::string>{"12 Station Road", Posted(posted, "Add2"), Posted(posted, "Add3"), "Woking",
                                      Posted(posted, "County"), "GU21 4AA", Posted(posted, "Country"),
                                      Posted(posted, "Cref"), "Side door"}));
}

TEST_F(AddressFlow, RowsLeftOutStillGiveTheStoredValuesBack) {
  const std::string stored = Value(
      "SELECT l.town || '|' || l.postcode || '|' || isNull(l.county, '') || '|' || isNull(l.country_ref, 0) "
      "FROM individual_loc ll JOIN location l ON l.location_ref = ll.location_ref WHERE ll.ind_loc_ref = 1");
  // Only address line 1 is offered; the member changes it.
  Fields posted = BrowserPost(Render(db_.ConnectionString(), 0));
  Posted(posted, "Add1") = "14 Station Road";
  std::string reason;
  ASSERT_TRUE(Check(posted, kLevel, reason)) << reason;
  Amend(posted);
  EXPECT_EQ(Value("SELECT l.address1 FROM individual_loc ll JOIN location l ON l.location_ref = ll.location_ref "
                  "WHERE ll.ind_loc_ref = 1"),
            "14 Station Road");
  EXPECT_EQ(Value("SELECT l.town || '|' || l.postcode || '|' || isNull(l.county, '') || '|' || isNull(l.country_ref, "
                  "0) FROM individual_loc ll JOIN location l ON l.location_ref = ll.location_ref WHERE "
                  "ll.ind_loc_ref = 1"),
            stored)
      << "town, postcode, county and country are kept";
}

TEST_F(AddressFlow, RenderCommitAndCheckThroughOdbc) {
  if (!OdbcDriverRegistered("SQLite3"))
    GTEST_SKIP() << "the SQLite ODBC driver is not registered as \"SQLite3\" (package libsqliteodbc)";
  // The country list's query uses isNull(), which the driver's SQLite lacks: that row stays
  // on the embedded engine; every other row, the commit and the check go through the driver.
  const int16_t details = 4 | 8 | 16 | 32 | 64 | 128 | 256 | 512 | 2048;
  std::string odbc = SqliteOdbcConnectionString(db::ConnectionOption(db_.ConnectionString(), "Data Source"));
  odbc.insert(odbc.size() - 1, std::string(",") + QUILLON_SQLITE_GETDATE_EXT);
  const std::string embedded = Render(db_.ConnectionString(), details);

  ThreadContext::Current().ConnectionString = odbc;
  const std::string form = Render(odbc, details);
  const auto withoutGuid = [](const std::string& f) {
    return f.substr(0, f.find("<input type=\"hidden\" name=\"FormGuid\""));
  };
  EXPECT_EQ(withoutGuid(form), withoutGuid(embedded)) << "the same fragment from both drivers";

  Fields posted = BrowserPost(form);
  Posted(posted, "Town") = "Woking";
  std::string reason;
  EXPECT_TRUE(Check(posted, kLevel, reason)) << reason;
  for (const Tamper& t : Tampering()) {
    Fields tampered = posted;
    int level = kLevel;
    t.change(tampered, level);
    EXPECT_FALSE(Check(tampered, level, reason)) << t.what;
    EXPECT_EQ(reason, t.reason) << t.what;
  }
  ThreadContext::Current().ConnectionString = db_.ConnectionString();
  db::ClearThreadPool();
}

}  // namespace
}  // namespace quillon::testing
