// dllInfo and the class registrations: lookups in the registry file, version resources of PE
// files and of quillon's own library, and what quillon-regsvr writes and removes.
#include "utilities/dll_info.hpp"

#include <gtest/gtest.h>

#include <quillon/version.hpp>

#include "core/text.hpp"
#include "platform/reg_hive.hpp"
#include "platform/version_resource.hpp"
#include "testing/host_files.hpp"
#include "utilities/class_registration.hpp"

namespace quillon {
namespace {

namespace version = platform::version;

// Gives each test its own directory and points registry_file at a hive path inside it, so lookups
// do not read the machine's real registrations. The members are initialised in the order they are
// declared: hive needs dir, and registryFile needs hive. The hive file does not exist until a test
// writes it.
class DllInfoTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  std::string hive = dir / "classes.reg";
  testing::ScopedSetting registryFile{"registry_file", hive};
  std::shared_ptr<Object> info = CreateObject("quillon.dllInfo");

  // Writes the registrations: progId -> clsid, and the clsid's servers (empty: none).
  void Registry(const std::vector<std::array<std::string, 4>>& classes) {
    // Starting from an empty hive means that a second call replaces the earlier registrations
    // instead of adding to them.
    platform::reg::Hive h = platform::reg::Hive::Parse("");
    for (const auto& [progId, clsid, inproc, local] : classes) {
      h.SetString("HKEY_CLASSES_ROOT\\" + progId + "\\CLSID", "", clsid);
      if (!inproc.empty()) h.SetString("HKEY_CLASSES_ROOT\\CLSID\\" + clsid + "\\InprocServer32", "", inproc);
      if (!local.empty()) h.SetString("HKEY_CLASSES_ROOT\\CLSID\\" + clsid + "\\LocalServer32", "", local);
    }
    testing::WriteBytes(hive, h.Serialise());
  }
  // Calls the member by name, as a host would, and checks that even an empty answer is a String
  // and not some other empty value.
  std::string Ask(std::string_view member, const std::string& progId) {
    std::vector<Variant> args{Variant(progId)};
    Variant r = info->Invoke(member, CallKind::Method, args);
    EXPECT_EQ(r.type(), VarType::String);
    return r.ToString();
  }
  // Wraps a version block built from the fields in a PE image, writes it under the test directory
  // and returns its full path, ready to be registered as a server.
  std::string Pe(const std::string& name, const version::Fields& f) {
    const std::vector<uint8_t> pe = testing::PeImage(version::BuildVersionInfo(f));
    testing::WriteBytes(dir / name, std::string(pe.begin(), pe.end()));
    return dir / name;
  }
};

constexpr version::StringEntry kStrings[] = {{"FileVersion", "7.1.0.12"}};
// These two numbers, printed as four hexadecimal digits each, form the table name 040904B0. A
// test's fields must use the same name for the FileVersion text to be found.
constexpr version::Translation kUsEnglish[] = {{0x0409, 0x04B0}};

TEST_F(DllInfoTest, LookupOrderAndEmptyAnswers) {
  // Short identifiers such as {B} are enough below, because the lookup only pastes the identifier
  // into a key path and does not check its form.
  const std::string dll = Pe("site.dll", {{7, 1, 0, 12}, {7, 1, 0, 12}, "040904B0", kStrings, kUsEnglish});
  testing::WriteBytes(dir / "plain.dll", "no resource here");
  Registry({{"Site.Both", "{B}", dll, dir / "server.exe"},
            {"Site.Inproc", "{I}", dll, ""},
            {"Site.Plain", "{P}", dir / "plain.dll", ""},
            {"Site.NoServer", "{N}", "", ""},
            {"Site.Dangling", "{missing}", "", ""}});
  EXPECT_EQ(Ask("DllPath", "Site.Inproc"), dll);
  // The lower-case name must find Site.Inproc, since key names match without regard to case.
  EXPECT_EQ(Ask("VersionInfo", "site.inproc"), "7.1.0.12");
  // server.exe is never written: DllPath reports the registered text without asking whether the
  // file exists, and only VersionInfo comes back empty.
  EXPECT_EQ(Ask("DllPath", "Site.Both"), dir / "server.exe") << "the local server overrides";
  EXPECT_EQ(Ask("VersionInfo", "Site.Both"), "") << "a file that does not exist";
  EXPECT_EQ(Ask("DllPath", "Site.Plain"), dir / "plain.dll");
  EXPECT_EQ(Ask("VersionInfo", "Site.Plain"), "");
  // With both servers empty, Registry writes no key under CLSID for {N} or {missing}, so those
  // lookups get a class identifier and stop there. The last two names have no CLSID value at all.
  for (const char* name : {"Site.NoServer", "Site.Dangling", "Site.Unknown", ""}) {
    EXPECT_EQ(Ask("DllPath", name), "") << name;
    EXPECT_EQ(Ask("VersionInfo", name), "") << name;
  }
  std::string path = "unchanged";
  EXPECT_FALSE(dllInfo::FindServerByClsid("", path));
  EXPECT_FALSE(dllInfo::FindServerByClsid("{N}", path));
  EXPECT_EQ(path, "unchanged");
  // No registry file at all.
  testing::ScopedSetting none("registry_file", dir / "none.reg");
  // The inner setting overrides the fixture's for the rest of the test, so a name that resolved
  // above now finds nothing.
  EXPECT_EQ(Ask("DllPath", "Site.Inproc"), "");
}

TEST_F(DllInfoTest, LocalServerLocationLeavesTheSwitchesOut) {
  // The content does not matter, only that a regular file exists, because ServerFile tests
  // candidates against the file system.
  testing::WriteBytes(dir / "my server.exe", "");
  struct Case {
    std::string registered, file;
  };
  const Case cases[] = {
      {"\"C:\\Program Files\\Site\\srv.exe\" /Automation", "C:\\Program Files\\Site\\srv.exe"},
      {"\"C:\\srv.exe\"", "C:\\srv.exe"},
      {"C:\\srv.exe -Embedding", "C:\\srv.exe"},
      {"C:\\srv.exe /Automation -Embedding", "C:\\srv.exe"},
      {"/opt/site/srv /Automation", "/opt/site/srv"},
      {"/opt/my site/srv -x", "/opt/my site/srv"},
      {dir / "my server.exe" + " /Automation /other", dir / "my server.exe"},  // the longest part that is a file
      {"  C:\\srv.exe  ", "C:\\srv.exe"},
  };
  for (const Case& c : cases) EXPECT_EQ(dllInfo::ServerFile(c.registered, true), c.file) << c.registered;
  // In-process values lose their quotes but are otherwise taken whole, blanks included.
  EXPECT_EQ(dllInfo::ServerFile("\"C:\\x.dll\"", false), "C:\\x.dll");
  EXPECT_EQ(dllInfo::ServerFile("C:\\a b.dll", false), "C:\\a b.dll") << "an in-process path has no switches";
  Registry({{"Site.Local", "{L}", "", "\"" + dir / "my server.exe" + "\" /Automation"}});
  EXPECT_EQ(Ask("DllPath", "Site.Local"), dir / "my server.exe");
}

TEST_F(DllInfoTest, TranslationsAndVersionTexts) {
  constexpr version::Translation kUtf8[] = {{0x0409, 65001}};
  // Both numbers of the first pair have the top bit set. Read as signed, 0x8409 would print as
  // FFFF8409 and miss the table 84098000.
  constexpr version::Translation kHighLanguage[] = {{0x8409, 0x8000}, {0x0409, 0x04B0}};
  const std::string longText(300, '9');
  const version::StringEntry longVersion[] = {{"FileVersion", longText}};
  const version::StringEntry other[] = {{"ProductVersion", "1.0"}};
  struct Case {
    version::Fields fields;
    std::string expected;
  };
  const Case cases[] = {
      // Code pages and languages of 0x8000 and more are read unsigned.
      {{{}, {}, "0409FDE9", kStrings, kUtf8}, "7.1.0.12"},
      {{{}, {}, "84098000", kStrings, kHighLanguage}, "7.1.0.12"},
      // Only the first translation counts.
      {{{}, {}, "040904B0", kStrings, kHighLanguage}, ""},
      {{{}, {}, "040904B0", kStrings, {}}, ""},
      {{{}, {}, "040904B0", other, kUsEnglish}, ""},
      {{{}, {}, "040904B0", longVersion, kUsEnglish}, longText.substr(0, 254)},
  };
  // Each block is read twice, straight from memory and out of a PE file, so a failure in only the
  // second check points to the file reading.
  for (const Case& c : cases) {
    EXPECT_EQ(dllInfo::VersionText(version::BuildVersionInfo(c.fields)), c.expected) << c.fields.table;
    EXPECT_EQ(dllInfo::GetFileVersion(Pe("case.dll", c.fields)), c.expected) << c.fields.table;
  }
}

TEST_F(DllInfoTest, RegistryValuesNeedRoomForTheirZero) {
  platform::reg::Hive h = platform::reg::Hive::Parse("");
  // 1022 characters and the zero make 1023 bytes, the largest size below the limit of 1024; one
  // more character reaches it.
  h.SetString("HKEY_CLASSES_ROOT\\Fits", "", std::string(1022, 'a'));
  h.SetString("HKEY_CLASSES_ROOT\\Full", "", std::string(1023, 'a'));
  h.SetString("HKEY_CLASSES_ROOT\\Wide", "", std::string(1022, 'a') + "\xCE\xA9");  // 1023 characters
  testing::WriteBytes(hive, h.Serialise());
  EXPECT_EQ(dllInfo::GetRegistryString("fits", ""), std::string(1022, 'a'));
  EXPECT_EQ(dllInfo::GetRegistryString("Full", ""), "");
  // The Greek letter takes two bytes in UTF-8 but becomes a single "?" in the code page, so the
  // value counts as 1023 characters and is refused.
  EXPECT_EQ(dllInfo::GetRegistryString("Wide", ""), "");
}

TEST_F(DllInfoTest, OwnClassesNameTheLoadedFileAndItsVersion) {
  const std::string self = registration::LoadedModuleFile();
  // No hive file exists yet, so this also covers its creation.
  registration::Register(hive, self, registration::OwnProgIds());
  for (const std::string& progId : registration::OwnProgIds()) {
    EXPECT_EQ(Ask("DllPath", text::UCase(progId)), self) << progId;
    // The version is read from the very file that holds the running code, so it must match the
    // version compiled into this test.
    EXPECT_EQ(Ask("VersionInfo", progId), QUILLON_VERSION_STRING) << progId;
  }
  // Without this check an empty list would let the loop above and the count below pass without
  // testing anything.
  EXPECT_FALSE(registration::OwnProgIds().empty());
  // A library path that no class is registered under must remove nothing, which the next lookup
  // confirms.
  EXPECT_EQ(registration::Unregister(hive, std::string("/elsewhere/libquillon.so")), 0u);
  EXPECT_EQ(Ask("DllPath", "quillon.dllInfo"), self);
  EXPECT_EQ(registration::Unregister(hive, self), registration::OwnProgIds().size());
  EXPECT_EQ(Ask("DllPath", "quillon.dllInfo"), "");
}

TEST_F(DllInfoTest, RegistrationKeepsOtherEntriesAndRefusesForeignFiles) {
  Registry({{"Site.Thing", "{S}", "C:\\site.dll", ""}});
  registration::Register(hive, "/lib/a.so", {"quillon.address", "quillon.Old"});
  // The second call names the same library with a shorter list, and that is what drops
  // quillon.Old.
  registration::Register(hive, "/lib/a.so", {"quillon.address"});
  EXPECT_EQ(Ask("DllPath", "Site.Thing"), "C:\\site.dll");
  EXPECT_EQ(Ask("DllPath", "quillon.address"), "/lib/a.so");
  EXPECT_EQ(Ask("DllPath", "quillon.Old"), "") << "a class the library no longer has goes";
  EXPECT_EQ(dllInfo::GetRegistryString("CLSID\\" + registration::ClassId("quillon.address") + "\\InprocServer32",
                                       "ThreadingModel"),
            "Both");
  // Only quillon.address is left to count; Site.Thing lacks the "quillon." prefix and must survive
  // even when no library is given.
  EXPECT_EQ(registration::Unregister(hive, std::nullopt), 1u);
  EXPECT_EQ(Ask("DllPath", "Site.Thing"), "C:\\site.dll");

  testing::WriteBytes(hive, "not a registry file\n");
  // The unary plus turns each lambda into a plain function pointer. Two lambdas have different
  // types and could not share one braced list otherwise.
  for (auto call : {+[](const std::string& f) { registration::Register(f, "/lib/a.so", {"quillon.address"}); },
                    +[](const std::string& f) { registration::Unregister(f, std::nullopt); }}) {
    try {
      call(hive);
      ADD_FAILURE() << "a foreign file was taken";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), 75);
      EXPECT_NE(e.description().find(hive), std::string::npos) << e.description();
    }
    // The refusal must come before any write, so the foreign content has to be intact after each
    // failed call.
    EXPECT_EQ(testing::ReadBytes(hive), "not a registry file\n");
  }
}

TEST(ClassId, NameBasedStableAndCaseBlind) {
  const std::string id = registration::ClassId("quillon.address");
  EXPECT_EQ(id, registration::ClassId("QUILLON.Address"));
  EXPECT_NE(id, registration::ClassId("quillon.addresses"));
  // 32 hexadecimal digits, four hyphens and two braces make 38 characters.
  ASSERT_EQ(id.size(), 38u);
  EXPECT_EQ(id.front(), '{');
  // The brace, eight digits, a hyphen, four digits and another hyphen take positions 0 to 14, so
  // the third group starts at 15 and the fourth at 20.
  EXPECT_EQ(id[15], '5') << "version 5";
  EXPECT_NE(std::string("89AB").find(id[20]), std::string::npos) << "RFC 4122 variant";
  // Rebuilding the text from its digit groups proves that the hyphens and the closing brace stand
  // in their places.
  EXPECT_EQ(id, "{" + id.substr(1, 8) + "-" + id.substr(10, 4) + "-" + id.substr(15, 4) + "-" + id.substr(20, 4) + "-" +
                    id.substr(25, 12) + "}");
}

}  // namespace
}  // namespace quillon
