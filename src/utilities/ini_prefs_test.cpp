// InIPrefs through dispatch: what pages see of the private-profile rules.
#include "utilities/ini_prefs.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "testing/host_files.hpp"

namespace quillon {
namespace {

class InIPrefsTest : public ::testing::Test {
 protected:
  // Declared before the setting that uses its path: members are built in this order and destroyed
  // in reverse, so the setting is gone before the directory.
  testing::TempDir dir;
  testing::ScopedSetting iniDirectory{"ini_directory", dir / "ini"};
  // One object serves all calls of a test made through the helpers below.
  std::shared_ptr<Object> prefs = CreateObject("quillon.InIPrefs");

  Variant Call(std::string_view member, std::vector<Variant>& args) {
    return prefs->Invoke(member, CallKind::Method, args);
  }
  // Builds its own arguments, so the conversion that the method writes back is not seen here; the
  // code page test calls the method directly for that.
  void Save(const std::string& s, const std::string& k, const std::string& v, const std::string& f = "site.ini") {
    std::vector<Variant> a{Variant(s), Variant(k), Variant(v), Variant(f)};
    Call("ProfileSaveItem", a);
  }
  std::string Get(const std::string& s, const std::string& k, const std::string& d, const std::string& f = "site.ini") {
    std::vector<Variant> a{Variant(s), Variant(k), Variant(d), Variant(f)};
    Variant r = Call("ProfileGetItem", a);
    // Checks the type before ToString, which could hide a result of another kind.
    EXPECT_EQ(r.type(), VarType::String);
    return r.ToString();
  }
};

TEST_F(InIPrefsTest, SaveReadDeleteAsPagesUseThem) {
  Save("Prefs", "Colour", "blue");
  EXPECT_EQ(Get("Prefs", "Colour", "none"), "blue");
  // Section and key names are found whatever their case.
  EXPECT_EQ(Get("PREFS", "colour", ""), "blue");
  EXPECT_EQ(Get("Prefs", "Missing", "none"), "none");
  EXPECT_EQ(Get("Prefs", "Missing", ""), "");
  Save("Prefs", "Size", "12");
  // The same key in a second section shows that the deletions below stay within their own section.
  Save("Other", "Size", "7");
  std::vector<Variant> del{Variant("Prefs"), Variant("Colour"), Variant("site.ini")};
  Call("ProfileDeleteItem", del);
  EXPECT_EQ(Get("Prefs", "Colour", "gone"), "gone");
  EXPECT_EQ(Get("Prefs", "Size", ""), "12");
  // Written in lower case on purpose: deleting finds the section regardless of case, as reading
  // does.
  std::vector<Variant> section{Variant("prefs"), Variant("site.ini")};
  Call("ProfileDeleteSection", section);
  EXPECT_EQ(Get("Prefs", "Size", "gone"), "gone");
  EXPECT_EQ(Get("Other", "Size", ""), "7");
  // The file is what the host's functions would have written, in the configured directory.
  EXPECT_EQ(testing::ReadBytes(dir / "ini/site.ini"), "[Other]\r\nSize=7\r\n");
}

TEST_F(InIPrefsTest, LongValuesComeBackCutTo2047Characters) {
  const std::string value(3000, 'v');
  Save("s", "k", value);
  // The cut happens on reading; the next check shows that the file keeps all 3000 characters.
  EXPECT_EQ(Get("s", "k", ""), value.substr(0, 2047));
  EXPECT_EQ(testing::ReadBytes(dir / "ini/site.ini").size(), std::string("[s]\r\nk=\r\n").size() + 3000)
      << "the file holds it whole";
}

TEST_F(InIPrefsTest, ArgumentsComeBackInTheCodePage) {
  // "€" and "é" are in Windows-1252 and survive; "Ω" does not, in the file or the arguments.
  std::vector<Variant> a{Variant("Caf\xC3\xA9"), Variant("\xE2\x82\xAC"), Variant("\xCE\xA9 1"), Variant("site.ini")};
  Call("ProfileSaveItem", a);
  EXPECT_EQ(a[0].ToString(), "Caf\xC3\xA9");
  EXPECT_EQ(a[1].ToString(), "\xE2\x82\xAC");
  EXPECT_EQ(a[2].ToString(), "? 1");
  // The file holds one byte per character: 0xE9 for "é" and 0x80 for the euro sign.
  EXPECT_EQ(testing::ReadBytes(dir / "ini/site.ini"), "[Caf\xE9]\r\n\x80=? 1\r\n");
  // Matching without regard to case also covers accented letters: "É" finds the section saved with
  // "é".
  EXPECT_EQ(Get("CAF\xC3\x89", "\xE2\x82\xAC", ""), "? 1");
}

TEST_F(InIPrefsTest, NamesThatWouldAddSectionsOrKeysAreRefused) {
  Save("s", "k", "1");
  const std::string before = testing::ReadBytes(dir / "ini/site.ini");
  // Each row is a member name followed by its arguments without the file name, which the loop adds
  // last. The texts try to slip in a section, a key or a line through a line break, "]" or "=".
  const std::vector<std::vector<std::string>> refused = {
      {"ProfileSaveItem", "s]\r\n[admin", "k", "v"},
      {"ProfileSaveItem", "s", "k\nadmin", "v"},
      {"ProfileSaveItem", "s", "admin=1", "v"},
      {"ProfileSaveItem", "s", "k", "v\r\nadmin=1"},
      {"ProfileDeleteItem", "s", "k=1"},
      {"ProfileDeleteSection", "s]"},
  };
  for (const auto& c : refused) {
    std::vector<Variant> args;
    // Starts at 1 because entry 0 is the member name.
    for (size_t i = 1; i < c.size(); ++i) args.emplace_back(c[i]);
    args.emplace_back("site.ini");
    try {
      Call(c[0], args);
      ADD_FAILURE() << c[0] << " accepted " << c[1] << " / " << c[2];
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), 5) << e.description();
      EXPECT_EQ(e.source(), "quillon.InIPrefs");
    }
  }
  // Compares the whole file, so a refusal that had written even part of its text would show.
  EXPECT_EQ(testing::ReadBytes(dir / "ini/site.ini"), before);
  // Only keys are barred from holding "=", so a value such as a query string is read back whole.
  Save("s", "url", "a=b&c=d");
  EXPECT_EQ(Get("s", "url", ""), "a=b&c=d") << "values may hold \"=\"";
}

TEST_F(InIPrefsTest, ThreadsSavingToOneFileLoseNoKey) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      // Each thread has its own object, so saves must be kept apart across objects and not just
      // within one.
      auto p = CreateObject("quillon.InIPrefs");
      for (int i = 0; i < 20; ++i) {
        // The thread and loop numbers make 160 different keys in one section, so a save that
        // overwrote another's work would leave a key missing.
        std::vector<Variant> a{Variant("s"), Variant("k" + std::to_string(t) + "_" + std::to_string(i)),
                               Variant(std::to_string(i)), Variant("shared.ini")};
        p->Invoke("ProfileSaveItem", CallKind::Method, a);
      }
    });
  // All saves must be finished before the reads below start.
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t)
    for (int i = 0; i < 20; ++i)
      ASSERT_EQ(Get("s", "k" + std::to_string(t) + "_" + std::to_string(i), "lost", "shared.ini"), std::to_string(i));
}

}  // namespace
}  // namespace quillon
