// Site wording and switches: the application's dictionaries first, the tables web_text and
// web_config otherwise, with the fallbacks, blanking and the label-name mode.
#include "data/web_text.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "data/data_helpers.hpp"
#include "core/regional.hpp"
#include "db/database.hpp"
#include "core/thread_context.hpp"
#include "platform/web_dictionaries.hpp"
#include "platform/dictionary.hpp"
#include "testing/seeded_database.hpp"

namespace quillon {
namespace {

// Tests of GetWebText and GetWebConfig on one thread. Both functions take the text set, the
// caller's address and the two dictionaries from the thread's context, so the fixture sets these
// before each test and clears them afterwards. The dictionaries start empty, which sends lookups
// to the rows inserted here; a test that wants dictionary answers adds entries or swaps the object
// in the slot. Statement counts then show which of the two sources replied.
class WebText : public ::testing::Test {
 protected:
  void SetUp() override {
    ThreadContext& ctx = ThreadContext::Current();
    ctx.TextID = 1;
    ctx.RemoteHostIP = "10.0.0.5";
    ctx.DictShowText = CreateObject("CaprockDCT.Dictionary");
    ctx.DictWebConfig = CreateObject("CaprockDCT.Dictionary");
    Text("General", "Email", 1, "'Email:'");
    Text("General", "Email", 2, "'E-mail address:'");
    Text("General", "Address2", 1, "'[/BLANK]'");
    Text("General", "NoWording", 1, "NULL");
    Text("General", "Blanks", 1, "'   '");
    Text("General", "Member's name", 1, "'Name of member:'");
    // The markers stand out of numerical order and [/VAR] appears twice, so the label-name test
    // can tell the order of the notes from the order in the text.
    Text("General", "Greeting", 1, "'Dear [/VAR], see [/VAR2] and [/VAR1] or [/VAR]'");
  }
  // The context belongs to the thread and outlasts the fixture; a dictionary or text set left
  // behind would still be there for the next test.
  void TearDown() override {
    ThreadContext& ctx = ThreadContext::Current();
    ctx.TextID = 0;
    ctx.RemoteHostIP.clear();
    ctx.DictShowText.reset();
    ctx.DictWebConfig.reset();
  }

  // The wording is pasted in as an SQL expression, so callers bring their own quotes and can pass
  // NULL. Area and label are plain texts and are quoted here.
  static void Text(const std::string& area, const std::string& label, int textId, const std::string& wordingSql) {
    ExecuteSql("INSERT INTO web_text (web_text_area, web_text_label, text_id, web_text) VALUES ('" + SqlQuote(area) +
               "', '" + SqlQuote(label) + "', " + std::to_string(textId) + ", " + wordingSql + ")");
  }
  // Key and value go into the statement as they are, so neither may contain an apostrophe.
  static void Setting(const std::string& key, const std::string& value) {
    ExecuteSql("INSERT INTO web_config (global_config, setting) VALUES ('" + key + "', '" + value + "')");
  }
  // Adding through Invoke lets the same helper fill our own dictionary and a Scripting.Dictionary.
  static void Add(std::shared_ptr<Object>& dict, const std::string& key, const Variant& value) {
    std::vector<Variant> args{Variant(key), value};
    dict->Invoke("Add", CallKind::Method, args);
  }
  static int32_t Rows(const std::string& where) {
    return GetSingleValue("SELECT count(*) FROM web_text WHERE " + where).ToLong();
  }
  // The default is a word that no row holds, so a fallback cannot be mistaken for a stored
  // wording.
  static std::string T(const std::string& area, const std::string& label, const std::string& def = "Default") {
    return GetWebText(area, label, def).ToString();
  }

