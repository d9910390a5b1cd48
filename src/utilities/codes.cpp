#include "utilities/codes.hpp"

#include <cmath>
#include <cstdint>
#include <string>

#include "core/regional.hpp"
#include "core/text.hpp"

namespace quillon {

namespace {

// The recipe of the weekly code. (year * 100 + week) lies between 10001 and 999954, so the
// number has 11 to 13 decimal digits and the groups below always exist. The numbers of
// consecutive weeks differ by the multiplier, which always changes a digit of the last group.
constexpr uint64_t kMultiplier = 7'368'787;
constexpr uint64_t kAddend = 4'294'967;
constexpr size_t kGroupPlaces[] = {0, 3, 6, 9};

// modCode's shift and wrap: 0..93 map to 33..126 ("!" to "~"), 94..187 wrap to 33..126.
constexpr int32_t kOffset = 33;
constexpr int32_t kHighestPrintable = 126;
constexpr int32_t kWrap = 94;

int64_t DayNumber(Date d) { return static_cast<int64_t>(std::floor(d.serial)); }

}  // namespace

int Codes::WeekOfYear(Date day) {
  regional::Civil c = regional::FromSerial(day);
  int64_t jan1 = DayNumber(regional::ToSerial({c.year, 1, 1}));
  int64_t dayOfYear = DayNumber(day) - jan1;  // 0 on 1 January
  // Serial day 1 (31 December 1899) was a Sunday.
  int64_t jan1Weekday = ((jan1 - 1) % 7 + 7) % 7;  // 0 = Sunday
  return static_cast<int>((dayOfYear + jan1Weekday) / 7 + 1);
}

Variant Codes::GetCodes() {
  Date today = regional::Today();
  int year = regional::FromSerial(today).year;
  uint64_t seed = static_cast<uint64_t>(year) * 100 + static_cast<uint64_t>(WeekOfYear(today));
  std::string digits = std::to_string(seed * kMultiplier + kAddend);
  std::string code;
  for (size_t place : kGroupPlaces) {
    Variant group(digits.substr(place, 2));
    code += modCode(group).ToString();
  }
  return Variant(code);
}

Variant Codes::modCode(Variant& code) {
  int32_t n = code.ToLong();
  if (n < 0 || n > kHighestPrintable - kOffset + kWrap)
    throw Error(err::kInvalidCall,
                "Invalid procedure call or argument: modCode takes a number from 0 to " +
                    std::to_string(kHighestPrintable - kOffset + kWrap) + ", not " + std::to_string(n),
                "quillon.Codes");
  n += kOffset;
  if (n > kHighestPrintable) n -= kWrap;
  code = Variant(n);
  return Variant(text::Chr(n));
}

const ClassInfo& Codes::Class() const {
  static const ClassInfo info =
      ClassBuilder<Codes>("Codes")
          .Method("GetCodes", &Codes::GetCodes)
          .Doc("This week's four-character code.")
          .Method("modCode", &Codes::modCode, "code")
          .Doc("Turns a number from 0 to 187 into a printable character (33 to 126, wrapping).")
          .Build();
  return info;
}

QUILLON_REGISTER_CLASS("quillon.Codes", Codes);

}  // namespace quillon
