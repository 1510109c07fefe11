// Time modes on a machine whose system clock counts Universal time (the real Linux machine).
//
// There the kernel's clock is one Universal-time clock and the machine's time zone (TZ, else
// /etc/localtime) says what local time it is; the program's time mode only says how the DOS
// clock shows that clock. So on such a machine:
//   - Standard and Daylight time are the zone's: its standard offset and whether daylight saving
//     time is in force now come from the zone, and the program follows them when they change;
//     Universal and Local Mean time remain the user's choice.
//   - A change of mode, of the zone, of daylight saving or of the longitude moves no clock: the
//     DOS clock shows the one clock differently, and the clock values in the records move with
//     what it shows, so that elapsed times stay the clock's own running time.
//   - Only corrections (F2, F4, F5, F8, Auto) set the clock, by exactly their amount.
// On a PC whose DOS clock keeps local time itself (the simulated PC, as DOS) none of this
// applies: a change of mode moves the clock, as the time-mode operations do there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "main/session.h"

namespace tks {

// The Universal-time clock under the session's DOS clock, or nullptr.
UniversalSystemClock* universal_clock(const Session& s);

// The whole seconds a clock keeping mode m shows ahead of Universal time at this zone and
// longitude; nothing for a code that names no mode, or a zone or longitude that is no usable
// number (a damaged data file, an absurd entry).
std::optional<int64_t> shown_ahead_of_universal(TimeMode m, double time_zone_hours, double longitude_degrees);

// Shows the clock in mode m at the zone and longitude given, which the session keeps from now
// on; the clock values of the records move by what the shown time moved. No clock is set and no
// history line is written: the machine's clock did not change. False, with nothing changed, when
// the mode cannot be shown there.
bool show_clock_in(Session& s, TimeMode m, double time_zone_hours, double longitude_degrees);

// Takes the zone's standard offset and, for a clock keeping Standard or Daylight time, the
// daylight-saving state of the present moment, and shows the clock accordingly. Where the
// session's values differed (the data file's zone, a change of daylight saving since), a notice
// for the user is left in zone_notice. Nothing on a PC without a Universal-time clock.
void follow_host_zone(Session& s);

// The Mode menu's change to m: Universal or Local Mean as asked; for Standard or Daylight the
// one the zone has now, with a notice when that is not the one asked for.
void change_shown_mode(Session& s, TimeMode m);

// Says zone_notice, if there is one, and clears it: a line of the report in Auto mode, a message
// with a key wait on the interactive screen. Before that screen is up it waits for it.
void tell_zone_notice(Session& s);

// "UTC-5, daylight time now (EDT)": the zone as a user reads it.
std::string zone_description(const CivilZone& zone);

}  // namespace tks