  // As a member it is built before SetUp inserts its rows and destroyed after TearDown has run.
  testing::SeededDatabase db_{testing::SeededDatabase::Content::SchemaOnly};
};

TEST_F(WebText, WordingFromTheTableWithItsFallbacks) {
  // The last label has its apostrophes doubled in the query and so matches no row. Pasted in raw,
  // it would make the condition true for the rows of text set 1, and a wording would come back
  // instead of the default.
  struct Case {
    const char* label;
    int32_t textId;
    const char* expected;
  } cases[] = {
      {"Email", 1, "Email:"},
      {"Email", 2, "E-mail address:"},  // the thread's text set chooses
      {"Email", 3, "Default"},          // no row in that set
      {"Address2", 1, ""},              // blanked: not the default
      {"NoWording", 1, "Default"},      // null wording
      {"Blanks", 1, "Default"},         // blank wording
      {"Missing", 1, "Default"},
      {"Member's name", 1, "Name of member:"},  // quoted into the query
      {"x' OR '1'='1", 1, "Default"},           // and never part of it
  };
  for (const Case& c : cases) {
    ThreadContext::Current().TextID = c.textId;
    EXPECT_EQ(T("General", c.label), c.expected) << c.label << " " << c.textId;
  }
  // An empty default stays empty.
  EXPECT_EQ(T("General", "Missing", ""), "");
}

TEST_F(WebText, DictionariesComeFirstAndAreNeverWritten) {
  ThreadContext& ctx = ThreadContext::Current();
  Add(ctx.DictShowText, "GeneralEmail1", Variant("Your e-mail:"));
  Add(ctx.DictShowText, "GeneralNoWording1", Variant::Null());
  // Area, label and text set are joined without a separator: "General" + "Address1" + "1".
  Add(ctx.DictShowText, "GeneralAddress11", Variant("[/BLANK]"));
  Add(ctx.DictShowText, "GeneralEmpty1", Variant(""));
  // With this entry the label-name mode is settled without a query. Left out, each GetWebText call
  // would ask web_config and the counts below would be off.
  Add(ctx.DictWebConfig, "globalShowLabel", Variant("False"));

  uint64_t before = db::StatementCount();
  EXPECT_EQ(T("General", "Email"), "Your e-mail:");  // not the table's "Email:"
  EXPECT_EQ(T("General", "NoWording"), "Default");   // a null entry
  EXPECT_EQ(T("General", "Address1"), "");
  EXPECT_EQ(T("General", "Empty"), "Default");
  EXPECT_EQ(db::StatementCount(), before) << "every key was in the dictionaries";

  // A key the dictionary lacks goes to the table, and the answer is not added.
  before = db::StatementCount();
  EXPECT_EQ(T("General", "Address2"), "");
  // The one statement is the wording's query; the switch still comes from the settings dictionary.
  EXPECT_EQ(db::StatementCount(), before + 1);
  // The text set is part of the key, so the lookup is now for "GeneralEmail2" and the entry
  // "GeneralEmail1" no longer answers.
  ctx.TextID = 2;
  EXPECT_EQ(T("General", "Email"), "E-mail address:");
  // Still the four entries added above, after two lookups that went to the table.
  EXPECT_EQ(ctx.DictShowText->Invoke("Count", CallKind::PropertyGet), Variant(int32_t{4}));

  // Empty dictionaries send every lookup to the tables: one query per setting and label.
  ctx.DictShowText = CreateObject("CaprockDCT.Dictionary");
  ctx.DictWebConfig = CreateObject("CaprockDCT.Dictionary");
  before = db::StatementCount();
  EXPECT_EQ(T("General", "Email"), "E-mail address:");
  // One query finds no globalShowLabel, which turns the mode off before the two address settings
  // are asked for; the other fetches the wording.
  EXPECT_EQ(db::StatementCount(), before + 2);
  // No dictionary at all counts as an empty one.
  ctx.DictShowText.reset();
  ctx.DictWebConfig.reset();
  EXPECT_EQ(T("General", "Email"), "E-mail address:");
}

// A Scripting.Dictionary is not our own class, so lookups go through Count, Exists and Item. The
// fallbacks for null and absent entries must come out the same as on the direct path.
TEST_F(WebText, AnyDictionaryObjectIsReadThroughItsMembers) {
  ThreadContext& ctx = ThreadContext::Current();
  ctx.DictShowText = CreateObject("Scripting.Dictionary");
  ctx.DictWebConfig = CreateObject("Scripting.Dictionary");
  Add(ctx.DictShowText, "GeneralEmail1", Variant("Your e-mail:"));
  Add(ctx.DictShowText, "GeneralNoWording1", Variant::Null());
  Add(ctx.DictWebConfig, "globalShowLabel", Variant("0"));
  Add(ctx.DictWebConfig, "globalTelNoDisp", Variant("2"));
  const uint64_t before = db::StatementCount();
  EXPECT_EQ(T("General", "Email"), "Your e-mail:");
  EXPECT_EQ(T("General", "NoWording"), "Default");
  EXPECT_EQ(GetWebConfig("globalTelNoDisp", 1), Variant(int16_t{2}));
  EXPECT_EQ(db::StatementCount(), before);
  EXPECT_EQ(T("General", "Address2"), "");  // absent: from the table
  // Reading Item for an absent key adds that key to a Scripting.Dictionary. The count stays at 2
  // because the lookup asks Exists first.
  EXPECT_EQ(ctx.DictShowText->Invoke("Count", CallKind::PropertyGet), Variant(int32_t{2}));
}

TEST_F(WebText, SettingsByKind) {
  Setting("globalNumber", "12");
  Setting("globalTrue", "True");
  Setting("globalNo", "false");
  Setting("globalPadded", "  padded  ");
  Setting("globalDate", "31/01/2005");
  Setting("globalWord", "maybe");
  // A missing setting is the boolean false before conversion, hence 0, the empty text or false by
  // kind, and false itself for kind 0. A stored "false" stays a text under kind 3. "12" is none of
  // the directly read boolean forms and goes through the general conversion, where it counts as
  // true.
  struct Case {
    const char* key;
    int16_t kind;
    Variant expected;
  } cases[] = {
      {"globalMissing", 1, Variant(int16_t{0})},
      {"globalMissing", 3, Variant("")},
      {"globalMissing", 4, Variant(false)},
      {"globalMissing", 0, Variant(false)},
      {"globalNumber", 1, Variant(int16_t{12})},
      {"globalNumber", 3, Variant("12")},
      {"globalNumber", 4, Variant(true)},
      {"globalNumber", 7, Variant("12")},
      {"globalTrue", 4, Variant(true)},
      {"globalNo", 4, Variant(false)},
      {"globalNo", 3, Variant("false")},
      {"globalPadded", 3, Variant("padded")},
      {"globalDate", 2, Variant(regional::ToSerial({2005, 1, 31, 0, 0, 0}))},
  };
  for (const Case& c : cases) {
    Variant v = GetWebConfig(c.key, c.kind);
    // The type is compared as well as the value, because choosing the type is what the kind is
    // for: "12" must be an Integer under kind 1 and a text under kinds 3 and 7.
    EXPECT_EQ(v.type(), c.expected.type()) << c.key << " " << c.kind;
    EXPECT_EQ(v, c.expected) << c.key << " " << c.kind;
  }
  // Settings that cannot be read as the kind asked for fail the call.
  Add(ThreadContext::Current().DictWebConfig, "globalNull", Variant::Null());
  // globalNull is a null dictionary entry, which is read as the empty text. That text converts to
  // neither a number nor a boolean, so kinds 1 and 4 fail, while kind 3 returns it unchanged.
  struct Bad {
    const char* key;
    int16_t kind;
  } bad[] = {{"globalWord", 1}, {"globalWord", 4}, {"globalWord", 2}, {"globalNull", 1}, {"globalNull", 4}};
  for (const Bad& b : bad) {
    try {
      GetWebConfig(b.key, b.kind);
      // Reached when the call returns normally; without it a conversion that wrongly succeeds
      // would pass unnoticed.
      ADD_FAILURE() << b.key << " " << b.kind;
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), err::kTypeMismatch) << b.key << " " << b.kind;
    }
  }
  EXPECT_EQ(GetWebConfig("globalNull", 3), Variant(""));
}

