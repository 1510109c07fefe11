#include "tools/acts_time_code.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "common/calendar.h"

namespace tks {
namespace {

constexpr long long kMjdOfUnixEpoch = 40587;  // 1970-01-01
constexpr int kLeapSecond = 86400;            // 23:59:60
constexpr int kDstNoticeDays = 48;

long long utc_day_of(int year, int month, int day) {
  return static_cast<long long>(day_number_of(year, month, day)) - kDayNumberUnixEpoch;
}

CivilDate date_of_utc_day(long long utc_day) {
  return date_of_day_number(static_cast<DayNumber>(kDayNumberUnixEpoch + utc_day));
}

// The UTC days at whose end a second was added, 1972 to 2016; none has been dropped so far.
constexpr std::array<CivilDate, 27> kLeapSecondDays = {{
    {1972, 6, 30},  {1972, 12, 31}, {1973, 12, 31}, {1974, 12, 31}, {1975, 12, 31}, {1976, 12, 31}, {1977, 12, 31},
    {1978, 12, 31}, {1979, 12, 31}, {1981, 6, 30},  {1982, 6, 30},  {1983, 6, 30},  {1985, 6, 30},  {1987, 12, 31},
    {1989, 12, 31}, {1990, 12, 31}, {1992, 6, 30},  {1993, 6, 30},  {1994, 6, 30},  {1995, 12, 31}, {1997, 6, 30},
    {1998, 12, 31}, {2005, 12, 31}, {2008, 12, 31}, {2012, 6, 30},  {2015, 6, 30},  {2016, 12, 31},
}};

bool last_day_of_month(long long utc_day) { return date_of_utc_day(utc_day + 1).day == 1; }

// The day of the month of the n-th Sunday (n >= 1) of a month; n = 0 for the last.
int sunday_of(int year, int month, int n) {
  if (n == 0) {
    const int next_month = month == 12 ? 1 : month + 1;
    const int next_year = month == 12 ? year + 1 : year;
    const DayNumber last = day_number_of(next_year, next_month, 1) - 1;
    return date_of_day_number(last - (weekday_index(last) + 1) % 7).day;
  }
  const int first_weekday = weekday_index(day_number_of(year, month, 1));  // 0 Monday
  const int first_sunday = 1 + (6 - first_weekday + 7) % 7;
  return first_sunday + 7 * (n - 1);
}

struct DaylightYear {
  long long begins = 0, ends = 0;  // UTC days of the changes
  bool any = false;
};

// Daylight time in the U.S. by the rule of the year.
DaylightYear daylight_year(int year) {
  DaylightYear y;
  if (year < 1967) return y;
  y.any = true;
  if (year >= 2007) {
    y.begins = utc_day_of(year, 3, sunday_of(year, 3, 2));
    y.ends = utc_day_of(year, 11, sunday_of(year, 11, 1));
    return y;
  }
  y.ends = utc_day_of(year, 10, sunday_of(year, 10, 0));
  if (year >= 1987) {
    y.begins = utc_day_of(year, 4, sunday_of(year, 4, 1));
  } else if (year == 1974) {
    y.begins = utc_day_of(1974, 1, 6);  // the energy crisis: the year round, nearly
  } else if (year == 1975) {
    y.begins = utc_day_of(1975, 2, 23);
  } else {
    y.begins = utc_day_of(year, 4, sunday_of(year, 4, 0));
  }
  return y;
}

// The UTC days after the leap seconds: where UT1 - UTC jumps up by a second.
long long day_after_leap(size_t i) {
  const CivilDate d = kLeapSecondDays[i];
  return utc_day_of(d.year, d.month, d.day) + 1;
}

}  // namespace

UtcSecond utc_second_at(long long seconds_since_1970) {
  const long long day = seconds_since_1970 >= 0 ? seconds_since_1970 / 86400 : -((-seconds_since_1970 + 86399) / 86400);
  return {day, static_cast<int>(seconds_since_1970 - day * 86400)};
}

bool leap_second_after(long long utc_day) {
  const CivilDate d = date_of_utc_day(utc_day);
  return std::find(kLeapSecondDays.begin(), kLeapSecondDays.end(), d) != kLeapSecondDays.end();
}

int acts_leap_flag(const UtcSecond& s) {
  if (s.second == kLeapSecond) return 0;
  const CivilDate d = date_of_utc_day(s.day);
  const long long last = d.month == 12 ? utc_day_of(d.year + 1, 1, 1) - 1 : utc_day_of(d.year, d.month + 1, 1) - 1;
  return leap_second_after(last) ? 1 : 0;
}

UtcSecond next_utc_second(const UtcSecond& s, const ForcedCodes& forced) {
  const int flag = forced.leap.value_or(acts_leap_flag(s));
  const bool month_end = last_day_of_month(s.day);
  if (s.second == kLeapSecond) return {s.day + 1, 0};
  if (month_end && flag == 1 && s.second == 86399) return {s.day, kLeapSecond};
  if (month_end && flag == 2 && s.second == 86398) return {s.day + 1, 0};
  if (s.second == 86399) return {s.day + 1, 0};
  return {s.day, s.second + 1};
}

int acts_dst_code(long long utc_day) {
  const DaylightYear y = daylight_year(date_of_utc_day(utc_day).year);
  if (!y.any) return 0;
  if (utc_day <= y.begins && y.begins - utc_day <= kDstNoticeDays) return 51 + static_cast<int>(y.begins - utc_day);
  if (utc_day <= y.ends && y.ends - utc_day <= kDstNoticeDays) return 1 + static_cast<int>(y.ends - utc_day);
  return utc_day > y.begins && utc_day < y.ends ? 50 : 0;
}

int acts_dut1_tenths(long long utc_day) {
  const long long first = day_after_leap(0);
  if (utc_day < utc_day_of(1972, 1, 1)) return 0;
  // The interval between two jumps (UTC began on 1972-01-01 with one of its own); after the last
  // jump the fall goes on at the pace of the last interval, and stops at -0.5 s.
  long long from = utc_day_of(1972, 1, 1), to = first;
  for (size_t i = 0; i < kLeapSecondDays.size(); ++i) {
    if (utc_day < day_after_leap(i)) break;
    from = day_after_leap(i);
    to = i + 1 < kLeapSecondDays.size() ? day_after_leap(i + 1) : from + (from - day_after_leap(i - 1));
  }
  const double fraction = std::min(1.0, static_cast<double>(utc_day - from) / static_cast<double>(to - from));
  return static_cast<int>(std::lround(5.0 - 10.0 * fraction));
}

std::string acts_header() {
  return "\r\nNational Institute of Standards and Technology\r\n"
         "Telephone Time Service, Generator 3B (simulated)\r\n"
         "\r\n"
         "Enter question mark \"?\" for HELP\r\n"
         "                         D  L D\r\n"
         " MJD  YR MO DA H  M  S  ST S UT1 msADV         OTM\r\n";
}

std::string acts_time_code(const UtcSecond& s, double advance_ms, const ForcedCodes& forced) {
  const CivilDate d = date_of_utc_day(s.day);
  const double advance = std::clamp(advance_ms, 0.0, 999.9);
  const int dst = std::clamp(forced.dst.value_or(acts_dst_code(s.day)), 0, 99);
  const int leap = std::clamp(forced.leap.value_or(acts_leap_flag(s)), 0, 9);
  const int dut1 = std::clamp(forced.dut1_tenths.value_or(acts_dut1_tenths(s.day)), -9, 9);
  // The added second is the 61st of the day's last minute.
  const int of_day = std::min(s.second, kLeapSecond - 1);
  const int second = s.second == kLeapSecond ? 60 : of_day % 60;
  char text[128];
  std::snprintf(text, sizeof text, "%05lld %02d-%02d-%02d %02d:%02d:%02d %02d %d %c.%d %05.1f UTC(NIST) ",
                s.day + kMjdOfUnixEpoch, d.year % 100, d.month, d.day, of_day / 3600, of_day / 60 % 60, second, dst,
                leap, dut1 < 0 ? '-' : '+', std::abs(dut1), advance);
  return text;
}

}  // namespace tks
