// The ACTS time code and the correction it gives.
//
// A time-code line of the NIST Automated Computer Time Service reads, for example,
//   50392 96-11-05 14:05:03 00 0 +.1 045.0 UTC(NIST) *
// Modified Julian Day, date, time (UTC), daylight-saving countdown, leap-second flag, UT1
// correction, advance of the on-time marker in milliseconds, the time scale's label and the
// on-time marker itself. The accessory evaluates only the date and time fields, at fixed
// character positions, and the Modified Julian Day for the century.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/calendar.h"
#include "common/data_file.h"
#include "platform/clock_device.h"

namespace tks {

struct Accessory;

struct TimeCodeFields {
  int16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool operator==(const TimeCodeFields&) const = default;
};

// The fields at positions 7-8 (year of the century), 10-11, 13-14, 16-17, 19-20 and 22-23, each
// the number its two characters begin with (0 when there is none). The century comes from the
// Modified Julian Day in positions 1-5, so that lines dated from 2000 on get their year right;
// a line without one is taken as 1980 to 2079.
TimeCodeFields time_code_fields(std::string_view line);

// True when the line is a time code that can be evaluated: two-digit fields with their
// separators, a date of the calendar and a time of day (a leap second included).
bool is_time_code(std::string_view line);

// The Universal time the line names, as a ClockValue.
ClockValue service_clock_value(std::string_view line);

// Seconds to add to a clock kept in clock_mode to get Universal time.
double utc_shift(double clock_mode, double time_zone_hours, double longitude_degrees);

// Seconds since midnight from the timer tick count, as a 32-bit float.
float tick_seconds(ClockDevice& clock);

// The system clock as a ClockValue, read at the start of a timer tick. The last two seconds
// before midnight are waited out, so that the date and the time belong to the same day.
// `before_each_look`, when given, is called just before each look at the tick count while the
// change is awaited: the tick began after the last call but one and before the last, which lets
// a caller with a clock of its own (the network's) tell when the reading was true.
ClockValue read_tick_clock(ClockDevice& clock, const std::function<void()>& before_each_look = nullptr);

// The correction a comparison with a time standard gives: the seconds to add to the PC clock's
// reading to get the standard's time in the time mode the clock keeps (clock_mode, with the data
// file's time zone and longitude). `universal` is the standard's Universal time and `reading` the
// PC's clock at the same moment (read_tick_clock), both ClockValues. Both accessories, the modem
// and the network one, measure through here. A time zone or longitude that is no usable number
// (a damaged data file) would give a correction that is not a number or absurdly large: nothing
// then.
std::optional<double> time_service_correction_of(const PersistentState& state, ClockValue universal,
                                                  ClockValue reading);

// The two lines that report a stored correction.
inline constexpr const char* kComparedLine = "   System clock has been compared to the time standard.";
std::string adjustment_stored_line(double correction);

// After the last marker line: the correction (service time - clock reading - utc_shift) into
// time_service_correction, and the result on the screen. A time zone or longitude that is no
// usable number (a damaged data file) would give a correction that is not a number or absurdly
// large: then nothing is measured, time_service_correction keeps the failure value the call
// started with, the screen says why, and the result is false.
bool finish_time_service_call(Accessory& a, std::string_view line);

}  // namespace tks