TEST_F(WebText, LabelNameModeShowsAreaAndKeyAndMarksPlaceholders) {
  // No globalLabelsMyIPOnly row exists yet, so the mode applies whatever the caller's address is.
  Setting("globalShowLabel", "1");
  EXPECT_EQ(T("General", "Email", "x"), "(General/Email)Email:");
  // A blanked label still shows its area and key, with neither wording nor default behind them.
  EXPECT_EQ(T("General", "Address2"), "(General/Address2)");
  // Each marker found adds one note at the end, in the order VAR, VAR1, VAR2, however often it
  // occurs; both uses of [/VAR] are marked up but share a note. The closing bracket keeps [/VAR]
  // from matching inside [/VAR1].
  EXPECT_EQ(T("General", "Greeting"),
            "(General/Greeting)Dear <i>(var)</i><u>[/VAR]</u>, see <i>(var2)</i><u>[/VAR2]</u> and "
            "<i>(var1)</i><u>[/VAR1]</u> or <i>(var)</i><u>[/VAR]</u>"
            "<br><b><i> VAR available</i></b><br><b><i> VAR1 available</i></b><br><b><i> VAR2 available</i></b>");
  // The markers of a default are decorated too.
  EXPECT_EQ(T("General", "Missing", "Use [/VAR1]"),
            "(General/Missing)Use <i>(var1)</i><u>[/VAR1]</u><br><b><i> VAR1 available</i></b>");

  // Only for one caller address, compared after trimming both.
  Setting("globalLabelsMyIPOnly", "True");
  Setting("globalLablesIPAddress", " 10.0.0.9 ");
  EXPECT_EQ(T("General", "Email"), "Email:");
  ThreadContext::Current().RemoteHostIP = "10.0.0.9  ";
  EXPECT_EQ(T("General", "Email"), "(General/Email)Email:");
}

