// The time modes a clock can keep, and the seconds between two of them.
#pragma once

namespace tks {

// A time mode as a code. The codes are spaced so that the difference of any two of them names
// the pair: 1 Standard and Daylight, 2 Daylight and Universal, 3 Standard and Universal,
// 4 Universal and Local Mean, 6 Daylight and Local Mean, 7 Standard and Local Mean.
using TimeMode = double;
namespace time_mode {
constexpr TimeMode kStandard = -1.0;
constexpr TimeMode kDaylight = 0.0;
constexpr TimeMode kUniversal = 2.0;
constexpr TimeMode kLocalMean = 6.0;
constexpr TimeMode kNoName = -2.0;  // no mode: no name under the adjusted display
}  // namespace time_mode

bool is_time_mode(TimeMode m);

// The seconds to add to a clock keeping mode `from` to show mode `to`, with the time zone (hours
// from Universal to local standard time) and the longitude (degrees, east positive). A code that
// names no mode (a damaged data file) would give a difference that only looks like a pair, so it
// shifts nothing.
double mode_shift_between(TimeMode from, TimeMode to, double time_zone_hours, double longitude_degrees);

}  // namespace tks
