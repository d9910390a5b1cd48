// The settings file: where it is found, its syntax, and the checks of the values read from it.
#include "core/settings.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/regional.hpp"
#include "testing/errors.hpp"
#include "testing/scoped_environment.hpp"

namespace quillon::settings {
namespace {

namespace fs = std::filesystem;
using quillon::testing::CaughtError;

// A settings file of the given text, read in place of the delivered one while it lives.
class ScopedConfig {
 public:
  // The file is complete before QUILLON_CONFIG names it: the temporary stream closes at the end of
  // its statement. Reload is handed over with the variable because a file cached earlier would
  // otherwise still answer.
  explicit ScopedConfig(const std::string& text) {
    // mkdtemp replaces the six X in place with a unique suffix, so each instance has a directory
    // of its own.
    std::string tmpl = (fs::temp_directory_path() / "quillon-settings-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    dir_ = tmpl;
    path_ = (dir_ / "quillon.conf").string();
    std::ofstream(path_) << text;
    env_.emplace("QUILLON_CONFIG", path_, Reload);
  }
  ~ScopedConfig() {
    // The variable is put back first, so that it does not name a file that is already deleted.
    env_.reset();
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  fs::path dir_;
  std::string path_;
  // Optional so that it can be set up after the file is written and ended before the directory
  // goes.
  std::optional<quillon::testing::ScopedEnvironment> env_;
};

// The function works on the text of the paths alone, so none of these modules or directories has
// to exist.
TEST(SettingsLocation, InstalledFileFromTheModulesOwnDirectory) {
  struct Case {
    const char* module;
    const char* installDir;
    const char* sysconfDir;
    std::vector<std::string> expected;
  };
  // The expected lists are compared in order, which matters for /usr, where /etc has to come
  // before /usr/etc. The row with `lib/x86_64-linux-gnu/` shows that a trailing slash changes
  // nothing, and the one with `bin/../lib` that the module path is normalized first.
  const Case cases[] = {
      {"/opt/q/lib/libquillon.so", "lib", "etc", {"/opt/q/etc/quillon/quillon.conf"}},
      {"/opt/q/lib64/libquillon.so.1", "lib64", "etc", {"/opt/q/etc/quillon/quillon.conf"}},
      {"/home/u/p/lib/x86_64-linux-gnu/libquillon.so",
       "lib/x86_64-linux-gnu",
       "etc",
       {"/home/u/p/etc/quillon/quillon.conf"}},
      {"/home/u/p/lib/x86_64-linux-gnu/libquillon.so",
       "lib/x86_64-linux-gnu/",
       "etc",
       {"/home/u/p/etc/quillon/quillon.conf"}},
      {"/opt/q/bin/quillon-tool", "bin", "etc", {"/opt/q/etc/quillon/quillon.conf"}},
      {"/opt/q/bin/../lib/libquillon.so", "lib", "etc", {"/opt/q/etc/quillon/quillon.conf"}},
      {"/opt/q/lib/libquillon.so", "lib", "conf/site", {"/opt/q/conf/site/quillon/quillon.conf"}},
      // The system prefix keeps its settings in /etc; a relative install rule puts them in /usr/etc.
      {"/usr/lib/libquillon.so", "lib", "etc", {"/etc/quillon/quillon.conf", "/usr/etc/quillon/quillon.conf"}},
      {"/usr/local/lib/libquillon.so", "lib", "etc", {"/usr/local/etc/quillon/quillon.conf"}},
      // An absolute sysconfdir is used as it is, wherever the module is.
      {"/opt/q/lib/libquillon.so", "lib", "/etc/site", {"/etc/site/quillon/quillon.conf"}},
      {"/build/tree/libquillon.so", "lib", "/etc", {"/etc/quillon/quillon.conf"}},
      // Not below an install directory (a build tree), or no prefix left: nothing.
      {"/build/tree/libquillon.so", "lib", "etc", {}},
      {"/build/lib/x86_64/libquillon.so", "lib/x86_64-linux-gnu", "etc", {}},
      {"/lib/libquillon.so", "lib", "etc", {"/etc/quillon/quillon.conf"}},
      {"/opt/q/lib/libquillon.so", "/opt/q/lib", "etc", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(InstalledConfigPaths(c.module, c.installDir, c.sysconfDir), c.expected)
        << c.module << " in " << c.installDir << ", " << c.sysconfDir;
}

TEST(SettingsFile, StateDirectoryOfAnInstallation) {
  struct Case {
    std::string module, installDir, stateDir, expected;
  };
  // The `bin` row stands for a program that links the layers itself; it must reach the same state
  // directory as the shared library in `lib` under the same prefix.
  const Case cases[] = {
      {"/opt/q/lib/libquillon.so", "lib", "var", "/opt/q/var/lib/quillon"},
      {"/opt/q/bin/quillon-regsvr", "bin", "var", "/opt/q/var/lib/quillon"},
      // The system prefix keeps its state in /var; an absolute directory is used as it is.
      {"/usr/lib/libquillon.so", "lib", "var", "/var/lib/quillon"},
      {"/build/tree/libquillon.so", "lib", "/srv/state", "/srv/state/lib/quillon"},
      // Not below an install directory (a build tree): nothing.
      {"/build/tree/libquillon.so", "lib", "var", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(InstalledStateDirectory(c.module, c.installDir, c.stateDir), c.expected) << c.module;
}

TEST(SettingsFile, SyntaxOfCommentsQuotesAndBlanks) {
  ScopedConfig config(
      "# a comment\n"
      "; another\n"
      "   # indented comment\n"
      "\n"
      "plain = value\n"
      "  Spaced_Name\t=\t  two words  \r\n"
      "noted = abc # a note\n"
      "hash_inside = a#b\n"
      "quoted = \"  keeps # and blanks \" # a note after the quote\n"
      "with_quote = \"say \"\"hi\"\"\"\n"
      "empty =\n"
      "empty_quoted = \"\"\n"
      "equals = a=b\n"
      "later = first\n"
      "later = second\n");
  struct Case {
    const char* name;
    std::optional<std::string> value;
  };
  // An entry with nothing after '=' is set to the empty string, unlike `comment`, which occurs
  // just in a comment line and so is not set at all.
  const Case cases[] = {
      {"plain", "value"},
      {"spaced_name", "two words"},
      {"noted", "abc"},
      {"hash_inside", "a#b"},
      {"quoted", "  keeps # and blanks "},
      {"with_quote", "say \"hi\""},
      {"empty", ""},
      {"empty_quoted", ""},
      {"equals", "a=b"},
      {"later", "second"},
      {"comment", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(Find(c.name), c.value) << c.name;
  EXPECT_EQ(Origin("noted"), config.path() + ", line 7");
}

// The word "secret" stands in each bad line, so its absence from the message shows that the text
// of the line is not repeated there.
TEST(SettingsFile, SyntaxErrorsNameTheFileAndLineButNotTheValue) {
  struct Case {
    const char* line;
    const char* why;
  };
  const Case cases[] = {
      {"cipher_key secret", "a line must be \"name = value\""},      {"= secret", "no setting name"},
      {"cipher key = secret", "only letters, digits and '_'"},       {"cipher_key = \"secret", "no closing quote"},
      {"cipher_key = \"secret\" more", "only a comment may follow"},
  };
  for (const Case& c : cases) {
    // The bad line comes third, after a valid entry and a blank line, which also shows that
    // skipped lines are counted.
    ScopedConfig config(std::string("log = none\n\n") + c.line + "\n");
    // Asks for `log`, which is valid and stands before the bad line: one syntax error makes the
    // whole file unusable, not just the setting it concerns.
    const Error e = CaughtError([] { Find("log"); });
    EXPECT_EQ(e.number(), err::kInvalidCall) << c.line;
    EXPECT_NE(e.description().find(config.path() + ", line 3"), std::string::npos) << e.description();
    EXPECT_NE(e.description().find(c.why), std::string::npos) << e.description();
    EXPECT_EQ(e.description().find("secret"), std::string::npos) << e.description();
  }
}

TEST(SettingsFile, CheckedValuesNameWhereTheyAreSet) {
  ScopedConfig config("\nnumber = soon\nword = Fast\nsmall = 12\nchoice = FULL\n");
  const Error e = CaughtError([] { GetInt("number", 5, 0, 100, "seconds"); });
  EXPECT_EQ(e.number(), err::kInvalidCall);
  EXPECT_EQ(e.description(), "The setting number (" + config.path() +
                                 ", line 2) is not valid: it must be a whole number of seconds from 0 to 100");
  // 12 is a proper number but lies above the maximum of 10; the next check accepts the same text
  // with a maximum of 100.
  EXPECT_EQ(CaughtError([] { GetInt("small", 5, 0, 10, "seconds"); }).number(), err::kInvalidCall);
  EXPECT_EQ(GetInt("small", 5, 0, 100, "seconds"), 12);
  EXPECT_EQ(GetInt("unset", 5, 0, 100, "seconds"), 5);
  // FULL matches `full` and comes back in lower case, as the word list has it.
  EXPECT_EQ(GetWord("choice", "normal", {"normal", "full"}), "full");
  EXPECT_NE(CaughtError([] {
              GetWord("word", "normal", {"normal", "full"});
            })
                .description()
                .find(", line 3"),
            std::string::npos);
  // The environment now wins over the file's `soon`. -1 parses but is below the minimum of 0, and
  // the error has to name the variable instead of the file. No Reload is needed, since the
  // environment is read at each lookup.
  setenv("QUILLON_NUMBER", "-1", 1);
  EXPECT_NE(CaughtError([] { GetInt("number", 5, 0, 100, "seconds"); })
                .description()
                .find("(the environment variable QUILLON_NUMBER)"),
            std::string::npos);
  // Removed by hand, as a variable left behind would take precedence in later tests of the same
  // process.
  unsetenv("QUILLON_NUMBER");
}

TEST(SettingsFile, DescribeNamesTheFilesLookedIn) {
  {
    ScopedConfig config("log = none\n");
    // The file was opened, so it is listed without "(not found)".
    EXPECT_EQ(Describe("cipher_key"), config.path() + " and the environment variable QUILLON_CIPHER_KEY");
  }
  // Set directly because ScopedConfig would create the file. The Reload after it makes the next
  // read look for the new path.
  setenv("QUILLON_CONFIG", "/nonexistent/quillon.conf", 1);
  Reload();
  EXPECT_EQ(Describe("cipher_key"),
            "/nonexistent/quillon.conf (not found) and the environment variable QUILLON_CIPHER_KEY");
  // A settings file that cannot be opened is no error: the name is simply not set.
  EXPECT_EQ(Find("cipher_key"), std::nullopt);
  unsetenv("QUILLON_CONFIG");
  // Drops the cached result of the failed search, so that later tests look for their file afresh.
  Reload();
}

// Every token of the regional patterns, on 5 March 2024 at 14:07:09 and at 09:05:03.
TEST(RegionalPatterns, EveryTokenPrintsItsField) {
  // The last two fields are the full text expected for the same day at 14:07:09 and at 09:05:03.
  struct Case {
    const char* shortDate;
    const char* longTime;
    const char* afternoon;
    const char* morning;
  };
  // `mm` is the month in the date pattern and the minutes in the time pattern. Without a marker 14
  // prints as 14; with one it becomes 2, or 02 with `hh`. The MM/DD/YYYY row shows that the letter
  // case of tokens does not matter.
  const Case cases[] = {
      {"dd/mm/yyyy", "hh:mm:ss", "05/03/2024 14:07:09", "05/03/2024 09:05:03"},
      {"d/m/yy", "h:m:s", "5/3/24 14:7:9", "5/3/24 9:5:3"},
      {"yyyy-mm-dd", "hh:nn:ss", "2024-03-05 14:07:09", "2024-03-05 09:05:03"},
      {"MM/DD/YYYY", "HH:NN", "03/05/2024 14:07", "03/05/2024 09:05"},
      {"d mmm yyyy", "h:nn AM/PM", "5 Mar 2024 2:07 PM", "5 Mar 2024 9:05 AM"},
      {"d mmmm yyyy", "h:nn am/pm", "5 March 2024 2:07 pm", "5 March 2024 9:05 am"},
      {"dd.mm.yyyy", "hh:nn A/P", "05.03.2024 02:07 P", "05.03.2024 09:05 A"},
      {"dd.mm.yyyy", "hh:nn:ss a/p", "05.03.2024 02:07:09 p", "05.03.2024 09:05:03 a"},
      {"dd/mm/yyyy", "hh:mm:ss tt", "05/03/2024 02:07:09 PM", "05/03/2024 09:05:03 AM"},
  };
  const Date afternoon = regional::ToSerial({2024, 3, 5, 14, 7, 9});
  const Date morning = regional::ToSerial({2024, 3, 5, 9, 5, 3});
  for (const Case& c : cases) {
    // An override takes effect at the next lookup without a Reload and hides whatever the
    // environment or a file says.
    Override("short_date", c.shortDate);
    Override("long_time", c.longTime);
    EXPECT_EQ(regional::Format(afternoon), c.afternoon) << c.shortDate << " " << c.longTime;
    EXPECT_EQ(regional::Format(morning), c.morning) << c.shortDate << " " << c.longTime;
    // The date written reads back as the same day.
    EXPECT_EQ(regional::Parse(regional::FormatDatePart(afternoon)), Date{std::floor(afternoon.serial)}) << c.shortDate;
  }
  // Overrides last for the whole process, so they are taken back here; otherwise the bad patterns
  // read from a file in the next test would be hidden.
  Override("short_date", std::nullopt);
  Override("long_time", std::nullopt);
}

TEST(RegionalPatterns, BadPatternsAreRefusedNamingTheSetting) {
  struct Case {
    const char* name;
    const char* pattern;
    const char* why;
  };
  // Each row breaks one rule: an unknown token, a missing field, a repeated field or a second
  // marker. In `hh:mm AM` the marker is not complete, so the error names the bare letter A.
  const Case cases[] = {
      {"short_date", "garbage", "\"g\" is no date token"},
      {"short_date", "dd/mm", "must hold a day, a month and a year"},
      {"short_date", "dd/mm/yyy", "\"yyy\" is no date token"},
      {"short_date", "dddd dd/mm/yyyy", "\"dddd\" is no date token"},
      {"short_date", "dd/mm/yyyy dd", "the d field twice"},
      {"long_time", "nn:ss", "must hold an hour"},
      {"long_time", "hh:mm AM/PM tt", "more than one AM/PM marker"},
      {"long_time", "hh:mm AM", "\"A\" is no time token"},
      {"long_time", "hh:mm:sss", "\"sss\" is no time token"},
  };
  // Neither midnight nor the zero date, so Format prints both parts and reaches whichever of the
  // two patterns is bad.
  const Date d = regional::ToSerial({2024, 3, 5, 14, 7, 9});
  for (const Case& c : cases) {
    // The pattern comes from a file and not from an override, so that the error has a path and a
    // line to name.
    ScopedConfig config(std::string(c.name) + " = " + c.pattern + "\n");
    const Error e = CaughtError([&] { regional::Format(d); });
    EXPECT_EQ(e.number(), err::kInvalidCall) << c.pattern;
    EXPECT_NE(e.description().find("The setting " + std::string(c.name) + " (" + config.path() + ", line 1)"),
              std::string::npos)
        << e.description();
    EXPECT_NE(e.description().find(c.why), std::string::npos) << e.description();
  }
}

}  // namespace
}  // namespace quillon::settings