TEST_F(WebText, LabelNameModeFollowsChangesOfTheSettingsDictionary) {
  // A reference to the context's slot, not a copy of the pointer, so it follows whatever object
  // the slot holds.
  auto& config = ThreadContext::Current().DictWebConfig;
  Add(config, "globalShowLabel", Variant("False"));
  // This call also keeps the "off" answer in the thread's context, under the dictionary's id and
  // version. The next steps check that the kept answer is dropped in time.
  EXPECT_EQ(T("General", "Email"), "Email:");
  std::vector<Variant> on{Variant("globalShowLabel"), Variant("True")};
  // The change must give the dictionary a new version; with the old one, the kept answer would
  // still hold and the label would stay undecorated.
  config->Invoke("SetItem", CallKind::Method, on);
  EXPECT_EQ(T("General", "Email"), "(General/Email)Email:");
  std::vector<Variant> off{Variant("globalShowLabel"), Variant("0")};
  config->Invoke("SetItem", CallKind::Method, off);
  EXPECT_EQ(T("General", "Email"), "Email:");
  // Another dictionary object handed in is read afresh.
  ThreadContext::Current().DictWebConfig = CreateObject("CaprockDCT.Dictionary");
  // The last answer kept was "off", but under the previous dictionary's id, so it does not apply
  // to this object.
  Add(ThreadContext::Current().DictWebConfig, "globalShowLabel", Variant("1"));
  EXPECT_EQ(T("General", "Email"), "(General/Email)Email:");
}

TEST_F(WebText, LabelNameModeRegistersAMissingLabelOnce) {
  Setting("globalShowLabel", "True");
  // Set 3 has no rows, so wordings fall back to the default. The missing label is nevertheless
  // registered under set 1, which is the set the insert names.
  ThreadContext::Current().TextID = 3;
  EXPECT_EQ(T("Update", "NewLabel", "New:"), "(Update/NewLabel)New:");
  EXPECT_EQ(Rows("web_text_area = 'Update' AND web_text_label = 'NewLabel' AND text_id = 1 AND web_text IS NULL"), 1);
  // Found again in any letter case: nothing more is inserted.
  EXPECT_EQ(T("Update", "NEWLABEL", "New:"), "(Update/NEWLABEL)New:");
  // The prefix repeats the spelling of the call, while the table keeps the one first registered.
  EXPECT_EQ(T("Update", "NewLabel", "New:"), "(Update/NewLabel)New:");
  EXPECT_EQ(Rows("web_text_label = 'NewLabel'"), 1);
  // A label in another text set counts as present; an apostrophe is stored as it is.
  EXPECT_EQ(T("General", "Email"), "(General/Email)Default");
  // The two rows from SetUp, in sets 1 and 2. The check for a missing label does not look at the
  // text set, so set 3 gains no row.
  EXPECT_EQ(Rows("web_text_label = 'Email'"), 2);
  EXPECT_EQ(T("General", "Member's note"), "(General/Member's note)Default");
  // The pattern goes as far as "no" to pass over "Member's name", which SetUp inserted.
  EXPECT_EQ(GetSingleText("SELECT web_text_label FROM web_text WHERE web_text_label LIKE 'Member''s no%'"),
            "Member's note");
  // Outside label-name mode nothing is registered.
  ExecuteSql("UPDATE web_config SET setting = 'False' WHERE global_config = 'globalShowLabel'");
  // The settings dictionary is empty, so the switch is read from the table at each call and the
  // UPDATE takes effect at once.
  EXPECT_EQ(T("General", "Unregistered"), "Default");
  EXPECT_EQ(Rows("web_text_label = 'Unregistered'"), 0);
}

