/*
 * Pins the clock to chosen days and compares the codes that quillon.Codes gives on them, then
 * checks the week arithmetic and the character mapping separately. The code tests go through
 * CodeOn, which sets the clock for a single call, so the results do not depend on the real date.
 * modCode is invoked with an argument vector because it answers twice: the returned character and
 * the number written back.
 */
#include "utilities/codes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/regional.hpp"

namespace quillon {
namespace {

Date Day(const char* text) { return Variant(text).ToDate(); }

std::string CodeOn(Date day) {
  regional::ScopedClock clock(day);
  return CreateObject("quillon.Codes")->Invoke("GetCodes").ToString();
}

TEST(Codes, FourPrintableCharactersFixedForAWeek) {
  // 2026-01-04 is a Sunday; the code of every day to the Saturday is the same.
  std::string week = CodeOn(Day("04/01/2026"));
  ASSERT_EQ(week.size(), 4u);
  for (char c : week) EXPECT_TRUE(c >= '!' && c <= '~') << week;
  // Half-day steps run from Sunday midnight to Saturday noon, so the time of day must not change
  // the code.
  for (double d = 0; d < 7; d += 0.5) EXPECT_EQ(CodeOn(Date{Day("04/01/2026").serial + d}), week) << d;
  EXPECT_NE(CodeOn(Day("11/01/2026")), week);
  EXPECT_NE(CodeOn(Day("03/01/2026")), week);
}

TEST(Codes, EveryWeekChangesTheCode) {
  std::string previous = CodeOn(Day("01/01/2024"));
  // Each step lands on a Sunday. Across a new year the seed jumps, from 202453 on 29 December 2024
  // to 202502 on 5 January 2025.
  for (double d = Day("07/01/2024").serial; d < Day("31/12/2028").serial; d += 7) {
    std::string code = CodeOn(Date{d});
    ASSERT_EQ(code.size(), 4u);
    for (char c : code) ASSERT_TRUE(c >= '!' && c <= '~') << code;
    EXPECT_NE(code, previous) << regional::Format(Date{d});
    previous = code;
  }
}

TEST(Codes, WeekOfYearStartsOnSundayWithTheWeekOfFirstJanuary) {
  struct Case {
    const char* day;
    int week;
  };
  const Case cases[] = {
      {"01/01/2026", 1},
      {"03/01/2026", 1},
      {"04/01/2026", 2},
      {"31/12/2026", 53},
      // 2028 is a leap year that starts on a Saturday: its last day opens a 54th week.
      {"01/01/2028", 1},
      {"02/01/2028", 2},
      {"30/12/2028", 53},
      {"31/12/2028", 54},
  };
  // 1 January 2026 is a Thursday, weekday 4, so 4 January gives (3 + 4) / 7 + 1 = 2.
  for (const auto& c : cases) EXPECT_EQ(Codes::WeekOfYear(Day(c.day)), c.week) << c.day;
}

TEST(Codes, ModCodeShiftsWrapsAndWritesBack) {
  auto codes = CreateObject("quillon.Codes");
  struct Case {
    Variant in;
    int32_t shifted;
    const char* character;
  };
  const Case cases[] = {
      {Variant(int16_t(0)), 33, "!"},    {Variant(int16_t(93)), 126, "~"}, {Variant(int16_t(94)), 33, "!"},
      {Variant(int16_t(187)), 126, "~"}, {Variant("07"), 40, "("},         {Variant(int32_t(99)), 38, "&"},
  };
  // 99 becomes 132, which is above 126, so 94 comes off and 38 is left.
  for (const auto& c : cases) {
    std::vector<Variant> args{c.in};
    Variant r = codes->Invoke("modCode", CallKind::Method, args);
    EXPECT_EQ(r.ToString(), c.character) << c.in.ToString();
    EXPECT_EQ(args[0].ToLong(), c.shifted) << c.in.ToString();
  }
  for (auto [in, number] :
       {std::pair{Variant(int16_t(188)), err::kInvalidCall}, std::pair{Variant(int16_t(-1)), err::kInvalidCall},
        std::pair{Variant("x"), err::kTypeMismatch}}) {
    std::vector<Variant> args{in};
    // The conversion and the range check both come before modCode assigns to its argument.
    try {
      codes->Invoke("modCode", CallKind::Method, args);
      ADD_FAILURE() << in.ToString();
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), number) << in.ToString();
      EXPECT_EQ(args[0].ToString(), in.ToString());  // left unchanged
    }
  }
}

}  // namespace
}  // namespace quillon
