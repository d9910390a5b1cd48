// Application-defined SQL functions of the embedded backend: the SQL Server functions SQLite
// lacks or runs differently, the run-time '+' operator, datetime conversion, SQL Server LIKE
// and the case-insensitive collation.
#include "db/sqlite/sqlite_functions.hpp"

#include <sqlite3.h>

#include <cctype>
#include <cerrno>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "db/sqlite/sqlite_error.hpp"
#include "db/sqlite/sqlite_values.hpp"
#include "core/regional.hpp"
#include "core/text.hpp"

namespace quillon::db::sqlite {
namespace {

// Gives SQLite the behaviour of SQL Server through callbacks that the Register functions at the
// end attach to a connection. When a statement runs, SQLite calls them with its values; a callback
// reads each value by its run-time type and sets a result, null or an error message on the
// context. Datetimes are stored as fixed-width text: they are parsed into a DateTime, worked on as
// days or milliseconds since 1970, checked and written back as text. The clock keeps its caches
// per thread, while the identity functions read an IdentityScope that the caller owns and must
// keep alive as long as the registration.
constexpr const char* kMonthAbbrev[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days from 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // The year is taken to begin on 1 March, so January and February count to the year before and a
  // leap day falls at the very end. That keeps the month arithmetic below free of leap-year cases.
  y -= m <= 2;
  // An era is 400 years, after which the calendar repeats. Subtracting 399 from a negative year
  // makes the division round down instead of toward zero, so yoe stays within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Months count from March as 0, and (153 * month + 2) / 5 gives the days before that month. For
  // 1970-01-01 the year becomes 1969 and the month 10, so doy is 306, doe is 135080 and 4 * 146097
  // + 135080 - 719468 is 0.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The inverse of DaysFromCivil, using the same eras of 146097 days and years that begin in March.
// Both must keep the same offset, 719468, or dates would shift on their way through milliseconds
// and back.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes out the leap days passed so far before dividing by 365, so that the last day of a leap
  // year is not counted to the next year. Day 0 has doe 135080, which gives (135080 - 92 + 3 - 0)
  // / 365 = 369.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February belong to the following calendar year, which undoes the shift made at the
  // start of DaysFromCivil.
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// The range check that parsing and date arithmetic share: years 1753 to 9999, the range of SQL
// Server's datetime, and a day that exists in its month. 2024-02-29 passes, 2023-02-29 and
// 1900-02-29 do not.
bool ValidCivil(int y, int m, int d) {
  if (y < 1753 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

// Days and Millis count from 1970-01-01 and are negative before it. They do not check the date, so
// callers test it with ValidCivil where it may be out of range.
int64_t Days(const DateTime& d) { return DaysFromCivil(d.year, d.month, d.day); }
int64_t Millis(const DateTime& d) {
  return Days(d) * 86400000LL + ((d.hour * 60LL + d.minute) * 60 + d.second) * 1000 + d.millisecond;
}
DateTime FromMillis(int64_t ms) {
  DateTime r;
  // Rounds down for times before 1970 so that the rest is a positive time of day. For ms = -1 the
  // day is -1 and the rest 86399999, which reads as 1969-12-31 23:59:59.999.
  int64_t days = ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000);
  int64_t rest = ms - days * 86400000;
  CivilFromDays(days, r.year, r.month, r.day);
  r.millisecond = static_cast<int>(rest % 1000);
  rest /= 1000;
  r.second = static_cast<int>(rest % 60);
  rest /= 60;
  r.minute = static_cast<int>(rest % 60);
  r.hour = static_cast<int>(rest / 60);
  return r;
}

// --- Strict reading of numeric date texts ----------------------------------------------

struct Scanner {
  // A view of the caller's text, which must outlive the scanner. The position i moves forward over
  // what has been read.
  std::string_view s;
  size_t i = 0;
  bool Done() const { return i >= s.size(); }
  // The end of the text reads as a NUL, so Eat and the separator tests need no length check of
  // their own.
  char Peek() const { return Done() ? '\0' : s[i]; }
  void Blanks() {
    while (!Done() && (s[i] == ' ' || s[i] == '\t')) ++i;
  }
  // Reads digits; returns their count (0 when none).
  int Digits(int& value, int maxDigits = 9) {
    // Stops at maxDigits and leaves further digits unread, so the caller sees them as an
    // unexpected character. The default of 9 digits keeps the value within an int.
    int n = 0;
    value = 0;
    while (!Done() && std::isdigit(static_cast<unsigned char>(s[i])) && n < maxDigits) {
      value = value * 10 + (s[i] - '0');
      ++i;
      ++n;
    }
    return n;
  }
  bool Eat(char c) {
    if (Peek() != c) return false;
    ++i;
    return true;
  }
};

// "hh:mm[:ss[.fff]]" with optional AM/PM; consumes the rest of the text.
bool ReadTime(Scanner& sc, DateTime& out) {
  sc.Blanks();
  // A date without a time is accepted, and `out` keeps the time it came with.
  if (sc.Done()) return true;
  int h = 0, mi = 0, se = 0, ms = 0;
  if (!sc.Digits(h, 2)) return false;
  if (!sc.Eat(':')) return false;
  // Minutes and seconds need exactly two digits while the hour may have one: "9:05" is read, "9:5"
  // is refused.
  if (sc.Digits(mi, 2) != 2) return false;
  if (sc.Eat(':')) {
    if (sc.Digits(se, 2) != 2) return false;
    // The milliseconds may follow a point or a colon; the colon form is what FormatStyle writes
    // for styles such as 113 and 114.
    if (sc.Eat('.') || sc.Eat(':')) {
      int digits = 0, v = 0;
      while (!sc.Done() && std::isdigit(static_cast<unsigned char>(sc.Peek()))) {
        // Keeps three digits and skips over the others, so a longer fraction is cut and not
        // rounded: ".1239" gives 123.
        if (digits < 3) v = v * 10 + (sc.Peek() - '0');
        ++digits;
        ++sc.i;
      }
      if (!digits) return false;
      // Fills a short fraction up to milliseconds: ".5" is 500, ".25" is 250.
      for (int k = digits; k < 3; ++k) v *= 10;
      ms = v;
    }
  }
  sc.Blanks();
  if (!sc.Done()) {
    // Whatever follows the time must be exactly "am" or "pm"; any other rest makes the whole text
    // fail.
    std::string tail = text::LCase(sc.s.substr(sc.i));
    if (tail != "am" && tail != "pm") return false;
    if (h < 1 || h > 12) return false;
    // Twelve counts as zero before the half day is added: 12 am is hour 0, 12 pm is hour 12 and 3
    // pm is hour 15.
    h = h % 12 + (tail == "pm" ? 12 : 0);
    sc.i = sc.s.size();
  }
  if (h > 23 || mi > 59 || se > 59) return false;
  // The fields are written only after all checks, so a failed read leaves `out` untouched.
  out.hour = h;
  out.minute = mi;
  out.second = se;
  out.millisecond = ms;
  return true;
}

// Day/month/year order of the regional short date ("DMY", "MDY" or "YMD").
std::string DateOrder() {
  // The regional formatter writes a known date; the positions of its parts give the order.
  const std::string f = regional::FormatDatePart(regional::ToSerial({2033, 11, 22}));
  // Year 33, month 11 and day 22 differ from each other, and "33" is found in a two-digit and a
  // four-digit year alike. A format that writes the month as a name has no "11" and falls back to
  // day first.
  const size_t y = f.find("33"), m = f.find("11"), d = f.find("22");
  if (y == std::string::npos || m == std::string::npos || d == std::string::npos) return "DMY";
  if (y < m && m < d) return "YMD";
  if (m < d) return "MDY";
  return "DMY";
}

// Reads yyyymmdd, a date that starts with a four-digit year, or a date that ends with the year,
// each with an optional time. Only the last form is ambiguous: it follows forcedOrder, or the
// regional order when that is empty. "04/05/2024" is 4 May under "DMY" and 5 April under "MDY".
std::optional<DateTime> ParseNumeric(std::string_view s, std::string_view forcedOrder) {
  Scanner sc{s};
  sc.Blanks();
  DateTime r;
  int a = 0, b = 0, c = 0;
  const int na = sc.Digits(a, 8);
  if (!na) return std::nullopt;
  // Eight digits are a date only when the text ends there or a blank or 'T' follows. 20240115
  // splits into 20240115 / 10000 = 2024, 20240115 / 100 % 100 = 1 and 20240115 % 100 = 15.
  if (na == 8 && (sc.Done() || sc.Peek() == ' ' || sc.Peek() == 'T')) {
    // yyyymmdd
    r.year = a / 10000;
    r.month = a / 100 % 100;
    r.day = a % 100;
    if (sc.Peek() == 'T') ++sc.i;
  } else {
    const char sep = sc.Peek();
    if (sep != '-' && sep != '/' && sep != '.') return std::nullopt;
    ++sc.i;
    const int nb = sc.Digits(b, 2);
    // The second separator must equal the first, so "15/01-2024" is refused.
    if (!nb || !sc.Eat(sep)) return std::nullopt;
    const int nc = sc.Digits(c, 4);
    if (!nc) return std::nullopt;
    // A leading four-digit year fixes the order as year, month, day, whatever order was asked for.
    if (na == 4) {
      r.year = a;
      r.month = b;
      r.day = c;
      if (nc > 2) return std::nullopt;
    } else {
      if (na > 2) return std::nullopt;
      std::string order = forcedOrder.empty() ? DateOrder() : std::string(forcedOrder);
      // Years of one or two digits take the century from a split at 50: 49 is 2049 and 50 is 1950.
      // A longer year is used as written, and ValidCivil rejects the result if it is too small.
      int year = nc <= 2 ? (c < 50 ? 2000 + c : 1900 + c) : c;
      // An order other than "MDY", the regional "YMD" included, reads the day first here, since a
      // text that begins with the year was handled above.
      if (order == "MDY") {
        r.month = a;
        r.day = b;
      } else {
        r.day = a;
        r.month = b;
      }
      r.year = year;
    }
    if (sc.Peek() == 'T') ++sc.i;
  }
  if (!ReadTime(sc, r)) return std::nullopt;
  // Digits are taken apart without a range check, so this is where month 13 or 30 February is
  // rejected.
  if (!ValidCivil(r.year, r.month, r.day)) return std::nullopt;
  return r;
}

// --- Value helpers (TextOf, ResultText: sqlite_values.hpp) ------------------------------

void ResultError(sqlite3_context* ctx, const std::string& message) {
#ifdef SQLITE_EXTENSION_INIT1
  // In the loadable extension (sqlite3ext.h): the host shows the message as it stands.
  sqlite3_result_error(ctx, message.data(), static_cast<int>(message.size()));
#else
  // Marked as the dialect's own message, which SqliteError passes on as it stands.
  const std::string marked = kDialectMessageMark + message;
  sqlite3_result_error(ctx, marked.data(), static_cast<int>(marked.size()));
#endif
}

// Sends the text of the backend's "not supported" error through ResultError, so a statement that
// uses an unknown style, type or unit fails with an ordinary message.
void ResultNotSupported(sqlite3_context* ctx, std::string_view construct) {
  ResultError(ctx, NotSupported(construct).description());
}

std::string Lower(std::string_view s) { return text::LCase(s); }

// A value as a datetime: canonical or other text, or a number of days since 1900-01-01.
std::optional<DateTime> ValueToDateTime(sqlite3_value* v, bool& failed) {
  // An empty result has two meanings that callers must tell apart: with `failed` false the value
  // was null, with `failed` true it could not be read as a datetime.
  failed = false;
  switch (sqlite3_value_type(v)) {
    case SQLITE_NULL:
      return std::nullopt;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: {
      const double days = sqlite3_value_double(v);
      const int64_t base = DaysFromCivil(1900, 1, 1) * 86400000LL;
      // Goes through whole milliseconds, rounded to the nearest, because a fraction of a day is
      // seldom exact in a double. The number 1.5 gives 1900-01-02 12:00.
      DateTime d = FromMillis(base + static_cast<int64_t>(std::llround(days * 86400000.0)));
      if (!ValidCivil(d.year, d.month, d.day)) {
        failed = true;
        return std::nullopt;
      }
      return d;
    }
    default: {
      auto d = ParseDateTime(TextOf(v));
      if (!d) failed = true;
      return d;
    }
  }
}

// --- Functions ------------------------------------------------------------------------

void FnGetDate(sqlite3_context* ctx, int, sqlite3_value**) {
  // The text of the last time asked on this thread is kept: rows stored together share it.
  thread_local DateTime last{0, 0, 0};
  // The year 0 in `last` cannot equal a time from the clock, so the first call on a thread fills
  // this text. Times are compared after rounding, so calls that round to the same value share one
  // text.
  thread_local std::string text;
  const DateTime now = RoundToDatetime(NowLocal());
  if (now != last) {
    text = FormatCanonical(now);
    last = now;
  }
  ResultText(ctx, text);
}

void FnGetUtcDate(sqlite3_context* ctx, int, sqlite3_value**) {
  // Works from the clock's whole seconds, so the milliseconds of the result are 000.
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  DateTime d{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0};
  ResultText(ctx, FormatCanonical(d));
}

void FnScopeIdentity(sqlite3_context* ctx, int, sqlite3_value**) {
  // The same callback serves the session-wide and the scope-level identity; they differ only in
  // the IdentityScope registered as user data. Null is returned until an insert has set a value
  // there.
  auto* scope = static_cast<IdentityScope*>(sqlite3_user_data(ctx));
  if (scope && scope->has)
    sqlite3_result_int64(ctx, scope->value);
  else
    sqlite3_result_null(ctx);
}

void FnToDateTime(sqlite3_context* ctx, int, sqlite3_value** argv) {
  bool failed = false;
  auto d = ValueToDateTime(argv[0], failed);
  if (failed) return ResultError(ctx, kDateConversionFailed);
  if (!d) return sqlite3_result_null(ctx);
  // Rounding before writing gives equal datetimes equal text, so that they compare equal as
  // stored.
  ResultText(ctx, FormatCanonical(RoundToDatetime(*d)));
}

// Reads a text as a number the way SQL Server converts varchar to a number: blanks around,
// an optional sign, digits, and a fraction only when `allowFraction`.
bool TextToNumber(std::string_view s, bool allowFraction, bool& isInteger, int64_t& i, double& d) {
  // Blanks are removed first because the strtoll and strtod checks below require the number to
  // reach the end of the text.
  s = text::Trim(s);
  if (s.empty()) {
    isInteger = true;
    i = 0;
    return true;
  }  // '' converts to 0
  std::string buf(s);
  char* end = nullptr;
  // strtoll reports an overflow only through errno, so it must be cleared before the call. An
  // integer too large for 64 bits is then not taken as an integer, and is read as a double when
  // fractions are allowed.
  errno = 0;
  long long v = std::strtoll(buf.c_str(), &end, 10);
  if (end && *end == '\0' && errno == 0) {
    isInteger = true;
    i = v;
    return true;
  }
  if (!allowFraction) return false;
  // strtod also reads "inf", "nan" and hexadecimal numbers. This filter keeps them out by letting
  // through only the characters of a plain decimal number.
  for (char c : buf)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
      return false;
  end = nullptr;
  d = std::strtod(buf.c_str(), &end);
  if (!end || *end != '\0') return false;
  // Only one of `i` and `d` is set by a successful call, and isInteger says which, so a caller
  // must look at it before using either.
  isInteger = false;
  return true;
}

std::string ConversionFailed(std::string_view value, std::string_view type) {
  return "Conversion failed when converting the varchar value '" + std::string(value) + "' to data type " +
         std::string(type) + ".";
}

// An operand of sqlserver_add, and the sums so far: its SQLite type and its value.
struct Operand {
  int type = SQLITE_NULL;
  std::string text;
  int64_t i = 0;
  double d = 0;
};

Operand Load(sqlite3_value* v) {
  Operand o;
  o.type = sqlite3_value_type(v);
  if (o.type == SQLITE_INTEGER) o.i = sqlite3_value_int64(v);
  if (o.type == SQLITE_FLOAT) o.d = sqlite3_value_double(v);
  if (o.type == SQLITE_TEXT || o.type == SQLITE_BLOB) {
    // A blob is treated as text from here on, so that AddOperand has only null, text, integer and
    // float to handle.
    o.type = SQLITE_TEXT;
    o.text = std::string(TextOf(v));
  }
  return o;
}

// a + b with SQL Server's rules, decided by the run-time types: null wins, two texts join,
// two numbers add, a text with a number is read as a number (or the conversion fails). The
// sum is left in `a`; false with `error` set when it fails.
bool AddOperand(Operand& a, const Operand& b, std::string& error) {
  const int ta = a.type, tb = b.type;
  if (ta == SQLITE_NULL || tb == SQLITE_NULL) {
    // Once the sum is null it stays null, and later operands are no longer converted: null + 'x' +
    // 1 is null, while 'x' + 1 fails.
    a = Operand{};
    return true;
  }
  if (ta == SQLITE_TEXT && tb == SQLITE_TEXT) {
    a.text.append(b.text);
    return true;
  }
  bool intA = ta == SQLITE_INTEGER, intB = tb == SQLITE_INTEGER;
  int64_t ia = a.i, ib = b.i;
  double da = a.d, db = b.d;
  // The other operand decides how a text is read: next to an integer it must be a whole number,
  // next to a float it may have a fraction. '5' + 1 gives 6, '2.5' + 1.0 gives 3.5 and '2.5' + 1
  // fails.
  if (ta == SQLITE_TEXT && !TextToNumber(a.text, tb == SQLITE_FLOAT, intA, ia, da)) {
    error = ConversionFailed(a.text, tb == SQLITE_FLOAT ? "float" : "int");
    return false;
  }
  if (tb == SQLITE_TEXT && !TextToNumber(b.text, ta == SQLITE_FLOAT, intB, ib, db)) {
    error = ConversionFailed(b.text, ta == SQLITE_FLOAT ? "float" : "int");
    return false;
  }
  // The operand is cleared only now, after its numbers were copied and any error message has used
  // its text. The result then carries no leftover text.
  a = Operand{};
  if (intA && intB) {
    a.type = SQLITE_INTEGER;
    // Detects an overflow of 64 bits, where a plain addition would be undefined behaviour.
    if (!__builtin_add_overflow(ia, ib, &a.i)) return true;
    error = "Arithmetic overflow error converting expression to data type bigint.";
    return false;
  }
  a.type = SQLITE_FLOAT;
  a.d = (intA ? static_cast<double>(ia) : da) + (intB ? static_cast<double>(ib) : db);
  return true;
}

// sqlserver_add(a, b, ...): ((a + b) + ...), left to right.
void FnAdd(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  Operand sum = Load(argv[0]);
  std::string error;
  // Each step uses the type of the sum so far, so the order matters: 1 + 2 + '3' adds up to 6,
  // while '1' + '2' + 3 first joins to '12' and then gives 15.
  for (int k = 1; k < argc; ++k)
    if (!AddOperand(sum, Load(argv[k]), error)) return ResultError(ctx, error);
  switch (sum.type) {
    case SQLITE_NULL:
      return sqlite3_result_null(ctx);
    case SQLITE_TEXT:
      return ResultText(ctx, sum.text);
    case SQLITE_INTEGER:
      return sqlite3_result_int64(ctx, sum.i);
    default:
      return sqlite3_result_double(ctx, sum.d);
  }
}

// A datetime written in a CONVERT style.
std::optional<std::string> FormatStyle(const DateTime& d, int style) {
  char b[64];
  // The month is used as an index, so it must be 1 to 12.
  const char* mon = kMonthAbbrev[d.month - 1];
  const int yy = d.year % 100;
  // On the 12-hour clock, hours 0 and 12 are both written as 12, and 13 becomes 1.
  const int h12 = d.hour % 12 == 0 ? 12 : d.hour % 12;
  const char* ampm = d.hour < 12 ? "AM" : "PM";
  // Where a style exists both below and above 100, the lower number of a pure date writes a
  // two-digit year and the higher a four-digit one: 3 gives 15/01/24 and 103 gives 15/01/2024.
  // Styles 0, 8, 9, 13, 14, 20 and 21 write the same as their partners.
  switch (style) {
    case 0:
    case 100:
      // The day and hour are padded with a blank, not a zero: "Jan  5 2024  9:07AM".
      std::snprintf(b, sizeof b, "%s %2d %04d %2d:%02d%s", mon, d.day, d.year, h12, d.minute, ampm);
      break;
    case 1:
      std::snprintf(b, sizeof b, "%02d/%02d/%02d", d.month, d.day, yy);
      break;
    case 101:
      std::snprintf(b, sizeof b, "%02d/%02d/%04d", d.month, d.day, d.year);
      break;
    case 2:
      std::snprintf(b, sizeof b, "%02d.%02d.%02d", yy, d.month, d.day);
      break;
    case 102:
      std::snprintf(b, sizeof b, "%04d.%02d.%02d", d.year, d.month, d.day);
      break;
    case 3:
      std::snprintf(b, sizeof b, "%02d/%02d/%02d", d.day, d.month, yy);
      break;
    case 103:
      std::snprintf(b, sizeof b, "%02d/%02d/%04d", d.day, d.month, d.year);
      break;
    case 4:
      std::snprintf(b, sizeof b, "%02d.%02d.%02d", d.day, d.month, yy);
      break;
    case 104:
      std::snprintf(b, sizeof b, "%02d.%02d.%04d", d.day, d.month, d.year);
      break;
    case 5:
      std::snprintf(b, sizeof b, "%02d-%02d-%02d", d.day, d.month, yy);
      break;
    case 105:
      std::snprintf(b, sizeof b, "%02d-%02d-%04d", d.day, d.month, d.year);
      break;
    case 6:
      std::snprintf(b, sizeof b, "%02d %s %02d", d.day, mon, yy);
      break;
    case 106:
      std::snprintf(b, sizeof b, "%02d %s %04d", d.day, mon, d.year);
      break;
    case 7:
      std::snprintf(b, sizeof b, "%s %02d, %02d", mon, d.day, yy);
      break;
    case 107:
      std::snprintf(b, sizeof b, "%s %02d, %04d", mon, d.day, d.year);
      break;
    case 8:
    case 108:
      std::snprintf(b, sizeof b, "%02d:%02d:%02d", d.hour, d.minute, d.second);
      break;
    case 10:
      std::snprintf(b, sizeof b, "%02d-%02d-%02d", d.month, d.day, yy);
      break;
    case 110:
      std::snprintf(b, sizeof b, "%02d-%02d-%04d", d.month, d.day, d.year);
      break;
    case 11:
      std::snprintf(b, sizeof b, "%02d/%02d/%02d", yy, d.month, d.day);
      break;
    case 111:
      std::snprintf(b, sizeof b, "%04d/%02d/%02d", d.year, d.month, d.day);
      break;
    case 12:
      std::snprintf(b, sizeof b, "%02d%02d%02d", yy, d.month, d.day);
      break;
    case 112:
      std::snprintf(b, sizeof b, "%04d%02d%02d", d.year, d.month, d.day);
      break;
    case 13:
    case 113:
      std::snprintf(b, sizeof b, "%02d %s %04d %02d:%02d:%02d:%03d", d.day, mon, d.year, d.hour, d.minute, d.second,
                    d.millisecond);
      break;
    case 14:
    case 114:
      std::snprintf(b, sizeof b, "%02d:%02d:%02d:%03d", d.hour, d.minute, d.second, d.millisecond);
      break;
    case 20:
    case 120:
      std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, d.hour, d.minute, d.second);
      break;
    case 21:
    case 121:
      std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d.%03d", d.year, d.month, d.day, d.hour, d.minute,
                    d.second, d.millisecond);
      break;
    case 126:  // the milliseconds only when there are any
      std::snprintf(b, sizeof b, "%04d-%02d-%02dT%02d:%02d:%02d", d.year, d.month, d.day, d.hour, d.minute, d.second);
      // The date, the 'T' and the time take exactly 19 characters, so the fraction is written over
      // the closing NUL.
      if (d.millisecond) std::snprintf(b + 19, sizeof b - 19, ".%03d", d.millisecond);
      break;
    case 9:
    case 109:
      std::snprintf(b, sizeof b, "%s %2d %04d %2d:%02d:%02d:%03d%s", mon, d.day, d.year, h12, d.minute, d.second,
                    d.millisecond, ampm);
      break;
    case 23:
      std::snprintf(b, sizeof b, "%04d-%02d-%02d", d.year, d.month, d.day);
      break;
    default:
      // No value tells the caller that the style is unknown, which FnConvert reports as not
      // supported.
      return std::nullopt;
  }
  return std::string(b);
}

// "varchar(30)" -> base "varchar", length 30 (-1 when none given).
void SplitType(std::string_view type, std::string& base, int& length) {
  std::string t = Lower(text::Trim(type));
  length = -1;
  const size_t p = t.find('(');
  if (p != std::string::npos) {
    std::string inner = t.substr(p + 1);
    if (!inner.empty() && inner.back() == ')') inner.pop_back();
    // Length -2 stands for "max", kept apart from -1, no length given, because the latter gets a
    // default length in FnConvert. For "decimal(10,2)" atoi stops at the comma, so the length is
    // the precision, 10.
    if (inner == "max")
      length = -2;
    else
      length = std::atoi(inner.c_str());
    // The name is cut before the bracket, and the blanks left at its end are then removed, so
    // "varchar (30)" also gives "varchar".
    t.resize(p);
  }
  while (!t.empty() && t.back() == ' ') t.pop_back();
  base = t;
}

std::string NumberText(sqlite3_value* v) {
  if (sqlite3_value_type(v) == SQLITE_INTEGER) return std::to_string(sqlite3_value_int64(v));
  char b[40];
  // Fifteen significant digits hide the noise of binary fractions: 0.1 + 0.2 is written as 0.3.
  std::snprintf(b, sizeof b, "%.15g", sqlite3_value_double(v));
  return b;
}

// The scale of "decimal(p,s)" (0 when none given); money keeps 4 places.
int ScaleOf(std::string_view type) {
  const size_t comma = type.find(',');
  return comma == std::string_view::npos ? 0 : std::atoi(std::string(type.substr(comma + 1)).c_str());
}

// Used on the declared type of a value being converted to text, to choose between '*' and an
// overflow error when it does not fit.
bool IsIntegerType(std::string_view base) {
  return base == "int" || base == "integer" || base == "smallint" || base == "tinyint" || base == "bigint" ||
         base == "bit";
}

// A number as CONVERT writes it in text: decimals with their scale, money with two places
// (four in style 2, thousands separated in style 1).
std::string NumberAsText(sqlite3_value* v, std::string_view source, int style) {
  std::string base;
  int precision = -1;
  SplitType(source, base, precision);
  int places = -1;
  if (base == "decimal" || base == "numeric") places = ScaleOf(source);
  if (base == "money" || base == "smallmoney") places = style == 2 ? 4 : 2;
  // Without a declared type that fixes the decimal places, the number is written in its shortest
  // plain form.
  if (places < 0) return NumberText(v);
  char b[80];
  // Rounds before printing because printf works on the exact binary value: 1.005 with two places
  // becomes 1.01, where printf alone would write 1.00.
  std::snprintf(b, sizeof b, "%.*f", places, RoundHalfAway(sqlite3_value_double(v), places));
  std::string out = b;
  // A small negative number may round to zero; its sign is dropped so that "-0.00" becomes "0.00".
  if (out.rfind("-0", 0) == 0 && out.find_first_not_of("-0.") == std::string::npos) out.erase(0, 1);
  if (style == 1 && (base == "money" || base == "smallmoney")) {
    const size_t start = out[0] == '-' ? 1 : 0;
    // Works from the point to the left and stops before the first digit or the sign: 1234567.89
    // becomes 1234,567.89 and then 1,234,567.89, while -123.00 gets no comma.
    for (size_t at = out.find('.'); at > start + 3; at -= 3) out.insert(at - 3, ",");
  }
  return out;
}

// The message depends on the target type, and only the last one quotes the text that failed.
std::string NumberConversionFailed(std::string_view value, std::string_view base) {
  if (base == "decimal" || base == "numeric") return "Error converting data type varchar to numeric.";
  if (base == "float" || base == "real") return "Error converting data type varchar to float.";
  if (base == "money" || base == "smallmoney")
    return "Cannot convert a char value to money. The char value has incorrect syntax.";
  return ConversionFailed(value, base);
}

// CONVERT(type, value [, style [, type of value]]) and CAST(value AS type).
void FnConvert(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  std::string base;
  int length = -1;
  SplitType(TextOf(argv[0]), base, length);
  std::string sourceBase;
  int sourceLength = -1;
  // The stored value does not show whether it was money, a decimal or a float, so the fourth
  // argument passes its declared type. Without it the conversion goes by SQLite's own type.
  const std::string_view source = argc > 3 ? TextOf(argv[3]) : std::string_view();
  SplitType(source, sourceBase, sourceLength);
  sqlite3_value* v = argv[1];
  const int vt = sqlite3_value_type(v);
  const bool hasStyle = argc > 2 && sqlite3_value_type(argv[2]) != SQLITE_NULL;
  const int style = hasStyle ? sqlite3_value_int(argv[2]) : 0;
  // Null converts to null whatever the target, so this comes before any look at the type, even one
  // that is not supported.
  if (vt == SQLITE_NULL) return sqlite3_result_null(ctx);

  if (base == "varchar" || base == "nvarchar" || base == "char" || base == "nchar" || base == "text" ||
      base == "ntext") {
    std::string out;
    bool number = false;
    if (vt == SQLITE_TEXT && IsCanonical(TextOf(v))) {
      // A datetime value (stored in canonical form) is written in the style asked for.
      auto d = ParseDateTime(TextOf(v));
      // Without a style argument the style is 0, so a stored datetime converts to a text like "Jan
      // 15 2024 10:30AM".
      auto s = FormatStyle(*d, style);
      if (!s) return ResultNotSupported(ctx, "CONVERT style " + std::to_string(style));
      out = *s;
    } else if (vt == SQLITE_INTEGER || vt == SQLITE_FLOAT) {
      out = NumberAsText(v, source, style);
      number = true;
    } else {
      out = std::string(TextOf(v));
    }
    // The length is filled in before the checks below, so a plain char is cut at and padded to 30
    // characters. "max" stays at -2, which skips both steps.
    if (length == -1) length = 30;  // CAST and CONVERT without a length
    if (length >= 0 && text::Length(out) > static_cast<size_t>(length)) {
      // A number too long for its text: '*' for an integer into char or varchar, else an error.
      const bool integer = sourceBase.empty() ? vt == SQLITE_INTEGER : IsIntegerType(sourceBase);
      // 12345 gives '*' in varchar(3) and an overflow error in nvarchar(3), while the text
      // 'abcdef' is simply cut to 'abc'.
      if (number && integer && (base == "char" || base == "varchar"))
        out = "*";
      else if (number)
        return ResultError(
            ctx, "Arithmetic overflow error converting " +
                     std::string(sourceBase == "decimal" || sourceBase == "numeric" ? "numeric" : "expression") +
                     " to data type " + base + ".");
      else
        out = text::Left(out, static_cast<size_t>(length));
    }
    // Fixed-length types are filled with blanks, counted in characters and not bytes: 'ab' as
    // char(5) gets three blanks.
    if ((base == "char" || base == "nchar") && length > 0) {
      const size_t n = text::Length(out);
      if (n < static_cast<size_t>(length)) out.append(static_cast<size_t>(length) - n, ' ');
    }
    return ResultText(ctx, out);
  }
  if (base == "int" || base == "integer" || base == "smallint" || base == "tinyint" || base == "bigint") {
    int64_t r = 0;
    if (vt == SQLITE_INTEGER) {
      r = sqlite3_value_int64(v);
    } else if (vt == SQLITE_FLOAT) {
      // money rounds to a whole number, the other types truncate.
      const double x = sqlite3_value_double(v);
      r = static_cast<int64_t>(sourceBase == "money" || sourceBase == "smallmoney" ? RoundHalfAway(x, 0)
                                                                                   : std::trunc(x));
    } else {
      bool isInt = false;
      double d = 0;
      // Fractions are not allowed in a text here, so '12.5' to int fails although the number 12.5
      // converts to 12. An empty text gives 0.
      if (!TextToNumber(TextOf(v), false, isInt, r, d) || !isInt)
        return ResultError(ctx, ConversionFailed(TextOf(v), base));
    }
    // The value is computed in 64 bits and then held to the range of the target, so 256 to tinyint
    // is an overflow error and not a wrapped 0.
    const int64_t lo = base == "tinyint"    ? 0
                       : base == "smallint" ? -32768
                       : base == "bigint"   ? std::numeric_limits<int64_t>::min()
                                            : -2147483648LL;
    const int64_t hi = base == "tinyint"    ? 255
                       : base == "smallint" ? 32767
                       : base == "bigint"   ? std::numeric_limits<int64_t>::max()
                                            : 2147483647LL;
    if (r < lo || r > hi)
      return ResultError(ctx, "Arithmetic overflow error converting expression to data type " + base + ".");
    return sqlite3_result_int64(ctx, r);
  }
  if (base == "datetime" || base == "smalldatetime" || base == "date" || base == "datetime2") {
    std::optional<DateTime> d;
    // A style matters only for a text, where it settles whether the day or the month comes first.
    // Styles outside the two lists use the general reader.
    if (vt == SQLITE_TEXT && hasStyle) {
      const std::string_view s = TextOf(v);
      if (style == 103 || style == 3 || style == 104 || style == 105)
        d = ParseNumeric(s, "DMY");
      else if (style == 101 || style == 1 || style == 110)
        d = ParseNumeric(s, "MDY");
      else
        d = ParseDateTime(s);
    } else {
      bool failed = false;
      d = ValueToDateTime(v, failed);
    }
    // Null was answered at the top, so an empty result here means the value could not be read.
    if (!d) return ResultError(ctx, kDateConversionFailed);
    // A date is stored in the same canonical form as a datetime, with its time set to zero, so the
    // two can be compared as text.
    if (base == "date") d->hour = d->minute = d->second = d->millisecond = 0;
    if (base == "datetime") d = RoundToDatetime(*d);
    return ResultText(ctx, FormatCanonical(*d));
  }
  if (base == "float" || base == "real" || base == "decimal" || base == "numeric" || base == "money" ||
      base == "smallmoney") {
    double x = 0;
    if (vt == SQLITE_INTEGER || vt == SQLITE_FLOAT) {
      x = sqlite3_value_double(v);
    } else {
      bool isInt = false;
      int64_t i = 0;
      if (!TextToNumber(TextOf(v), true, isInt, i, x)) return ResultError(ctx, NumberConversionFailed(TextOf(v), base));
      // TextToNumber leaves x unset when the text was a whole number, so the integer is carried
      // over.
      if (isInt) x = static_cast<double>(i);
    }
    if (base == "float" || base == "real") return sqlite3_result_double(ctx, x);
    // Decimals round to their scale and hold precision - scale whole digits; money four places.
    const bool money = base == "money" || base == "smallmoney";
    const int scale = money ? 4 : ScaleOf(TextOf(argv[0]));
    // The first number in the brackets is the precision, held to 38, with 18 when none is given.
    // Money has 19 digits and smallmoney 10, four of them after the point.
    const int precision = money ? (base == "money" ? 19 : 10) : length > 0 ? std::min(length, 38) : 18;
    // Rounding comes before the range check because it can add a digit: 99.995 as decimal(4,2)
    // becomes 100.00, which reaches the limit of 10^(4-2) and fails.
    x = RoundHalfAway(x, scale);
    if (std::fabs(x) >= std::pow(10.0, precision - scale))
      return ResultError(ctx, "Arithmetic overflow error converting " +
                                  std::string(vt == SQLITE_INTEGER ? "int"
                                              : money              ? "expression"
                                                                   : "numeric") +
                                  " to data type " + (money ? base : "numeric") + ".");
    // A whole value is returned as an integer, exact because the limit is below 2^53. Its decimal
    // type is lost this way, which is why FnDivisor is told separately when a division is one of
    // decimals.
    if (x == std::trunc(x) && std::fabs(x) < 9e15) return sqlite3_result_int64(ctx, static_cast<int64_t>(x));
    return sqlite3_result_double(ctx, x);
  }
  if (base == "bit") {
    // Any number other than zero gives 1, so 0.5 and -3 are both 1.
    if (vt == SQLITE_INTEGER || vt == SQLITE_FLOAT) return sqlite3_result_int(ctx, sqlite3_value_double(v) != 0);
    const std::string s = Lower(text::Trim(TextOf(v)));
    if (s == "true") return sqlite3_result_int(ctx, 1);
    if (s == "false") return sqlite3_result_int(ctx, 0);
    bool isInt = false;
    int64_t i = 0;
    double d = 0;
    if (!TextToNumber(s, true, isInt, i, d)) return ResultError(ctx, ConversionFailed(TextOf(v), "bit"));
    return sqlite3_result_int(ctx, isInt ? i != 0 : d != 0);
  }
  ResultNotSupported(ctx, "CONVERT to " + base);
}

// Bad stands for a name ParseUnit does not know. The callbacks test for it before their switch, so
// its default branch does no work.
enum class Unit { Year, Quarter, Month, DayOfYear, Day, Week, WeekDay, Hour, Minute, Second, Millisecond, Bad };

Unit ParseUnit(std::string_view u) {
  // Names are matched without regard to case or outer blanks. The short forms are easily confused:
  // "m" is a month, "n" or "mi" a minute, and "y" the day of the year, not the year.
  const std::string s = Lower(text::Trim(u));
  if (s == "yy" || s == "yyyy" || s == "year") return Unit::Year;
  if (s == "qq" || s == "q" || s == "quarter") return Unit::Quarter;
  if (s == "mm" || s == "m" || s == "month") return Unit::Month;
  if (s == "dy" || s == "y" || s == "dayofyear") return Unit::DayOfYear;
  if (s == "dd" || s == "d" || s == "day") return Unit::Day;
  if (s == "wk" || s == "ww" || s == "week") return Unit::Week;
  if (s == "dw" || s == "w" || s == "weekday") return Unit::WeekDay;
  if (s == "hh" || s == "hour") return Unit::Hour;
  if (s == "mi" || s == "n" || s == "minute") return Unit::Minute;
  if (s == "ss" || s == "s" || s == "second") return Unit::Second;
  if (s == "ms" || s == "millisecond") return Unit::Millisecond;
  return Unit::Bad;
}

// Reads two datetime arguments; false after setting the result (null or error).
bool TwoDates(sqlite3_context* ctx, sqlite3_value* a, sqlite3_value* b, DateTime& da, DateTime& db) {
  bool fa = false, fb = false;
  auto x = ValueToDateTime(a, fa);
  auto y = ValueToDateTime(b, fb);
  // A value that cannot be read is an error even when the other one is null, so failures are
  // checked before nulls.
  if (fa || fb) {
    ResultError(ctx, kDateConversionFailed);
    return false;
  }
  if (!x || !y) {
    sqlite3_result_null(ctx);
    return false;
  }
  da = *x;
  db = *y;
  return true;
}

// DATEDIFF counts the unit boundaries crossed between two datetimes.
void FnDateDiff(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const Unit u = ParseUnit(TextOf(argv[0]));
  DateTime a, b;
  if (u == Unit::Bad || u == Unit::WeekDay)
    return ResultNotSupported(ctx, "DATEDIFF unit " + std::string(TextOf(argv[0])));
  if (!TwoDates(ctx, argv[1], argv[2], a, b)) return;
  int64_t r = 0;
  switch (u) {
    case Unit::Year:
      // Only the year numbers count: from 31 December 2023 to 1 January 2024 is one year, though a
      // single day has passed.
      r = b.year - a.year;
      break;
    case Unit::Quarter:
      // Numbers the quarters without a gap across years, so Q4 2023 (2023 * 4 + 3) and Q1 2024
      // (2024 * 4) differ by 1.
      r = (b.year * 4 + (b.month - 1) / 3) - (a.year * 4 + (a.month - 1) / 3);
      break;
    case Unit::Month:
      r = (b.year * 12LL + b.month) - (a.year * 12LL + a.month);
      break;
    case Unit::DayOfYear:
    case Unit::Day:
      r = Days(b) - Days(a);
      break;
    case Unit::Week: {
      // Weeks start on Sunday; 1970-01-04 was a Sunday.
      auto week = [](int64_t days) {
        // Day 3 is that Sunday, so it begins week 0. Negative values round down: 1970-01-03 gives
        // x = -1 and week -1, so the boundary between the two days is counted.
        int64_t x = days - 3;
        return x >= 0 ? x / 7 : -((-x + 6) / 7);
      };
      r = week(Days(b)) - week(Days(a));
      break;
    }
    case Unit::Hour:
      // Counts full hours on a running scale, minutes ignored: from 10:59 to 11:01 is one hour.
      r = (Days(b) * 24 + b.hour) - (Days(a) * 24 + a.hour);
      break;
    case Unit::Minute:
      r = ((Days(b) * 24 + b.hour) * 60 + b.minute) - ((Days(a) * 24 + a.hour) * 60 + a.minute);
      break;
    case Unit::Second:
      r = Millis(b) / 1000 - Millis(a) / 1000;
      break;
    case Unit::Millisecond:
      r = Millis(b) - Millis(a);
      break;
    default:
      break;
  }
  sqlite3_result_int64(ctx, r);
}

void FnDateAdd(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const Unit u = ParseUnit(TextOf(argv[0]));
  if (u == Unit::Bad || u == Unit::WeekDay)
    return ResultNotSupported(ctx, "DATEADD unit " + std::string(TextOf(argv[0])));
  // A null number gives null before the date is read, so an unreadable date is then no error.
  if (sqlite3_value_type(argv[1]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  const int64_t n = sqlite3_value_int64(argv[1]);
  bool failed = false;
  auto d = ValueToDateTime(argv[2], failed);
  if (failed) return ResultError(ctx, kDateConversionFailed);
  if (!d) return sqlite3_result_null(ctx);
  DateTime r = *d;
  auto addMonths = [&](int64_t months) {
    // Counts months from year 0 with January as 0, so steps across years need no special case. The
    // day is then lowered until it exists: 31 January plus one month is 29 February in 2024 and 28
    // February in 2023. An invalid year stops the loop at day 28 and is reported below.
    int64_t total = r.year * 12LL + (r.month - 1) + months;
    r.year = static_cast<int>(total / 12);
    r.month = static_cast<int>(total % 12) + 1;
    while (r.day > 28 && !ValidCivil(r.year, r.month, r.day)) --r.day;
  };
  switch (u) {
    case Unit::Year:
      addMonths(n * 12);
      break;
    case Unit::Quarter:
      addMonths(n * 3);
      break;
    case Unit::Month:
      addMonths(n);
      break;
    case Unit::DayOfYear:
    case Unit::Day:
      // Units of fixed length are added in milliseconds, and FromMillis carries them over into
      // days, months and years.
      r = FromMillis(Millis(r) + n * 86400000LL);
      break;
    case Unit::Week:
      r = FromMillis(Millis(r) + n * 7 * 86400000LL);
      break;
    case Unit::Hour:
      r = FromMillis(Millis(r) + n * 3600000LL);
      break;
    case Unit::Minute:
      r = FromMillis(Millis(r) + n * 60000LL);
      break;
    case Unit::Second:
      r = FromMillis(Millis(r) + n * 1000LL);
      break;
    case Unit::Millisecond:
      r = FromMillis(Millis(r) + n);
      break;
    default:
      break;
  }
  // Catches results outside 1753 to 9999 for all units at once.
  if (!ValidCivil(r.year, r.month, r.day))
    return ResultError(ctx, "Adding a value to a 'datetime' column caused an overflow.");
  ResultText(ctx, FormatCanonical(r));
}

void FnDatePart(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const Unit u = ParseUnit(TextOf(argv[0]));
  if (u == Unit::Bad) return ResultNotSupported(ctx, "DATEPART unit " + std::string(TextOf(argv[0])));
  bool failed = false;
  auto d = ValueToDateTime(argv[1], failed);
  if (failed) return ResultError(ctx, kDateConversionFailed);
  if (!d) return sqlite3_result_null(ctx);
  int64_t r = 0;
  switch (u) {
    case Unit::Year:
      r = d->year;
      break;
    case Unit::Quarter:
      r = (d->month - 1) / 3 + 1;
      break;
    case Unit::Month:
      r = d->month;
      break;
    case Unit::DayOfYear:
      // The difference is 0 on 1 January, so one is added to begin at 1.
      r = Days(*d) - DaysFromCivil(d->year, 1, 1) + 1;
      break;
    case Unit::Day:
      r = d->day;
      break;
    case Unit::Week: {
      const int64_t jan1 = DaysFromCivil(d->year, 1, 1);
      // 1970-01-01 was a Thursday, which is 4 when Sunday is 0. The second remainder keeps the
      // result positive for days before 1970.
      const int64_t jan1Dow = ((jan1 + 4) % 7 + 7) % 7;  // 0 = Sunday
      // Week 1 begins on 1 January and a new week on each Sunday. In 2024, which began on a
      // Monday, 6 January gives (5 + 1) / 7 + 1 = 1 and 7 January gives (6 + 1) / 7 + 1 = 2.
      r = (Days(*d) - jan1 + jan1Dow) / 7 + 1;
      break;
    }
    case Unit::WeekDay:
      r = ((Days(*d) + 4) % 7 + 7) % 7 + 1;
      break;  // Sunday = 1
    case Unit::Hour:
      r = d->hour;
      break;
    case Unit::Minute:
      r = d->minute;
      break;
    case Unit::Second:
      r = d->second;
      break;
    case Unit::Millisecond:
      r = d->millisecond;
      break;
    default:
      break;
  }
  sqlite3_result_int64(ctx, r);
}

// LEN: characters without the trailing blanks.
void FnLen(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  std::string s = sqlite3_value_type(argv[0]) == SQLITE_TEXT ? std::string(TextOf(argv[0])) : NumberText(argv[0]);
  // Trailing blanks are dropped before counting, and characters are counted, not bytes: 'ab  ' has
  // length 2.
  sqlite3_result_int64(ctx, static_cast<int64_t>(text::Length(text::RTrim(s))));
}

// The text of an argument for the string functions, so that numbers can be passed where a text is
// expected.
std::string ArgText(sqlite3_value* v) {
  const int t = sqlite3_value_type(v);
  return (t == SQLITE_INTEGER || t == SQLITE_FLOAT) ? NumberText(v) : std::string(TextOf(v));
}

// CHARINDEX(find, in [, start]) ignoring letter case, as under the default collation.
void FnCharIndex(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
    return sqlite3_result_null(ctx);
  int64_t start = argc > 2 ? sqlite3_value_int64(argv[2]) : 1;
  // A start of zero, a negative one or null, which SQLite reads as 0, searches from the first
  // character.
  if (start < 1) start = 1;
  const std::string what = ArgText(argv[0]), in = ArgText(argv[1]);
  // An empty search text is answered with 0, not found, before the search is called.
  if (what.empty()) return sqlite3_result_int(ctx, 0);
  sqlite3_result_int64(ctx, static_cast<int64_t>(text::InStr(in, what, static_cast<size_t>(start), true)));
}

// SUBSTRING(s, start, length): characters from `start` (1-based; positions before 1 count
// towards the length), as SQL Server does.
void FnSubstring(sqlite3_context* ctx, int, sqlite3_value** argv) {
  for (int i = 0; i < 3; ++i)
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  const std::string s = ArgText(argv[0]);
  const int64_t start = sqlite3_value_int64(argv[1]), len = sqlite3_value_int64(argv[2]);
  if (len < 0) return ResultError(ctx, "Invalid length parameter passed to the substring function.");
  // The end is computed from the start as given, before that is raised to 1, so positions before
  // the text use up length. For 'abcdef' with start 0 and length 3 the range becomes 1 to 3, which
  // is 'ab'.
  int64_t from = start, to = start + len;  // [from, to)
  if (from < 1) from = 1;
  if (to <= from) return ResultText(ctx, "");
  ResultText(ctx, text::Mid(s, static_cast<size_t>(from), static_cast<size_t>(to - from)));
}

void FnLeftRight(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
    return sqlite3_result_null(ctx);
  const int64_t n = sqlite3_value_int64(argv[1]);
  if (n < 0) return ResultError(ctx, "Invalid length parameter passed to the left or right function.");
  const std::string s = ArgText(argv[0]);
  // One callback serves both functions: a pointer registered with it means left, null means right.
  // Only its presence counts, not what it points to.
  const bool left = sqlite3_user_data(ctx) != nullptr;
  ResultText(ctx, left ? text::Left(s, static_cast<size_t>(n)) : text::Right(s, static_cast<size_t>(n)));
}

void FnUpperLower(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const int t = sqlite3_value_type(argv[0]);
  if (t == SQLITE_NULL) return sqlite3_result_null(ctx);
  // Values other than text are handed back with their type unchanged, so a number stays a number.
  if (t != SQLITE_TEXT) return sqlite3_result_value(ctx, argv[0]);
  const bool upper = sqlite3_user_data(ctx) != nullptr;
  ResultText(ctx, upper ? text::UCase(TextOf(argv[0])) : text::LCase(TextOf(argv[0])));
}

// Lower case of a code point for comparisons (ASCII and Latin-1).
char32_t Fold(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  // Covers the accented capitals, which lie 32 below their small letters. 0xD7 is the
  // multiplication sign in the middle of that range and has no case. Letters outside ASCII and
  // Latin-1 compare as they are.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  return c;
}

// Next code point of UTF-8 text; invalid bytes stand for themselves.
char32_t NextCp(const unsigned char*& p, const unsigned char* end) {
  // The caller must make sure that p is before end. At least this one byte is consumed on every
  // path, so loops over malformed text still finish.
  const unsigned char c = *p++;
  if (c < 0x80) return c;
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  // A stray continuation byte or a sequence cut off by the end yields U+FFFD, and reading goes on
  // at the next byte.
  if (!extra || end - p < extra) return 0xFFFD;
  // Keeps the payload bits of the lead byte: five, four or three for sequences of two, three or
  // four bytes. C3 A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
  char32_t cp = c & (0x3F >> extra);
  for (int i = 0; i < extra; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  p += extra;
  return cp;
}

int CollateCi(void*, int na, const void* a, int nb, const void* b) {
  // Trailing blanks are ignored, so 'abc' and 'abc  ' are equal. Indexes that use this collation
  // are stored in the order it returns, so after a change to the comparison they must be rebuilt.
  auto pa = static_cast<const unsigned char*>(a), pb = static_cast<const unsigned char*>(b);
  while (na > 0 && pa[na - 1] == ' ') --na;
  while (nb > 0 && pb[nb - 1] == ' ') --nb;
  const unsigned char *ea = pa + na, *eb = pb + nb;
  while (pa < ea && pb < eb) {
    // Plain ASCII is compared byte by byte, which avoids decoding for most texts. As soon as
    // either side has a longer character, both are decoded, so the order is that of the folded
    // code points in either branch.
    if (*pa < 0x80 && *pb < 0x80) {
      unsigned char x = *pa++, y = *pb++;
      if (x >= 'A' && x <= 'Z') x += 32;
      if (y >= 'A' && y <= 'Z') y += 32;
      if (x != y) return x < y ? -1 : 1;
      continue;
    }
    const char32_t x = Fold(NextCp(pa, ea)), y = Fold(NextCp(pb, eb));
    if (x != y) return x < y ? -1 : 1;
  }
  // One text is the beginning of the other, and the shorter one sorts first.
  if (pa < ea) return 1;
  if (pb < eb) return -1;
  return 0;
}

// SQL Server LIKE: % any run, _ one character, [abc] [a-f] [^x] sets; letter case ignored.
bool LikeMatch(const std::u32string& p, const std::u32string& s, char32_t esc, bool hasEsc) {
  // starP is the pattern position after the latest '%' and starS the place in the text where its
  // run ends for now. Remembering just the latest '%' is enough, since an earlier one need not be
  // widened once the part after it has matched.
  size_t pi = 0, si = 0, starP = std::u32string::npos, starS = 0;
  // Matches one pattern element at pi against s[si]; sets `width` to the element's length.
  auto one = [&](size_t at, char32_t c, size_t& width) -> bool {
    const char32_t pc = p[at];
    // An escaped character matches only itself, so with '!' as escape "50!%" matches '50%' alone.
    // An escape at the very end of the pattern has nothing to protect and counts as an ordinary
    // character.
    if (hasEsc && pc == esc && at + 1 < p.size()) {
      width = 2;
      return Fold(p[at + 1]) == Fold(c);
    }
    if (pc == '_') {
      width = 1;
      return true;
    }
    if (pc == '[') {
      size_t k = at + 1;
      bool negate = false;
      if (k < p.size() && p[k] == '^') {
        negate = true;
        ++k;
      }
      bool matched = false;
      size_t first = k;
      // A ']' directly after '[' or '[^' is a member of the set and does not close it, so "[]]"
      // matches ']'.
      while (k < p.size() && (p[k] != ']' || k == first)) {
        // A '-' forms a range only between two characters; in "[a-]" it is a member. Both ends are
        // folded, so [a-f] also matches 'C'.
        if (k + 2 < p.size() && p[k + 1] == '-' && p[k + 2] != ']') {
          if (Fold(c) >= Fold(p[k]) && Fold(c) <= Fold(p[k + 2])) matched = true;
          k += 3;
        } else {
          if (Fold(p[k]) == Fold(c)) matched = true;
          ++k;
        }
      }
      if (k >= p.size()) {
        width = 1;
        return Fold(c) == '[';
      }  // no closing bracket: literal
      // The width covers the brackets as well, so matching goes on after the ']'.
      width = k - at + 1;
      return matched != negate;
    }
    width = 1;
    return Fold(pc) == Fold(c);
  };
  while (si < s.size()) {
    size_t width = 0;
    // Tested before single characters so that a '%' in the pattern is not compared literally. If
    // '%' is itself the escape character it is no wildcard.
    if (pi < p.size() && p[pi] == '%' && !(hasEsc && esc == '%')) {
      starP = ++pi;
      starS = si;
      continue;
    }
    if (pi < p.size() && one(pi, s[si], width)) {
      pi += width;
      ++si;
      continue;
    }
    // On a mismatch the latest '%' takes one more character and the rest of the pattern is tried
    // again. With "%ab" and 'aab', 'b' fails against the second 'a', the run grows to one
    // character and 'ab' then matches.
    if (starP != std::u32string::npos) {
      pi = starP;
      si = ++starS;
      continue;
    }
    return false;
  }
  while (pi < p.size() && p[pi] == '%') ++pi;
  // With the text used up, the pattern must be used up too, apart from trailing '%'. 'ab' matches
  // "ab%" but not "ab_".
  return pi == p.size();
}

void FnLike(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  // like(pattern, value [, escape]) is how SQLite calls "value LIKE pattern".
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
    return sqlite3_result_null(ctx);
  char32_t esc = 0;
  bool hasEsc = false;
  if (argc > 2) {
    const std::u32string e = text::Decode(ArgText(argv[2]));
    // Counted in decoded characters, so a single accented letter is accepted and an empty text is
    // not.
    if (e.size() != 1) return ResultError(ctx, "The escape of LIKE must be one character.");
    esc = e[0];
    hasEsc = true;
  }
  sqlite3_result_int(ctx, LikeMatch(text::Decode(ArgText(argv[0])), text::Decode(ArgText(argv[1])), esc, hasEsc));
}

// SQL Server type name and length of a declared column type, for information_schema.
void FnTypeName(sqlite3_context* ctx, int, sqlite3_value** argv) {
  std::string base;
  int length = -1;
  SplitType(TextOf(argv[0]), base, length);
  const size_t blank = base.find(' ');
  // Keeps the first word only, so what follows the type name in a declaration is dropped.
  if (blank != std::string::npos) base.resize(blank);
  if (base == "integer") base = "int";
  ResultText(ctx, base);
}

void FnTypeLength(sqlite3_context* ctx, int, sqlite3_value** argv) {
  std::string base;
  int length = -1;
  SplitType(TextOf(argv[0]), base, length);
  if (base.find("char") == std::string::npos) return sqlite3_result_null(ctx);
  // Turns SplitType's markers into the reported lengths: -1 for varchar(max), 1 for a char or
  // varchar without a length. Types without "char" in their name were answered with null.
  sqlite3_result_int(ctx, length == -2 ? -1 : length < 0 ? 1 : length);
}

// ISNUMERIC as SQL Server answers it: a currency sign, a sign, digits with thousands
// separators, a point and an exponent (e or d) are a number; '$', '.' and '-' alone too.
void FnIsNumeric(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const int t = sqlite3_value_type(argv[0]);
  if (t == SQLITE_INTEGER || t == SQLITE_FLOAT) return sqlite3_result_int(ctx, 1);
  if (t == SQLITE_NULL) return sqlite3_result_int(ctx, 0);
  const std::u32string s = text::Decode(text::Trim(TextOf(argv[0])));
  if (s.empty()) return sqlite3_result_int(ctx, 0);
  size_t i = 0;
  auto currency = [](char32_t c) { return c == U'$' || c == U'£' || c == U'€' || c == U'¥'; };
  auto sign = [](char32_t c) { return c == U'+' || c == U'-'; };
  auto digit = [](char32_t c) { return c >= U'0' && c <= U'9'; };
  if (i < s.size() && currency(s[i])) ++i;
  if (i < s.size() && sign(s[i])) ++i;
  // Allows a currency sign after the sign too, as in "-$5", but not a second one, so "$-$5" is no
  // number.
  if (i < s.size() && currency(s[i]) && i > 0 && !currency(s[0])) ++i;
  bool digits = false;
  // A comma counts only after a first digit, and its spacing is not checked: "1,2,3" is accepted
  // and ",5" is not.
  while (i < s.size() && (digit(s[i]) || (s[i] == U',' && digits))) {
    digits = digits || digit(s[i]);
    ++i;
  }
  if (i < s.size() && s[i] == U'.') {
    ++i;
    while (i < s.size() && digit(s[i])) {
      ++i;
      digits = true;
    }
  }
  if (digits && i < s.size() && (s[i] == U'e' || s[i] == U'E' || s[i] == U'd' || s[i] == U'D')) {
    size_t k = i + 1;
    if (k < s.size() && sign(s[k])) ++k;
    const size_t from = k;
    while (k < s.size() && digit(s[k])) ++k;
    // An exponent without digits is not consumed, so "1e" stops before its end and gives 0, while
    // "1e5" and "1d-3" give 1.
    i = k > from ? k : i;
  }
  // The text is a number only if it was read to the end. Digits are not required, which is how
  // '$', '.' and '-' alone pass.
  sqlite3_result_int(ctx, i == s.size());
}

// The column type of a statement's store is a constant: it is read once per statement and kept
// with it (SQLite's auxiliary data), not at every row stored.
struct StoreType {
  bool text = false;  // a char or varchar column
  int length = -1;    // its length; -1 none given, -2 max
};

// A value stored into a column of the type in argv[0], as SQL Server converts it: texts longer
// than the column fail (blanks beyond it are dropped), numbers as CONVERT gives them.
void FnStore(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[1]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  StoreType type;
  if (const auto* kept = static_cast<const StoreType*>(sqlite3_get_auxdata(ctx, 0))) {
    type = *kept;
  } else {
    std::string base;
    SplitType(TextOf(argv[0]), base, type.length);
    type.text = base.find("char") != std::string::npos;
    // SQLite owns the copy from here on and may delete it at once, even inside this call, so the
    // code below uses the local `type`.
    sqlite3_set_auxdata(ctx, 0, new StoreType(type), [](void* p) { delete static_cast<StoreType*>(p); });
  }
  // Other types go through CONVERT with two arguments, which gives them the same rounding, range
  // checks and messages as an explicit conversion.
  if (!type.text) return FnConvert(ctx, 2, argv);
  const int length = type.length;
  // A text no longer in bytes than the column is in characters fits as it is.
  if (sqlite3_value_type(argv[1]) == SQLITE_TEXT && (length <= 0 || sqlite3_value_bytes(argv[1]) <= length))
    return sqlite3_result_value(ctx, argv[1]);
  const std::string s = ArgText(argv[1]);
  if (length > 0 && text::Length(s) > static_cast<size_t>(length)) {
    // Only blanks may be lost: 'ab  ' fits char(2) as 'ab', 'abc' fails.
    if (text::Length(text::RTrim(s)) > static_cast<size_t>(length)) return ResultError(ctx, kTruncated);
    return ResultText(ctx, text::Left(s, static_cast<size_t>(length)));
  }
  // Reached by texts with multi-byte characters that fit after all, and by numbers, which keep
  // their numeric type here.
  sqlite3_result_value(ctx, argv[1]);
}

// The right operand of '/' and '%': zero is SQL Server's error; as a float when the division
// is one of decimals or money (argv[1]), so that whole stored values divide as fractions.
void FnDivisor(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const int t = sqlite3_value_type(argv[0]);
  if (t == SQLITE_NULL) return sqlite3_result_null(ctx);
  // A text that is no number also reads as 0.0, so a text counts as zero only when SQLite sees a
  // number in it: '0' is the error, 'abc' is passed on.
  if (sqlite3_value_double(argv[0]) == 0 && (t != SQLITE_TEXT || sqlite3_value_numeric_type(argv[0]) != SQLITE_TEXT))
    return ResultError(ctx, "Divide by zero error encountered.");
  // SQLite cuts the quotient of two integers: 1 / 4 is 0, while 1 / 4.0 is 0.25.
  if (sqlite3_value_int(argv[1]) && t == SQLITE_INTEGER)
    return sqlite3_result_double(ctx, sqlite3_value_double(argv[0]));
  sqlite3_result_value(ctx, argv[0]);
}

// The result of int arithmetic, which overflows past 32 bits.
void FnCheckedInt(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER) {
    // SQLite adds in 64 bits, so 2147483647 + 1 arrives here as 2147483648 and can be refused.
    // Values that are not integers pass unchanged.
    const int64_t v = sqlite3_value_int64(argv[0]);
    if (v < INT32_MIN || v > INT32_MAX)
      return ResultError(ctx, "Arithmetic overflow error converting expression to data type int.");
  }
  sqlite3_result_value(ctx, argv[0]);
}

// datetime + n and datetime - n: n days (fractions are parts of a day).
void FnAddDays(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
    return sqlite3_result_null(ctx);
  bool failed = false;
  auto d = ValueToDateTime(argv[0], failed);
  if (!d) return ResultError(ctx, kDateConversionFailed);
  // The third argument is a factor for the number of days, so -1 turns the addition into a
  // subtraction: 1.5 days back is -129600000 milliseconds.
  const double days = sqlite3_value_double(argv[1]) * sqlite3_value_double(argv[2]);
  const DateTime r = FromMillis(Millis(*d) + static_cast<int64_t>(std::llround(days * 86400000.0)));
  if (!ValidCivil(r.year, r.month, r.day) || r.year > 9999)
    return ResultError(ctx, "Arithmetic overflow error converting expression to data type datetime.");
  ResultText(ctx, FormatCanonical(RoundToDatetime(r)));
}

// ROUND(x, places [, truncate]): places may be negative; integers stay integers.
void FnRound(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  const int t = sqlite3_value_type(argv[0]);
  if (t == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  const int places = sqlite3_value_int(argv[1]);
  const bool truncate = argc > 2 && sqlite3_value_int(argv[2]) != 0;
  if (t == SQLITE_INTEGER) {
    const int64_t x = sqlite3_value_int64(argv[0]);
    if (places >= 0) return sqlite3_result_int64(ctx, x);
    // 10^19 does not fit in 64 bits, so the loop below is limited to 18 places and anything beyond
    // rounds to 0.
    if (places < -18) return sqlite3_result_int64(ctx, 0);
    int64_t p = 1;
    for (int k = 0; k < -places; ++k) p *= 10;
    // Rounds the amount without its sign, so halves go away from zero on both sides: with -2
    // places p is 100, 1250 gives (1250 + 50) / 100 * 100 = 1300 and -1250 gives -1300. Truncating
    // gives 1200.
    const int64_t m = x < 0 ? -x : x;
    int64_t r = truncate ? m / p * p : (m + p / 2) / p * p;
    return sqlite3_result_int64(ctx, x < 0 ? -r : r);
  }
  const double x = sqlite3_value_double(argv[0]);
  if (truncate) {
    const double p = std::pow(10.0, places);
    return sqlite3_result_double(ctx, std::trunc(x * p) / p);
  }
  sqlite3_result_double(ctx, RoundHalfAway(x, places));
}

// REPLACE(text, find, with), finding without regard to letter case as the default collation does.
void FnReplace(sqlite3_context* ctx, int, sqlite3_value** argv) {
  for (int i = 0; i < 3; ++i)
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  const std::u32string s = text::Decode(ArgText(argv[0])), f = text::Decode(ArgText(argv[1]));
  const std::string with = ArgText(argv[2]);
  // An empty search text would be found at the same place forever, so it is answered here with the
  // value unchanged.
  if (f.empty()) return sqlite3_result_value(ctx, argv[0]);
  std::u32string folded = s, find = f;
  // Folding replaces one code point by one, so a position found in the folded copy is valid in the
  // original, from which the kept parts are taken with their case.
  for (char32_t& c : folded) c = Fold(c);
  for (char32_t& c : find) c = Fold(c);
  std::string out;
  size_t from = 0;
  for (size_t at = folded.find(find); at != std::u32string::npos; at = folded.find(find, from)) {
    out += text::Encode(s.substr(from, at - from));
    out += with;
    // The search goes on behind the match in the source text, so inserted text is not searched
    // again.
    from = at + find.size();
  }
  out += text::Encode(s.substr(from));
  ResultText(ctx, out);
}

int Add(sqlite3* db, const char* name, int argc, void (*fn)(sqlite3_context*, int, sqlite3_value**),
        void* data = nullptr, bool deterministic = true) {
  // A deterministic function may be computed once for constant arguments and used in indexes. The
  // clock and identity functions must be registered without the flag, or SQLite could reuse an old
  // answer.
  const int flags = SQLITE_UTF8 | (deterministic ? SQLITE_DETERMINISTIC : 0);
  return sqlite3_create_function_v2(db, name, argc, flags, data, fn, nullptr, nullptr, nullptr);
}

}  // namespace

double RoundHalfAway(double x, int digits) {
  const double p = std::pow(10.0, digits);
  char b[40];
  // Printing with 15 significant digits removes the error of the multiplication: 1.005 * 100 is
  // 100.49999999999999, becomes 100.5 and rounds to 101, so the result is 1.01.
  std::snprintf(b, sizeof b, "%.15g", x * p);
  const double r = std::round(std::strtod(b, nullptr));
  // For negative digits it multiplies by a whole power of ten, since p, for example 0.01, is not
  // exact in binary.
  return digits >= 0 ? r / p : r * std::pow(10.0, -digits);
}

// Tries the forms from strict to loose: the canonical text, a time alone, a numeric date, then the
// regional reader for month names. Empty or blank text gives a default DateTime and not a failure,
// so callers that treat it differently must test for it first.
std::optional<DateTime> ParseDateTime(std::string_view s) {
  std::string_view t = text::Trim(s);
  if (t.empty()) return DateTime{};
  // Stored values take this path, which reads by fixed positions and does not depend on the
  // regional date order.
  if (IsCanonical(t)) {
    DateTime d;
    auto num = [&](size_t at, size_t n) {
      int v = 0;
      for (size_t k = 0; k < n; ++k) v = v * 10 + (t[at + k] - '0');
      return v;
    };
    d.year = num(0, 4);
    d.month = num(5, 2);
    d.day = num(8, 2);
    d.hour = num(11, 2);
    d.minute = num(14, 2);
    d.second = num(17, 2);
    d.millisecond = num(20, 3);
    if (ValidCivil(d.year, d.month, d.day) && d.hour < 24 && d.minute < 60 && d.second < 60) return d;
    return std::nullopt;
  }
  const unsigned char first = static_cast<unsigned char>(t.front());
  if (std::isdigit(first)) {
    bool hasLetters = false;
    for (char c : t) {
      // A capital 'T' may separate date and time, so it does not count as a letter here.
      if (std::isalpha(static_cast<unsigned char>(c)) && c != 'T') hasLetters = true;
    }
    const std::string lower = Lower(t);
    // The letters a, m and p are missing from this list, so a text passes if it ends in am or pm
    // and has no other letters. A month name such as "Mar" contains an excluded letter and goes to
    // the regional reader.
    const bool ampmOnly = hasLetters && (lower.size() > 2 && (lower.ends_with("am") || lower.ends_with("pm")) &&
                                         lower.find_first_of("bcdefghijklnoqrstuvwxyz") == std::string::npos);
    if (!hasLetters || ampmOnly) {
      // A time alone.
      // A time alone: nothing before the first ':' but its hour ("20240115 10:30" is a date).
      if (t.find(':') != std::string_view::npos && t.find_first_of("-/. ") > t.find(':')) {
        Scanner sc{t};
        DateTime d;
        if (ReadTime(sc, d)) return d;
        return std::nullopt;
      }
      return ParseNumeric(t, {});
    }
  }
  // Month names and the other forms the regional reader knows.
  auto d = regional::Parse(t);
  if (!d) return std::nullopt;
  const regional::Civil c = regional::FromSerial(*d);
  DateTime r{c.year, c.month, c.day, c.hour, c.minute, c.second, 0};
  // 1899-12-30 is day zero of the regional serial numbers, which a time without a date falls on.
  // It is moved to 1900-01-01, the day zero of SQL Server.
  if (c.year == 1899 && c.month == 12 && c.day == 30) {
    r.year = 1900;
    r.month = 1;
    r.day = 1;
  }
  if (!ValidCivil(r.year, r.month, r.day)) return std::nullopt;
  return r;
}

std::string FormatCanonical(const DateTime& d) {
  char b[32];
  // With every part at a fixed width and the largest first, comparing two such texts also compares
  // their times, so SQLite can sort and index them as text.
  std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d.%03d", d.year, d.month, d.day, d.hour, d.minute, d.second,
                d.millisecond);
  return b;
}

bool IsCanonical(std::string_view t) {
  // Only the shape is tested, 23 characters with digits and separators in place. The ranges of the
  // parts are checked by ParseDateTime.
  if (t.size() != 23) return false;
  static const char kShape[] = "dddd-dd-dd dd:dd:dd.ddd";
  for (size_t i = 0; i < 23; ++i) {
    if (kShape[i] == 'd') {
      if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
    } else if (t[i] != kShape[i]) {
      return false;
    }
  }
  return true;
}

Date ToVariantDate(const DateTime& d) {
  // The serial counts days from 1899-12-30 with the time as a fraction, so 1900-01-01 12:00 is
  // 2.5. FromVariantDate must use the same base day.
  const int64_t base = DaysFromCivil(1899, 12, 30);
  const double days = static_cast<double>(Days(d) - base);
  const double frac = ((d.hour * 60.0 + d.minute) * 60.0 + d.second + d.millisecond / 1000.0) / 86400.0;
  return Date{days + frac};
}

DateTime FromVariantDate(Date v) {
  const int64_t base = DaysFromCivil(1899, 12, 30) * 86400000LL;
  // Rounds to the nearest millisecond because the fraction of a day is inexact; cutting it could
  // return a time one millisecond early.
  return FromMillis(base + static_cast<int64_t>(std::llround(v.serial * 86400000.0)));
}

DateTime NowLocal() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // The local time of the second, worked out once a second per thread (and again when the
  // TZ variable changes): localtime_r takes a process-wide lock, and every GETDATE() of every
  // row asks.
  thread_local time_t second = -1;
  thread_local std::tm tm{};
  thread_local std::string zone;
  const char* tz = std::getenv("TZ");
  // An unset TZ and an empty one may mean different zones, so the unset case gets a text of its
  // own.
  const std::string_view zoneNow = tz ? std::string_view(tz) : std::string_view("\n");  // "\n": no TZ
  if (ts.tv_sec != second || zoneNow != zone) {
    localtime_r(&ts.tv_sec, &tm);
    second = ts.tv_sec;
    // The text is copied, since the environment's own storage may change before the next call
    // compares with it.
    zone = zoneNow;
  }
  const DateTime clock{tm.tm_year + 1900,
                       tm.tm_mon + 1,
                       tm.tm_mday,
                       tm.tm_hour,
                       tm.tm_min,
                       tm.tm_sec,
                       static_cast<int>(ts.tv_nsec / 1000000)};
  const std::optional<Date> fixed = regional::FixedNow();
  if (!fixed) return clock;
  // A test has fixed the regional clock, which has whole seconds: its time, with the system
  // clock's milliseconds only when the two agree.
  const regional::Civil c = regional::FromSerial(*fixed);
  // Borrows the clock's milliseconds so that the comparison below depends only on the date and the
  // time to the second.
  DateTime r{c.year, c.month, c.day, c.hour, c.minute, c.second, clock.millisecond};
  if (r != clock) r.millisecond = 0;
  return r;
}

std::string CanonicalOrThrow(std::string_view t) {
  // For callers outside an SQL function, which have no context to set an error on: the same
  // message is thrown as a database error. The result is rounded to the datetime ticks, as in
  // FnToDateTime.
  auto d = ParseDateTime(t);
  if (!d) throw Error(err::kDatabase, kDateConversionFailed, kSource);
  return FormatCanonical(RoundToDatetime(*d));
}

DateTime RoundToDatetime(const DateTime& d) {
  // 1/300 s ticks, half up; .999 becomes the next second.
  const int ticks = (d.millisecond * 3 + 5) / 10;
  // Gives the endings 0, 3 and 7: 2 ms is tick 1 and becomes 3, 5 ms is tick 2 and becomes 7, and
  // 999 is tick 300 and becomes 1000. A value already on a tick is unchanged, so rounding twice
  // does no harm.
  const int ms = (ticks * 10 + 1) / 3;
  if (ms == d.millisecond) return d;
  // Going through milliseconds lets 1000 carry into the next second and, at the end of a day, into
  // the next date.
  return FromMillis(Millis(d) - d.millisecond + ms);
}

// SQLite keeps the bare pointer and is given no destructor, so `session` must outlive the
// registration.
void RegisterSessionIdentity(sqlite3* db, IdentityScope* session) {
  Add(db, "sqlserver_identity", 0, FnScopeIdentity, session, false);
}

int RegisterSchemaFunctions(sqlite3* db) {
  int rc = sqlite3_create_collation_v2(db, kCollation, SQLITE_UTF8, nullptr, CollateCi, nullptr);
  // Only its address is used, as the mark that selects left and upper in the shared callbacks. It
  // is static because SQLite holds the pointer after this function returns.
  static int kTrue = 1;
  auto add = [&](const char* name, int argc, void (*fn)(sqlite3_context*, int, sqlite3_value**), void* data = nullptr,
                 bool deterministic = true) {
    const int r = Add(db, name, argc, fn, data, deterministic);
    // Keeps the first error and still registers the rest, so the caller gets one code for the
    // whole set.
    if (rc == SQLITE_OK) rc = r;
  };
  add("sqlserver_getdate", 0, FnGetDate, nullptr, false);
  add("sqlserver_getutcdate", 0, FnGetUtcDate, nullptr, false);
  add("sqlserver_datetime", 1, FnToDateTime);
  add("sqlserver_add", -1, FnAdd);
  // SQLite chooses a function by name and number of arguments, so each accepted count is
  // registered separately; -1 above accepts any number.
  add("sqlserver_convert", 2, FnConvert);
  add("sqlserver_convert", 3, FnConvert);
  add("sqlserver_convert", 4, FnConvert);
  add("sqlserver_store", 2, FnStore);
  add("sqlserver_divisor", 2, FnDivisor);
  add("sqlserver_checked_int", 1, FnCheckedInt);
  add("sqlserver_add_days", 3, FnAddDays);
  add("sqlserver_round", 2, FnRound);
  add("sqlserver_round", 3, FnRound);
  add("sqlserver_replace", 3, FnReplace);
  add("sqlserver_datediff", 3, FnDateDiff);
  add("sqlserver_dateadd", 3, FnDateAdd);
  add("sqlserver_datepart", 2, FnDatePart);
  add("sqlserver_len", 1, FnLen);
  add("sqlserver_charindex", 2, FnCharIndex);
  add("sqlserver_charindex", 3, FnCharIndex);
  add("sqlserver_substring", 3, FnSubstring);
  add("sqlserver_left", 2, FnLeftRight, &kTrue);
  add("sqlserver_right", 2, FnLeftRight, nullptr);
  add("sqlserver_isnumeric", 1, FnIsNumeric);
  add("sqlserver_type_name", 1, FnTypeName);
  add("sqlserver_type_length", 1, FnTypeLength);
  // These names replace SQLite's built-in functions on this connection. Since the LIKE operator
  // calls like(), it follows SQL Server's patterns in statements that do not name the function.
  add("upper", 1, FnUpperLower, &kTrue);
  add("lower", 1, FnUpperLower, nullptr);
  add("like", 2, FnLike);
  add("like", 3, FnLike);
  if (const int r = RegisterTextFunctions(db); rc == SQLITE_OK) rc = r;
  return rc;
}

// Adds the scope-level identity to the shared set. That one needs per-connection state, which is
// why it is kept out of RegisterSchemaFunctions; `scope` must outlive the registration.
void RegisterFunctions(sqlite3* db, IdentityScope* scope) {
  RegisterSchemaFunctions(db);
  Add(db, "sqlserver_scope_identity", 0, FnScopeIdentity, scope, false);
}

}  // namespace quillon::db::sqlite