TEST_F(WebText, FilledDictionariesCostNoStatement) {
  ThreadContext& ctx = ThreadContext::Current();
  // As the application fills them from the tables.
  Setting("globalShowLabel", "False");
  Setting("globalTeleUpd", "1");
  // The rows have to be in the tables before this call, as the dictionaries are filled from them.
  // The count is taken afterwards, so the filling itself is not measured.
  FillWebDictionaries("", *ctx.DictShowText, *ctx.DictWebConfig);
  const uint64_t before = db::StatementCount();
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(T("General", "Email"), "Email:");
    EXPECT_EQ(T("General", "Address2"), "");
    // The row's wording is NULL. It needs an entry in the dictionary all the same, or each round
    // would go back to the table.
    EXPECT_EQ(T("General", "NoWording"), "Default");
    EXPECT_EQ(GetWebConfig("globalTeleUpd", 1), Variant(int16_t{1}));
    EXPECT_EQ(GetWebConfig("globalShowLabel", 4), Variant(false));
  }
  EXPECT_EQ(db::StatementCount(), before);
}

// The shared dictionaries read by many request threads while the application refills them:
// every read sees the old or the new entries, never a mix or a torn value.
TEST(WebTextThreads, ReadersSeeWholeRefills) {
  auto text = std::make_shared<platform::CaprockDictionary>();
  auto config = std::make_shared<platform::CaprockDictionary>();
  // The wordings are swapped in one Replace, but the settings are set one by one. Values from two
  // separate reads may therefore belong to different fills, and the readers check each value by
  // itself.
  auto fill = [&](const std::string& suffix, const std::string& number) {
    platform::VariantMap entries;
    // Label 7 gets the key "GeneralLabel71", the 1 being the text set; this is the entry the
    // readers ask for as "Label7".
    for (int i = 0; i < 200; ++i) entries.emplace("GeneralLabel" + std::to_string(i) + "1", Variant("Label " + suffix));
    entries.emplace("GeneralEmail1", Variant("Email " + suffix));
    text->Replace(std::move(entries));
    config->SetItem("globalShowLabel", Variant("False"));
    config->SetItem("globalTelNoDisp", Variant(number));
  };
  // The first fill comes before the threads start, so that no reader finds a key missing and turns
  // to the tables.
  fill("A", "1");
  const uint64_t before = db::StatementCount();
  std::atomic<bool> stop{false};
  // Readers count mismatches here, and the main thread makes a single check once they have
  // finished.
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 8; ++t)
    readers.emplace_back([&] {
      // Each thread has a context of its own, so the slots and the text set must be filled in
      // here; the dictionaries behind the slots are shared.
      ThreadContext& ctx = ThreadContext::Current();
      ctx.DictShowText = text;
      ctx.DictWebConfig = config;
      ctx.TextID = 1;
      while (!stop.load()) {
        const std::string e = GetWebText("General", "Email", "d").ToString();
        const std::string l = GetWebText("General", "Label7", "d").ToString();
        const int16_t n = GetWebConfig("globalTelNoDisp", 1).ToInteger();
        if ((e != "Email A" && e != "Email B") || (l != "Label A" && l != "Label B") || (n != 1 && n != 2)) ++bad;
      }
      ctx.DictShowText.reset();
      ctx.DictWebConfig.reset();
    });
  // The first round writes B over the initial A, and the rounds then alternate, so each refill
  // changes the values the readers see.
  for (int i = 0; i < 300; ++i) fill(i % 2 ? "A" : "B", i % 2 ? "1" : "2");
  // Must come before the joins, since the readers loop until they see it.
  stop = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(bad.load(), 0);
  // No read, even during a refill, missed its key and fell back to a query.
  EXPECT_EQ(db::StatementCount(), before);
}

}  // namespace
}  // namespace quillon
