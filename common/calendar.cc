#include "common/calendar.h"

#include <cmath>

namespace tks {

namespace {

// The Fliegel-Van Flandern formulas count correctly from 1 March of the year -4800 on: before it
// their divisions, which truncate toward zero, meet negative numbers and go a day or more astray.
// The Gregorian calendar repeats itself every 400 years, which are 146097 days, so an earlier date
// is counted whole cycles later and the cycles' days are taken off again.
constexpr int32_t kYearsPerCycle = 400;
constexpr int32_t kDaysPerCycle = 146097;
constexpr int32_t kFirstCountedYear = -4800;  // from its 1 March, the start of a formula year

DayNumber formula_day_number(int32_t year, int32_t month, int32_t day) {
  const int32_t a = (month - 14) / 12;  // -1 for January and February, which count with the year before
  const int32_t p = ((year + a) * 1461 + 7012800) / 4;
  const int32_t q = (367 * (month - 2 - 12 * a)) / 12;
  const int32_t r = (3 * ((year + a + 4900) / 100)) / 4;
  return p + q + day - 32075 - r;
}

const DayNumber kFirstCountedDay = formula_day_number(kFirstCountedYear, 3, 1);

}  // namespace

DayNumber day_number_of(int year, int month, int day) {
  if (month < 1 || month > 12 || day < 1 || day > 31) return -1;
  const int32_t formula_year = year + (month - 14) / 12;
  int32_t cycles = 0;
  if (formula_year < kFirstCountedYear) {
    cycles = (kFirstCountedYear - formula_year + kYearsPerCycle - 1) / kYearsPerCycle;
  }
  return formula_day_number(year + kYearsPerCycle * cycles, month, day) - kDaysPerCycle * cycles;
}

CivilDate date_of_day_number(DayNumber n) {
  int32_t cycles = 0;
  if (n < kFirstCountedDay) cycles = (kFirstCountedDay - n + kDaysPerCycle - 1) / kDaysPerCycle;
  int32_t l = n + kDaysPerCycle * cycles + 68569;
  const int32_t c = (4 * l) / 146097;
  l = l - (146097 * c + 3) / 4;
  const int32_t i = (4000 * (l + 1)) / 1461001;
  l = l - (1461 * i) / 4 + 31;
  const int32_t j = (80 * l) / 2447;
  CivilDate d;
  d.day = static_cast<int16_t>(l - (2447 * j) / 80);
  const int32_t k = j / 11;
  d.month = static_cast<int16_t>(j + 2 - 12 * k);
  d.year = static_cast<int16_t>(100 * (c - 49) + i + k - kYearsPerCycle * cycles);
  return d;
}

bool is_calendar_date(int year, int month, int day) {
  const DayNumber n = day_number_of(year, month, day);
  if (n < 0) return false;
  const CivilDate d = date_of_day_number(n);
  return d.year == year && d.month == month && d.day == day;
}

ClockFields split_clock_value(ClockValue v) {
  const auto d = static_cast<DayNumber>(std::floor(v / kSecondsPerDay));
  const double s = v - static_cast<double>(d) * kSecondsPerDay;
  const auto t = static_cast<int32_t>(std::nearbyint(s * 100.0));  // default rounding: half to even
  ClockFields f;
  const int32_t hour = t / 360000;
  const int32_t minute = t / 6000 - 60 * hour;
  const int32_t second = t / 100 - 3600 * hour - 60 * minute;
  f.hour = static_cast<int16_t>(hour);
  f.minute = static_cast<int16_t>(minute);
  f.second = static_cast<int16_t>(second);
  f.hundredths = static_cast<int16_t>(t - 360000 * hour - 6000 * minute - 100 * second);
  const CivilDate date = date_of_day_number(d);
  f.year = date.year;
  f.month = date.month;
  f.day = date.day;
  return f;
}

int weekday_index(DayNumber n) {
  // n - 7 * floor(n / 7), for negative day numbers too.
  const int32_t q = n / 7 - ((n % 7 != 0 && n < 0) ? 1 : 0);
  return n - 7 * q;
}

std::string_view weekday_name(int index) {
  static constexpr std::string_view kNames = "MonTueWedThuFriSatSun";
  return kNames.substr(3 * static_cast<size_t>(index), 3);
}

}  // namespace tks
