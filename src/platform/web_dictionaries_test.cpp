// Filling the application's two dictionaries from web_text and web_config.
#include "platform/web_dictionaries.hpp"

#include <gtest/gtest.h>

#include "data/data_helpers.hpp"
#include "db/database.hpp"
#include "core/thread_context.hpp"
#include "data/web_text.hpp"
#include "testing/seeded_database.hpp"

namespace quillon {
namespace {

// Goes through Invoke by name, so the same helper serves both dictionary classes.
Variant Item(Object& dict, const std::string& key) {
  std::vector<Variant> args{Variant(key)};
  return dict.Invoke("Item", CallKind::Method, args);
}
int32_t Count(Object& dict) { return dict.Invoke("Count", CallKind::PropertyGet).ToLong(); }

// Each test gets a seeded database plus the three rows added in SetUp, and leaves the thread's
// context without dictionaries.
class WebDictionaries : public ::testing::Test {
 protected:
  void SetUp() override {
    // Rows the keys must cope with: another text set, a null wording, a repeated key.
    ExecuteSql(
        "INSERT INTO web_text (web_text_area, web_text_label, text_id, web_text) VALUES ('General', 'Email', 2, "
        "'E-mail:')");
    ExecuteSql(
        "INSERT INTO web_text (web_text_area, web_text_label, text_id, web_text) VALUES ('General', 'Unworded', 1, "
        "NULL)");
    // Its key, GeneralEmail1, already belongs to a seeded row with the wording "Email:". Being
    // inserted later, this row has to lose.
    ExecuteSql(
        "INSERT INTO web_text (web_text_area, web_text_label, text_id, web_text) VALUES ('General', 'Email', 1, 'Later "
        "row')");
  }
  // The context belongs to the thread and outlives the test; dictionaries left in it would answer
  // lookups in later tests on the same thread.
  void TearDown() override {
    ThreadContext::Current().DictShowText.reset();
    ThreadContext::Current().DictWebConfig.reset();
  }
  testing::SeededDatabase db_;
};

TEST_F(WebDictionaries, FillsBothWithTheKeysTheLookupsUse) {
  // Counts rows, not keys, so the repeated GeneralEmail1 is included here and subtracted in the
  // expectation below.
  const int32_t texts = GetSingleValue("SELECT count(*) FROM web_text").ToLong();
  const int32_t settings = GetSingleValue("SELECT count(*) FROM web_config").ToLong();
  // Our own dictionary (one swap) and any other dictionary object (RemoveAll and Add).
  for (const char* progId : {"CaprockDCT.Dictionary", "Scripting.Dictionary"}) {
    SCOPED_TRACE(progId);
    auto showText = CreateObject(progId);
    auto webConfig = CreateObject(progId);
    // An entry that neither table supplies, used to show that filling replaces the contents and
    // does not merge into them.
    std::vector<Variant> stale{Variant("stale"), Variant("x")};
    showText->Invoke("Add", CallKind::Method, stale);
    WebDictionaryCounts counts = FillWebDictionaries(db_.ConnectionString(), *showText, *webConfig);
    EXPECT_EQ(counts.showText, texts - 1) << "the repeated key is kept once";
    EXPECT_EQ(counts.webConfig, settings);
    EXPECT_EQ(Count(*showText), counts.showText);
    EXPECT_EQ(Count(*webConfig), counts.webConfig);
    EXPECT_EQ(Item(*showText, "GeneralEmail1"), Variant("Email:")) << "the first row of a key wins";
    EXPECT_EQ(Item(*showText, "GeneralEmail2"), Variant("E-mail:"));
    // The parts are joined without a separator, so the key alone does not show where the label
    // ends and the number begins.
    EXPECT_EQ(Item(*showText, "GeneralAddress21"), Variant("[/BLANK]"));
    EXPECT_TRUE(Item(*showText, "GeneralUnworded1").IsNull());
    EXPECT_EQ(Item(*showText, "UpdateCompanyNameLabel1"), Variant("Company/Organisation Name:"));
    EXPECT_EQ(Item(*webConfig, "globalTelNoDisp"), Variant("1"));
    EXPECT_TRUE(Item(*showText, "stale").IsEmpty()) << "earlier contents are replaced";

    // Handed in, they answer every lookup of the form builders without a statement.
    ThreadContext::Current().DictShowText = showText;
    ThreadContext::Current().DictWebConfig = webConfig;
    // The id becomes the last part of the key: with 1, the lookup for General and Email reads
    // GeneralEmail1.
    ThreadContext::Current().TextID = 1;
    // Taken after the filling, whose own queries must not count.
    const uint64_t before = db::StatementCount();
    EXPECT_EQ(GetWebText("General", "Email", "d"), Variant("Email:"));
    // A null wording gives the caller's default, even though the key exists.
    EXPECT_EQ(GetWebText("General", "Unworded", "d"), Variant("d"));
    // The default passed is 1, so a 3 can only come from the stored setting.
    EXPECT_EQ(GetWebConfig("globalNewUpdate", 1), Variant(int16_t{3}));
    EXPECT_EQ(db::StatementCount(), before);
  }
}

TEST_F(WebDictionaries, ThePagesCanLoadThemThroughTheDictionary) {
  auto dict = CreateObject("CaprockDCT.Dictionary");
  std::vector<Variant> args{Variant("")};  // the thread's connection string
  const Variant loaded = dict->Invoke("LoadWebConfig", CallKind::Method, args);
  // The method returns the number of entries loaded. It equals the plain row count because SetUp
  // adds nothing to web_config.
  EXPECT_EQ(loaded, Variant(GetSingleValue("SELECT count(*) FROM web_config").ToLong()));
  EXPECT_EQ(Item(*dict, "globalEnablePaf"), Variant("False"));
  // The same object is loaded again on purpose: the texts must push out the settings, as the check
  // on globalEnablePaf shows.
  std::vector<Variant> text{Variant(db_.ConnectionString())};
  EXPECT_GT(dict->Invoke("LoadShowText", CallKind::Method, text).ToLong(), 30);
  EXPECT_TRUE(Item(*dict, "globalEnablePaf").IsEmpty());
  EXPECT_EQ(Item(*dict, "GeneralTown1"), Variant("Town:"));
  // A database failure reaches the caller and leaves the contents as they were.
  std::vector<Variant> bad{Variant("Data Source=/nonexistent/dir/x.db")};
  EXPECT_THROW(dict->Invoke("LoadWebConfig", CallKind::Method, bad), Error);
  EXPECT_EQ(Item(*dict, "GeneralTown1"), Variant("Town:"));
}

}  // namespace
}  // namespace quillon
