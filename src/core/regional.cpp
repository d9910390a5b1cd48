/*
 * Converts between date serials, calendar fields and text laid out by the short_date and long_time
 * settings. A serial counts days from 1899-12-30 and carries the time of day as its fraction;
 * Civil holds the same moment as separate fields. Formatting reads a pattern into parts and fills
 * them from FromSerial, while Parse goes from tokens to fields to ToSerial and takes the order of
 * an all-number date from the same short_date pattern. The patterns are read again on each use.
 * The state kept between calls is a fixed clock per thread, which Now, Today and the year Parse
 * fills in all follow.
 */
#include "core/regional.hpp"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

#include "core/raise.hpp"
#include "core/settings.hpp"
#include "core/text.hpp"

namespace quillon::regional {
namespace {

// Empty means the system clock is used. Being per thread, a clock fixed on one thread leaves the
// others alone.
thread_local std::optional<Date> t_fixedClock;

// Days from 1970-01-01 for a proleptic Gregorian date.
long DaysFromCivil(long y, unsigned m, unsigned d) {
  // Years are counted from March here, so January and February belong to the year before and a
  // leap day falls at the very end of the year.
  y -= m <= 2;
  // An era is 400 years, or 146097 days. Division truncates toward zero, so a negative year is
  // first lowered by 399 to round down instead.
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year counted from 1 March, using the 153 days that each five-month run from March
  // holds: 1 March gives 0 and 1 April (153 + 2) / 5 = 31.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the number of days from 0000-03-01 to 1970-01-01, so the latter comes out as 0.
  return era * 146097 + static_cast<long>(doe) - 719468;
}

// The inverse of DaysFromCivil, with the same March-based years. Day 0 gives era 4, year 369 of
// the era and day 306 of that year, which is 1 January 1970.
void CivilFromDays(long z, int& y, int& m, int& d) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365. For the last day of an era, 146096 - 100 + 4 -
  // 1 = 145999, which gives year 399; a plain division would give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long yy = static_cast<long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

const long kEpochOffset = 25569;  // serial of 1970-01-01

// Kept in lower case because Parse compares them with lower-cased words; output goes through
// Capitalised.
const char* const kMonths[12] = {"january", "february", "march",     "april",   "may",      "june",
                                 "july",    "august",   "september", "october", "november", "december"};

std::string Pad(int v, int width) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", width, v);
  return buf;
}

// A regional pattern read into its parts: a field (its letter and how many times it is
// written) or literal text.
struct Part {
  // Zero marks a literal part, which is what AddLiteral and the formatters test for.
  char field = 0;  // 'd' 'm' 'y' in dates; 'h' 'n' 's' and 'a' (the AM/PM marker) in times
  int width = 0;   // for 'a': 1 for "A/P", 2 for "AM/PM" and "tt"
  bool upper = true;
  std::string literal;
};

// Needs i to be inside lp, since the character there is counted unseen. Callers pass the
// lower-cased pattern, so "Mm" counts as a run of two.
size_t RunLength(std::string_view lp, size_t i) {
  size_t n = 1;
  while (i + n < lp.size() && lp[i + n] == lp[i]) ++n;
  return n;
}

// Covers ASCII only, whatever the locale, so the bytes of an accented letter in a pattern are
// copied as literal text.
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Extends the last part when it is literal, so neighbouring separators end up in one part.
void AddLiteral(std::vector<Part>& parts, std::string_view text) {
  if (parts.empty() || parts.back().field) parts.emplace_back();
  parts.back().literal.append(text);
}

constexpr std::string_view kDateTokens = "d dd m mm mmm mmmm yy yyyy";
constexpr std::string_view kTimeTokens = "h hh n nn m mm s ss AM/PM am/pm A/P a/p tt";

// The short date pattern: day, month and year each once; other letters are refused.
std::vector<Part> DatePattern() {
  const std::string p = settings::Get("short_date", "dd/mm/yyyy");
  // Tokens are recognised in the lower-cased copy, but literals and error texts are cut from the
  // original at the same index, so the two must match byte for byte in position.
  const std::string lp = text::LCase(p);
  std::vector<Part> parts;
  std::string seen;
  for (size_t i = 0; i < lp.size();) {
    const char ch = lp[i];
    if (!IsLetter(ch)) {
      AddLiteral(parts, std::string_view(p).substr(i, 1));
      ++i;
      continue;
    }
    const int n = static_cast<int>(RunLength(lp, i));
    const bool ok = (ch == 'd' && n <= 2) || (ch == 'm' && n <= 4) || (ch == 'y' && (n == 2 || n == 4));
    if (!ok)
      settings::Invalid("short_date",
                        "\"" + p.substr(i, n) + "\" is no date token; the tokens are " + std::string(kDateTokens));
    if (seen.find(ch) != std::string::npos)
      settings::Invalid("short_date", "the pattern holds the " + std::string(1, ch) + " field twice");
    seen.push_back(ch);
    parts.push_back({ch, n, true, {}});
    i += n;
  }
  // Only d, m and y can enter seen, and repeats are refused above, so a size of 3 means each is
  // there once. Parse depends on this when it indexes the three letters of RegionalOrder.
  if (seen.size() != 3) settings::Invalid("short_date", "the pattern must hold a day, a month and a year");
  return parts;
}

// The long time pattern: an hour, and any of minutes, seconds and one AM/PM marker.
std::vector<Part> TimePattern() {
  const std::string p = settings::Get("long_time", "hh:mm:ss");
  const std::string lp = text::LCase(p);
  std::vector<Part> parts;
  bool hour = false, marker = false;
  for (size_t i = 0; i < lp.size();) {
    const char ch = lp[i];
    if (!IsLetter(ch)) {
      AddLiteral(parts, std::string_view(p).substr(i, 1));
      ++i;
      continue;
    }
    // The first letter decides the case of an AM/PM marker; "tt" has no such choice and always
    // gives upper case.
    const bool upper = p[i] >= 'A' && p[i] <= 'Z';
    // Markers are tried before plain runs, because a lone "a" is no time token and would be
    // refused. "tt" must be a run of exactly two, so "ttt" falls through to the error.
    size_t len = 0;
    int width = 0;
    if (lp.compare(i, 5, "am/pm") == 0)
      len = 5, width = 2;
    else if (lp.compare(i, 3, "a/p") == 0)
      len = 3, width = 1;
    else if (lp.compare(i, 2, "tt") == 0 && RunLength(lp, i) == 2)
      len = 2, width = 2;
    if (len) {
      if (marker) settings::Invalid("long_time", "the pattern holds more than one AM/PM marker");
      marker = true;
      parts.push_back({'a', width, ch == 't' || upper, {}});
      i += len;
      continue;
    }
    const size_t n = RunLength(lp, i);
    if (n > 2 || (ch != 'h' && ch != 'n' && ch != 'm' && ch != 's'))
      settings::Invalid("long_time",
                        "\"" + p.substr(i, n) + "\" is no time token; the tokens are " + std::string(kTimeTokens));
    hour = hour || ch == 'h';
    // Both m and n mean minutes in a time, and they are stored as n so that FormatTimePart has one
    // letter to test.
    parts.push_back({ch == 'm' ? 'n' : ch, static_cast<int>(n), true, {}});
    i += n;
  }
  if (!hour) settings::Invalid("long_time", "the pattern must hold an hour (h or hh)");
  return parts;
}

// Order of day, month and year in the short date pattern: "DMY", "MDY" or "YMD".
std::string RegionalOrder() {
  // Widths and literals are dropped: "dd/mm/yyyy" gives "DMY".
  std::string order;
  for (const Part& part : DatePattern())
    if (part.field) order.push_back(static_cast<char>(part.field - 'a' + 'A'));
  return order;
}

// Expects a lower-case ASCII first letter, as the month names have; the shift would spoil anything
// else.
std::string Capitalised(std::string_view word) {
  std::string out(word);
  if (!out.empty()) out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

// For a number, value takes in the first nine digits at most while digits counts them all, so the
// length checks in Parse still see how long the number was.
struct Token {
  enum Kind { Number, Word, Sep } kind;
  std::string text;
  int value = 0;
  int digits = 0;
};

}  // namespace

// Applies the Gregorian leap rule: 1900 has no 29 February, 2000 does. The month is checked first,
// which keeps the index into kDays in range.
bool ValidDate(int y, int m, int d) {
  if (y < 100 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int dim = kDays[m - 1];
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) dim = 29;
  return d <= dim;
}

Date ToSerial(const Civil& c) {
  if (!ValidDate(c.year, c.month, c.day)) Raise(err::kOverflow, kLibrarySource);
  // With the sign rule below, 1899-12-29 06:00 has day -1 and fraction 0.25, and so becomes -1.25.
  double days = static_cast<double>(DaysFromCivil(c.year, c.month, c.day) + kEpochOffset);
  double frac = (c.hour * 3600.0 + c.minute * 60.0 + c.second) / 86400.0;
  // Before the zero date the fraction still counts forward from midnight.
  return Date{days < 0 ? days - frac : days + frac};
}

Civil FromSerial(Date d) {
  // The range runs from 0100-01-01, serial -657434, to the end of 9999-12-31, serial 2958465. NaN
  // and infinities are refused first, as they have no meaningful conversion to long.
  if (!std::isfinite(d.serial) || d.serial < -657434.0 || d.serial >= 2958466.0) Raise(err::kOverflow, kLibrarySource);
  double whole = std::trunc(d.serial);
  double frac = std::fabs(d.serial - whole);
  // Rounds to the nearest second, since most times have no exact binary fraction and truncating
  // could show a second too few.
  long secs = std::lround(frac * 86400.0);
  if (secs >= 86400) {
    secs -= 86400;
    whole += d.serial < 0 ? -1 : 1;
  }
  Civil c;
  CivilFromDays(static_cast<long>(whole) - kEpochOffset, c.year, c.month, c.day);
  c.hour = static_cast<int>(secs / 3600);
  c.minute = static_cast<int>(secs / 60 % 60);
  c.second = static_cast<int>(secs % 60);
  return c;
}

std::string FormatDatePart(Date d) {
  const std::vector<Part> parts = DatePattern();
  const Civil c = FromSerial(d);
  std::string out;
  // For March 1980, "mmm" gives "Mar", "mmmm" gives "March" and "yy" gives "80".
  for (const Part& part : parts) {
    if (part.field == 'd')
      out += part.width == 2 ? Pad(c.day, 2) : std::to_string(c.day);
    else if (part.field == 'm' && part.width >= 3)
      out +=
          Capitalised(std::string_view(kMonths[c.month - 1]).substr(0, part.width == 3 ? 3 : std::string_view::npos));
    else if (part.field == 'm')
      out += part.width == 2 ? Pad(c.month, 2) : std::to_string(c.month);
    else if (part.field == 'y')
      out += part.width == 4 ? Pad(c.year, 4) : Pad(c.year % 100, 2);
    else
      out += part.literal;
  }
  return out;
}

std::string FormatTimePart(Date d) {
  const std::vector<Part> parts = TimePattern();
  const Civil c = FromSerial(d);
  bool twelve = false;
  // The marker usually follows the hour, so the whole pattern is searched before any hour is
  // written.
  for (const Part& part : parts) twelve = twelve || part.field == 'a';
  std::string out;
  for (const Part& part : parts) {
    // On the 12-hour clock, 0 and 12 both show as 12, and 13 shows as 1.
    const int value = part.field == 'h'   ? (twelve ? (c.hour % 12 == 0 ? 12 : c.hour % 12) : c.hour)
                      : part.field == 'n' ? c.minute
                                          : c.second;
    if (part.field == 'a') {
      std::string marker = c.hour < 12 ? "AM" : "PM";
      // A width of 1 cuts "AM" down to "A".
      marker.resize(static_cast<size_t>(part.width));
      out += part.upper ? marker : text::LCase(marker);
    } else if (part.field) {
      out += part.width == 2 ? Pad(value, 2) : std::to_string(value);
    } else {
      out += part.literal;
    }
  }
  return out;
}

std::string Format(Date d) {
  double whole = std::trunc(d.serial);
  // Half a second is the point where FromSerial rounds up to a full one, so a smaller fraction
  // counts as no time rather than showing as midnight.
  bool hasTime = std::fabs(d.serial - whole) * 86400.0 >= 0.5;
  // Day 0 with a time is a time alone: 0.5 prints as noon with no date, while exactly 0 prints as
  // the date 1899-12-30.
  if (whole == 0 && hasTime) return FormatTimePart(d);
  if (!hasTime) return FormatDatePart(d);
  return FormatDatePart(d) + " " + FormatTimePart(d);
}

// Works in three steps: cut the text into tokens, take a time off the end, then read what remains
// as a date. Text that fits no form gives nullopt, but a faulty short_date setting is still
// reported as an error when the order of the numbers is needed.
std::optional<Date> Parse(std::string_view s) {
  std::vector<Token> toks;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (std::isdigit(c)) {
      Token t{Token::Number, {}, 0, 0};
      while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
        // Stopping at nine digits keeps the value within an int.
        if (t.digits < 9) t.value = t.value * 10 + (s[i] - '0');
        ++t.digits;
        t.text.push_back(s[i++]);
      }
      toks.push_back(t);
    } else if (std::isalpha(c)) {
      Token t{Token::Word, {}, 0, 0};
      while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i])))
        t.text.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(s[i++]))));
      toks.push_back(t);
    } else if (c == ' ' || c == '\t') {
      ++i;
      // A run of blanks becomes one separator, and blanks at the start or after another separator
      // vanish. Together with the removal below, "10 : 30" reads the same as "10:30".
      if (!toks.empty() && toks.back().kind != Token::Sep) toks.push_back({Token::Sep, " "});
    } else if (c == '/' || c == '-' || c == '.' || c == ',' || c == ':') {
      if (!toks.empty() && toks.back().kind == Token::Sep && toks.back().text == " ") toks.pop_back();
      toks.push_back({Token::Sep, std::string(1, static_cast<char>(c))});
      ++i;
    } else {
      return std::nullopt;
    }
  }
  while (!toks.empty() && toks.back().kind == Token::Sep && toks.back().text == " ") toks.pop_back();
  if (toks.empty()) return std::nullopt;

  // Split off a time part: the first number followed by ':' (or followed by AM/PM).
  size_t timeAt = toks.size();
  // In "12 Mar 1980 10:30" the first number with a colon behind it is 10, so the time starts
  // there. From that token on everything must belong to the time, which means a date can only come
  // before it.
  for (size_t i = 0; i < toks.size(); ++i) {
    if (toks[i].kind != Token::Number) continue;
    bool colon = i + 1 < toks.size() && toks[i + 1].kind == Token::Sep && toks[i + 1].text == ":";
    bool ampm = false;
    size_t j = i + 1;
    if (j < toks.size() && toks[j].kind == Token::Sep && toks[j].text == " ") ++j;
    if (j < toks.size() && toks[j].kind == Token::Word && (toks[j].text == "am" || toks[j].text == "pm") &&
        j + 1 == toks.size())
      ampm = true;
    if (colon || ampm) {
      timeAt = i;
      break;
    }
  }
  Civil c;
  bool haveDate = false, haveTime = false;
  if (timeAt < toks.size()) {
    // Missing minutes and seconds stay 0, so "5 pm" is 17:00:00.
    int parts[3] = {0, 0, 0};
    int np = 0;
    bool pm = false, am = false;
    for (size_t i = timeAt; i < toks.size(); ++i) {
      const Token& t = toks[i];
      if (t.kind == Token::Number) {
        if (np >= 3 || t.digits > 2) return std::nullopt;
        parts[np++] = t.value;
      } else if (t.kind == Token::Word) {
        if (i + 1 != toks.size()) return std::nullopt;
        if (t.text == "am")
          am = true;
        else if (t.text == "pm")
          pm = true;
        else
          return std::nullopt;
      } else if (t.text != ":" && t.text != " ") {
        return std::nullopt;
      }
    }
    if (am || pm) {
      if (parts[0] < 1 || parts[0] > 12) return std::nullopt;
      // The remainder turns 12 into 0 before the afternoon is added: 12 am gives 0, 12 pm gives 12
      // and 5 pm gives 17.
      parts[0] = parts[0] % 12 + (pm ? 12 : 0);
    }
    if (parts[0] > 23 || parts[1] > 59 || parts[2] > 59) return std::nullopt;
    c.hour = parts[0];
    c.minute = parts[1];
    c.second = parts[2];
    haveTime = true;
    // Leaves just the date tokens; if none remain, the text was a time alone.
    toks.resize(timeAt);
    while (!toks.empty() && toks.back().kind == Token::Sep) toks.pop_back();
  }
  if (!toks.empty()) {
    std::vector<int> nums;
    std::vector<int> numDigits;
    int month = 0;
    // Separators are skipped here, so "12/3/1980" and "12-3-1980" read alike.
    for (const Token& t : toks) {
      if (t.kind == Token::Number) {
        if (t.digits > 4) return std::nullopt;
        nums.push_back(t.value);
        numDigits.push_back(t.digits);
      } else if (t.kind == Token::Word) {
        int found = 0;
        for (int m = 0; m < 12; ++m) {
          std::string_view full = kMonths[m];
          // Any beginning of a month name with at least three letters will do. Three are needed to
          // tell "jun" from "jul".
          if (t.text.size() >= 3 && full.substr(0, t.text.size()) == t.text) {
            found = m + 1;
            break;
          }
          if (m == 8 && t.text == "sept") {
            found = 9;
            break;
          }
        }
        // Refuses an unknown word as well as a second month name.
        if (!found || month) return std::nullopt;
        month = found;
      }
    }
    // Two-digit years pivot at 30: 29 becomes 2029 and 30 becomes 1930. Longer numbers are taken
    // as written.
    auto year = [](int v, int digits) { return digits <= 2 ? (v < 30 ? 2000 + v : 1900 + v) : v; };
    int y = 0, m = 0, d = 0;
    if (month) {
      m = month;
      if (nums.size() == 2) {
        // "12 Mar 1980", "Mar 12 1980", "12-Mar-80"
        if (numDigits[0] >= 3) {
          y = nums[0];
          d = nums[1];
        } else {
          d = nums[0];
          y = year(nums[1], numDigits[1]);
        }
      } else if (nums.size() == 1) {
        d = 1;
        // "Mar 1980" is the first of that month, while "Mar 12" is that day in the current year.
        if (numDigits[0] >= 3)
          y = nums[0];
        else {
          d = nums[0];
          y = FromSerial(Today()).year;
        }
      } else {
        return std::nullopt;
      }
    } else if (nums.size() == 3) {
      // A first number of three or more digits must be the year, so "1980-03-12" reads the same
      // under any regional pattern.
      if (numDigits[0] >= 3) {
        y = nums[0];
        m = nums[1];
        d = nums[2];
      } else {
        std::string order = RegionalOrder();
        int vals[3];
        for (int i = 0; i < 3; ++i) vals[i] = nums[i];
        int dmy[3] = {0, 0, 0};  // D, M, Y
        // Sends each number to its slot by the pattern's letters: under "MDY", 3/12/80 gives month
        // 3, day 12 and year 1980.
        for (int i = 0; i < 3; ++i) {
          int k = order[i] == 'D' ? 0 : order[i] == 'M' ? 1 : 2;
          dmy[k] = k == 2 ? year(vals[i], numDigits[i]) : vals[i];
        }
        d = dmy[0];
        m = dmy[1];
        y = dmy[2];
        // The platform swaps day and month when only the other order gives a date.
        if (!ValidDate(y, m, d) && ValidDate(y, d, m)) std::swap(d, m);
      }
    } else if (nums.size() == 2) {
      std::string order = RegionalOrder();
      // Only the relative order of day and month matters here, so "YMD" puts the month first.
      bool dayFirst = order.find('D') < order.find('M');
      d = dayFirst ? nums[0] : nums[1];
      m = dayFirst ? nums[1] : nums[0];
      y = FromSerial(Today()).year;
    } else {
      return std::nullopt;
    }
    // Catches days such as 30 February here, so that ToSerial does not raise an overflow for them.
    if (!ValidDate(y, m, d)) return std::nullopt;
    c.year = y;
    c.month = m;
    c.day = d;
    haveDate = true;
  }
  if (!haveDate && !haveTime) return std::nullopt;
  // 1899-12-30 is serial 0, so a time alone becomes a bare fraction: "12:00" gives 0.5.
  if (!haveDate) {
    c.year = 1899;
    c.month = 12;
    c.day = 30;
  }
  return ToSerial(c);
}

Date Now() {
  if (t_fixedClock) return *t_fixedClock;
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  // tm counts years from 1900 and months from 0, hence the two additions.
  return ToSerial({tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec});
}

Date Today() { return Date{std::floor(Now().serial)}; }

std::optional<Date> FixedNow() { return t_fixedClock; }

// Remembers the clock it replaces, so nested scopes restore the outer one. It has to be destroyed
// on the thread that made it, in reverse order of creation.
ScopedClock::ScopedClock(Date fixed) : previous_(t_fixedClock) { t_fixedClock = fixed; }
ScopedClock::~ScopedClock() { t_fixedClock = previous_; }

}  // namespace quillon::regional
