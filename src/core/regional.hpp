// Private header: dates in the server's regional settings, and the clock.
//
// Regional settings are the settings "short_date" (default "dd/mm/yyyy") and "long_time"
// (default "hh:mm:ss", 24-hour). Date tokens: d dd, m mm, mmm mmmm (month name), yy yyyy,
// each field once. Time tokens: h hh (required; 12-hour when a marker is present), n nn or
// m mm (minutes), s ss, and one marker AM/PM am/pm A/P a/p (tt is AM/PM). Any other letter
// is error 5 naming the setting and where it is set.
#pragma once

#include <quillon/quillon.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace quillon::regional {

struct Civil {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0;
};

// Serial <-> civil; ToSerial raises 6 outside the years 100..9999.
Date ToSerial(const Civil& c);
Civil FromSerial(Date d);
bool ValidDate(int y, int m, int d);

// The platform's text of a date: date only when the time is midnight, time only when the
// date is the zero date, otherwise both separated by a blank.
std::string Format(Date d);
std::string FormatDatePart(Date d);
std::string FormatTimePart(Date d);

// Reads a date text the way the platform's date conversion does, in the regional order:
// numeric dates ("12/03/1980", "12-3-80"), ISO ("1980-03-12"), month names ("12-Mar-1980",
// "12 March 1980", "March 12, 1980"), each with an optional time ("14:30", "2:30 PM",
// "14:30:05"), or a time alone. Returns nothing when the text is no date.
std::optional<Date> Parse(std::string_view s);

// The clock: local time now, and today's date. Tests may fix it per thread.
Date Now();
Date Today();
// The time the calling thread's clock is fixed at, if a test has fixed it.
std::optional<Date> FixedNow();

class ScopedClock {
 public:
  explicit ScopedClock(Date fixed);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  std::optional<Date> previous_;
};

}  // namespace quillon::regional
