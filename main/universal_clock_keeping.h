// Time modes on a machine whose system clock counts Universal time (the real Linux machine, and
// the simulated PC made with tkssim new --utc).
//
// There the system clock is one Universal-time clock and the machine's time zone (TZ, else
// /etc/localtime; the simulated PC's zone) says what local time it is; the program's time mode
// only says how the DOS clock shows that clock. So on such a machine:
//   - Standard and Daylight time are the zone's: its standard offset and whether daylight saving
//     time is in force now come from the zone, and the program follows them when they change;
//     Universal and Local Mean time remain the user's choice.
//   - A change of mode, of the zone, of daylight saving or of the longitude moves no clock: the
//     DOS clock shows the one clock differently, and the clock values in the records move with
//     what it shows, so that elapsed times stay the clock's own running time.
//   - Only corrections (F2, F4, F5, F8, Auto) set the clock, by exactly their amount.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "main/clock_keeping.h"
#include "main/session.h"

namespace tks {

std::unique_ptr<ClockKeeping> make_universal_clock_keeping(UniversalSystemClock& clock);

// The whole seconds a clock keeping mode m shows ahead of Universal time at this zone and
// longitude; nothing for a code that names no mode, or a zone or longitude that is no usable
// number (a damaged data file, an absurd entry).
std::optional<int64_t> shown_ahead_of_universal(TimeMode m, double time_zone_hours, double longitude_degrees);

// Shows the clock in mode m at the zone and longitude given, which the session keeps from now
// on; the clock values of the records move by what the shown time moved. No clock is set and no
// history line is written: the machine's clock did not change. False, with nothing changed, when
// the mode cannot be shown there.
bool show_clock_in(Session& s, UniversalSystemClock& clock, TimeMode m, double time_zone_hours,
                   double longitude_degrees);

// "UTC-5, daylight time now (EDT)": the zone as a user reads it.
std::string zone_description(const CivilZone& zone);

}  // namespace tks
