// INI files with the private-profile rules: lookups, edits that leave the rest of the file as
// it was, where a file name resolves, and the names refused before anything is written.
#include "platform/ini_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <quillon/quillon.hpp>

#include <filesystem>

#include "testing/host_files.hpp"

namespace quillon::platform::ini {
namespace {

// A file as the host's functions write it (CR LF, no blanks around "="), with what people
// add by hand: blanks, quotes, comments, a repeated section, Windows-1252 text.
const std::string kFile =
    "[Main]\r\n"
    "Colour=blue\r\n"
    "  Size =  12  \r\n"
    "Quoted=\"  kept  \"\r\n"
    "Single='x'\r\n"
    "Lonely=\"\r\n"
    "Equals=a=b\r\n"
    "; Hidden=1\r\n"
    "no equals sign\r\n"
    "Colour=second\r\n"
    "\r\n"
    "[ Other ]\r\n"
    "Caf\xE9=\x80 5\r\n"
    "Empty=\r\n"
    "[main]\r\n"
    "Later=1\r\n"
    "[Open\r\n"
    "k=v";

TEST(IniLookup, FollowsTheHostsRules) {
  struct Case {
    std::string section, key;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"Main", "Colour", "blue"},      // the first key of a name counts
      {"MAIN", "colour", "blue"},      // names ignore case
      {"Main", "Size", "12"},          // blanks around key and value go
      {"Main", "Quoted", "  kept  "},  // one pair of quotes goes, blanks inside stay
      {"Main", "Single", "x"},
      {"Main", "Lonely", "\""},            // a lone quote stays
      {"Main", "Equals", "a=b"},           // the first "=" splits
      {"Main", "; Hidden", std::nullopt},  // a comment is no key
      {"Main", "no equals sign", std::nullopt},
      {"Main", "Later", std::nullopt},             // only the first section of a name is read
      {"Other", "Caf\xC3\xA9", "\xE2\x82\xAC 5"},  // Windows-1252 bytes, case folded beyond ASCII
      {"other", "CAF\xC3\x89", "\xE2\x82\xAC 5"},
      {"Other", "Empty", ""},
      {"Open", "k", "v"},  // no "]" and no final line break
      {"Missing", "Colour", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(Lookup(kFile, c.section, c.key), c.value) << c.section << "/" << c.key;
}

TEST(IniEdit, ChangesOnlyTheLineConcerned) {
  const std::string k = "Colour", v = "red", newKey = "Added", sizeKey = "size";
  // Replacing a value: the first line of the key is rewritten, every other byte stays.
  std::string edited = Edit(kFile, "main", &k, &v);
  std::string expected = kFile;
  expected.replace(expected.find("Colour=blue"), 11, "Colour=red");
  EXPECT_EQ(edited, expected);
  // A new key goes after the section's last line that is not blank.
  edited = Edit(kFile, "Main", &newKey, &v);
  expected = kFile;
  expected.insert(expected.find("Colour=second\r\n") + 15, "Added=red\r\n");
  EXPECT_EQ(edited, expected);
  // Removing a key and a section.
  edited = Edit(kFile, "Main", &sizeKey, nullptr);
  EXPECT_EQ(edited.find("Size"), std::string::npos);
  EXPECT_EQ(Lookup(edited, "Main", "Colour"), "blue");
  edited = Edit(kFile, "Main", nullptr, nullptr);
  EXPECT_EQ(edited.substr(0, 11), "[ Other ]\r\n") << "the first [Main] and its lines go";
  EXPECT_EQ(Lookup(edited, "Main", "Later"), "1") << "the next section of that name is read now";
  // New lines take the first line's ending; every other line keeps its own (a CR before a
  // file's LF endings stays, and "[\r" does not turn into "[").
  edited = Edit("[a]\nx=1\r\n[\r\r\n", "B", &k, &v);
  EXPECT_EQ(edited, "[a]\nx=1\r\n[\r\r\n[B]\nColour=red\n");
  // A last line without an ending gets one when a line follows it.
  EXPECT_EQ(Edit("[a]\r\nx=1", "a", &k, &v), "[a]\r\nx=1\r\nColour=red\r\n");
  EXPECT_EQ(Edit("\n[\r\r", "B", &k, &v), "\n[\r\r\n[B]\nColour=red\n");
  EXPECT_EQ(Edit("[a]\r", "a", &k, &v), "[a]\r\nColour=red\r\n");
  // A new file; characters outside the code page become "?".
  const std::string omega = "\xCE\xA9 \xC3\xA9";
  EXPECT_EQ(Edit("", "S", &k, &omega), "[S]\r\nColour=? \xE9\r\n");
}

TEST(IniFiles, BareNamesResolveInTheConfiguredDirectoryOnly) {
  testing::TempDir dir, cwd;
  testing::ScopedSetting setting("ini_directory", dir / "ini");
  EXPECT_EQ(ResolvePath("site.ini"), dir / "ini/site.ini");
  EXPECT_EQ(ResolvePath("sub\\site.ini"), "sub/site.ini");
  EXPECT_EQ(ResolvePath("/abs/site.ini"), "/abs/site.ini");
  EXPECT_EQ(ResolvePath(""), "");

  // A file of the same name in the current directory is never read.
  const std::string key = "k", value = "from the configured directory";
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(cwd.path());
  testing::WriteBytes(cwd / "site.ini", "[s]\r\nk=from the current directory\r\n");
  EXPECT_EQ(GetString("s", "k", "default", "site.ini"), "default");
  EXPECT_TRUE(WriteString("s", &key, &value, "site.ini", "test")) << "the configured directory is made";
  EXPECT_EQ(GetString("s", "k", "default", "site.ini"), value);
  EXPECT_EQ(testing::ReadBytes(cwd / "site.ini"), "[s]\r\nk=from the current directory\r\n");
  std::filesystem::current_path(previous);
  EXPECT_EQ(testing::ReadBytes(dir / "ini/site.ini"), "[s]\r\nk=" + value + "\r\n");
}

TEST(IniFiles, DefaultDirectoryIsUnderTheStateDirectory) {
  EXPECT_EQ(Directory(), settings::StateDirectory() + "/ini");
}

TEST(IniFiles, GetStringCutsToTheBufferAndTrimsTheDefault) {
  testing::TempDir dir;
  const std::string file = dir / "long.ini";
  testing::WriteBytes(file, "[s]\r\nk=" + std::string(3000, 'x') + "\r\n");
  EXPECT_EQ(GetString("s", "k", "", file), std::string(2047, 'x'));
  EXPECT_EQ(GetString("s", "k", "", file, 10), std::string(9, 'x'));
  EXPECT_EQ(GetString("s", "missing", "  none  ", file), "  none");
  EXPECT_EQ(GetString("s", "missing", std::string(3000, 'd'), file), std::string(2047, 'd'));
}

TEST(IniFiles, RefusedNamesLeaveTheFileAsItWas) {
  testing::TempDir dir;
  const std::string file = dir / "prefs.ini";
  const std::string before = "[s]\r\nk=1\r\n";
  testing::WriteBytes(file, before);
  struct Case {
    std::string section;
    std::optional<std::string> key, value;
  };
  const Case refused[] = {
      {"a]\r\n[admin", "k", "v"},
      {"a]b", "k", "v"},
      {"s\nx", "k", "v"},
      {"s", "x\r\ny", "v"},
      {"s", "a=b", "v"},
      {"s", "[admin]", "v"},
      {"s", " ;k", "v"},
      {"s", "k", "v\r\n[admin]"},
      {"s", "k", "v\rw"},
      {"s", "k", std::string("v\0w", 3)},
      {"s]", std::nullopt, std::nullopt},
      {"s", "k=", std::nullopt},
  };
  for (const Case& c : refused) {
    try {
      WriteString(c.section, c.key ? &*c.key : nullptr, c.value ? &*c.value : nullptr, file, "quillon.InIPrefs");
      ADD_FAILURE() << "accepted " << c.section << " / " << c.key.value_or("(none)");
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), 5);
      EXPECT_EQ(e.source(), "quillon.InIPrefs");
    }
    EXPECT_EQ(testing::ReadBytes(file), before);
  }
  // Values may hold "=", "[" and "]"; keys may hold "]".
  const std::string key = "a]", value = "x=[y]";
  EXPECT_TRUE(WriteString("s", &key, &value, file, "test"));
  EXPECT_EQ(GetString("s", "a]", "", file), "x=[y]");
}

TEST(IniFiles, FilesThatCannotBeUsedChangeNothing) {
  testing::TempDir dir;
  const std::string k = "k", v = "v";
  // A directory where the file should be, and a directory that does not exist.
  std::filesystem::create_directory(dir / "taken.ini");
  EXPECT_FALSE(WriteString("s", &k, &v, dir / "taken.ini", "test"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "taken.ini"));
  EXPECT_EQ(GetString("s", "k", "fallback", dir / "taken.ini"), "fallback");
  EXPECT_FALSE(WriteString("s", &k, &v, dir / "no/such/dir.ini", "test"));
  EXPECT_FALSE(std::filesystem::exists(dir / "no"));
  // Removing from a missing file does not create it.
  EXPECT_TRUE(WriteString("s", &k, nullptr, dir / "absent.ini", "test"));
  EXPECT_FALSE(std::filesystem::exists(dir / "absent.ini"));
  // A symbolic link is followed: the file it names is updated, the link stays.
  testing::WriteBytes(dir / "real.ini", "[s]\r\nk=old\r\n");
  std::filesystem::create_symlink(dir / "real.ini", dir / "link.ini");
  EXPECT_TRUE(WriteString("s", &k, &v, dir / "link.ini", "test"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.ini"));
  EXPECT_EQ(testing::ReadBytes(dir / "real.ini"), "[s]\r\nk=v\r\n");
}

}  // namespace
}  // namespace quillon::platform::ini
