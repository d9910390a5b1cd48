// The log: one line per message, whatever the message holds.
#include "core/log.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/settings.hpp"

namespace quillon::log {
namespace {

namespace fs = std::filesystem;

// Sends each message through the real Warning call into a temporary file and compares what was
// written, so both the escaping and the line layout are covered.
TEST(Log, NoMessageCanStartOrFakeALine) {
  // mkdtemp replaces the X characters in place, so the template has to be a writable string, which
  // then holds the directory's name.
  std::string tmpl = (fs::temp_directory_path() / "quillon-log-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const fs::path file = fs::path(tmpl) / "quillon.log";
  settings::Override("log", file.string());
  struct Case {
    std::string message;
    std::string written;
  };
  // The third message gives its length, 22, because a plain literal would end at the embedded NUL.
  // In the fifth, \xc3 wants a continuation byte and meets "(", so only \xc3 is escaped and "("
  // stays.
  const Case cases[] = {
      {"user Eve\n2026-01-01T00:00:00Z quillon error: forged", "user Eve\\n2026-01-01T00:00:00Z quillon error: forged"},
      {"a\r\nb\rc\td", "a\\r\\nb\\rc\\td"},
      {std::string("nul\0bell\a esc\x1b[2J del\x7f", 22), "nul\\x00bell\\x07 esc\\x1B[2J del\\x7F"},
      {"C:\\path\\n", "C:\\\\path\\\\n"},
      // Invalid UTF-8 byte by byte; well-formed text as it is, except C1 controls and line separators.
      {"bad \xff \xc3( \xe2\x82 \xed\xa0\x80 \xc0\xaf", "bad \\xFF \\xC3( \\xE2\\x82 \\xED\\xA0\\x80 \\xC0\\xAF"},
      {"Müller \xe2\x82\xac \xf0\x9f\x98\x80", "Müller \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"next\xc2\x85line\xe2\x80\xa8sep", "next\\u0085line\\u2028sep"},
  };
  for (const Case& c : cases) Warning(c.message);
  settings::Override("log", std::nullopt);
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // A line break let through would give more lines than cases. Stopping here also keeps the loop
  // below from indexing past the end of cases.
  ASSERT_EQ(lines.size(), std::size(cases));
  for (size_t i = 0; i < lines.size(); ++i) {
    // The time stamp before the marker changes from run to run, so only the text after it is
    // compared.
    const std::string marker = " quillon warning: ";
    const size_t at = lines[i].find(marker);
    ASSERT_NE(at, std::string::npos) << lines[i];
    EXPECT_EQ(lines[i].substr(at + marker.size()), cases[i].written) << "case " << i;
  }
  std::error_code ec;
  fs::remove_all(tmpl, ec);
}

// A level setting chooses the level or silence; what it does not name leaves the fallback.
TEST(Log, LevelSettingChoosesTheLevelOrNone) {
  struct Case {
    std::optional<std::string> value;
    std::optional<Level> level;
  };
  // " NONE " covers trimming and case folding together; the absent, empty and unknown values must
  // all give the fallback, Warning.
  const Case cases[] = {
      {std::nullopt, Level::Warning}, {"none", std::nullopt},  {" NONE ", std::nullopt}, {"info", Level::Info},
      {"Warning", Level::Warning},    {"error", Level::Error}, {"", Level::Warning},     {"loud", Level::Warning},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("(absent)"));
    settings::Override("quillon_test_level", c.value);
    EXPECT_EQ(LevelSetting("quillon_test_level", Level::Warning), c.level);
  }
  settings::Override("quillon_test_level", std::nullopt);
}

TEST(Log, KeywordsIgnoreLetterCase) {
  std::string tmpl = (fs::temp_directory_path() / "quillon-log-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  // A keyword mistaken for a path would create a file in the current directory, so the test moves
  // into an empty one where such a file is easy to see.
  const fs::path before = fs::current_path();
  fs::current_path(tmpl);
  for (const char* keyword : {"Stderr", "STDERR", "None", "NONE"}) {
    settings::Override("log", keyword);
    Warning("keyword check");
    EXPECT_FALSE(fs::exists(keyword)) << keyword << " was taken for a file name";
  }
  settings::Override("log", std::nullopt);
  // Leaves the temporary directory before it is deleted, so that later tests do not run in a
  // directory that no longer exists.
  fs::current_path(before);
  std::error_code ec;
  fs::remove_all(tmpl, ec);
}

}  // namespace
}  // namespace quillon::log
