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
#include <vector>

#include "common/calendar.h"
#include "platform/clock_device.h"
#include "platform/utc_correction.h"

namespace tks {

struct Accessory;

// The fields at positions 7-8 (year of the century), 10-11, 13-14, 16-17, 19-20 and 22-23, each
// the number its two characters begin with (0 when there is none). The century comes from the
// Modified Julian Day in positions 1-5, so that lines dated from 2000 on get their year right;
// a line without one is taken as 1980 to 2079. The service names whole seconds: the hundredths
// are 0.
ClockFields time_code_fields(std::string_view line);

// True when the line is a time code that can be evaluated: two-digit fields with their
// separators, a date of the calendar and a time of day (a leap second included).
bool is_time_code(std::string_view line);

// The Universal time the line names, as a ClockValue.
ClockValue service_clock_value(std::string_view line);


// A marker line of the call and the PC's clock as it read the moment its marker came in.
struct MarkerReading {
  std::string line;  // the time-code line, its marker last
  ComparableReading at;
};

// The correction the markers measured: each line's time against the clock's reading at its own
// marker (correction_against), and of those the median. Only the lines sent with the corrected
// advance ("#") count when there are any: a "*" line comes with the service's default advance,
// before it has measured this line's delay. The clock is read up to a tick apart from the
// marker's arrival on a PC (its tick count), and later whenever the machine was busy when the
// marker came in; the median of ten readings, at ten phases of the tick, stands clear of both.
// Lines that are no time code do not count, nor those before a leap second in the call. Nothing when none is left, or when the clock's time
// mode cannot be told from Universal time (a damaged zone or longitude).
std::optional<double> measured_correction(const std::vector<MarkerReading>& markers, TimeMode clock_mode,
                                          double time_zone_hours, double longitude_degrees);

// After the last marker line: the correction the call's marker lines measured
// (measured_correction) into time_service_correction, and the result on the screen. When the
// correction cannot be had (a damaged data file's zone or longitude on a PC whose clock keeps
// local time), nothing is measured, time_service_correction keeps the failure value the call
// started with, the screen says why, and the result is false.
bool finish_time_service_call(Accessory& a, const std::vector<MarkerReading>& markers);

}  // namespace tks
