// Day numbers and clock values: the two numeric forms all date and clock arithmetic uses.
//
// A DayNumber is the Julian Day Number of a Gregorian date, but naming the civil day that begins at
// local midnight (no noon offset). A ClockValue is DayNumber * 86400 + seconds since local midnight,
// in whatever time mode the system clock keeps.
#pragma once

#include <cstdint>
#include <string_view>

namespace tks {

using DayNumber = int32_t;
using ClockValue = double;

constexpr double kSecondsPerDay = 86400.0;
constexpr DayNumber kDayNumber1980 = 2444240;       // 1980-01-01, the first day DOS accepts
constexpr DayNumber kDayNumberUnixEpoch = 2440588;  // 1970-01-01

struct CivilDate {
  int16_t year = 0;
  int16_t month = 0;
  int16_t day = 0;
  bool operator==(const CivilDate&) const = default;
};

struct ClockFields {
  int16_t year = 0, month = 0, day = 0;
  int16_t hour = 0, minute = 0, second = 0, hundredths = 0;
  bool operator==(const ClockFields&) const = default;
};

// The Fliegel-Van Flandern formula. Returns -1 when the month or the day is out of range; a day
// past the end of its month (February 30) is accepted and counts on into the next month. Every
// year a 16-bit year field holds, -32768 to 32767, is counted in the proleptic Gregorian calendar.
DayNumber day_number_of(int year, int month, int day);

// The inverse, for the day numbers of those years (-10247206 to 13689325).
CivilDate date_of_day_number(DayNumber n);

// True when year-month-day is a day of the calendar (not February 30, not month 13).
bool is_calendar_date(int year, int month, int day);

// Splits a clock value into date and time fields, hundredths rounded half to even. The day is taken
// before the rounding, so a value within half a hundredth before midnight reads 24:00:00.00.
ClockFields split_clock_value(ClockValue v);

// 0 Monday ... 6 Sunday.
int weekday_index(DayNumber n);

// "MonTueWedThuFriSatSun": the name of weekday index k.
std::string_view weekday_name(int index);

}  // namespace tks
