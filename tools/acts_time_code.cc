#include "tools/acts_time_code.h"

#include <cmath>
#include <cstdio>

#include "common/calendar.h"

namespace tks {
namespace {

constexpr long long kMjdOfUnixEpoch = 40587;  // 1970-01-01

CivilDate date_of_utc_day(long long utc_day) {
  return date_of_day_number(static_cast<DayNumber>(kDayNumberUnixEpoch + utc_day));
}

// The day of the month of the n-th Sunday (n >= 1) of a month.
int nth_sunday(int year, int month, int n) {
  const int first_weekday = weekday_index(day_number_of(year, month, 1));  // 0 Monday
  const int first_sunday = 1 + (6 - first_weekday + 7) % 7;
  return first_sunday + 7 * (n - 1);
}

}  // namespace

std::string acts_header() {
  return "\r\nNational Institute of Standards and Technology\r\n"
         "Telephone Time Service, Generator 3B (simulated)\r\n"
         "\r\n"
         "Enter question mark \"?\" for HELP\r\n"
         "                         D  L D\r\n"
         " MJD  YR MO DA H  M  S  ST S UT1 msADV         OTM\r\n";
}

int acts_dst_code(long long utc_day) {
  const CivilDate d = date_of_utc_day(utc_day);
  const int spring = nth_sunday(d.year, 3, 2);
  const int fall = nth_sunday(d.year, 11, 1);
  if (d.month == 3 && d.day <= spring) return 50 + (spring - d.day + 1);
  if (d.month == 11 && d.day <= fall) return fall - d.day + 1;
  return d.month >= 3 && d.month < 11 ? 50 : 0;
}

std::string acts_time_code(long long utc_second, double advance_ms) {
  const long long day = utc_second >= 0 ? utc_second / 86400 : -((-utc_second + 86399) / 86400);
  const long long second_of_day = utc_second - day * 86400;
  const CivilDate d = date_of_utc_day(day);
  const double advance = std::fmin(std::fmax(advance_ms, 0.0), 999.9);
  char text[512];
  std::snprintf(text, sizeof text, "%05lld %02d-%02d-%02d %02lld:%02lld:%02lld %02d 0 +.1 %05.1f UTC(NIST) ",
                day + kMjdOfUnixEpoch, d.year % 100, d.month, d.day, second_of_day / 3600, second_of_day / 60 % 60,
                second_of_day % 60, acts_dst_code(day), advance);
  return text;
}

}  // namespace tks
