// The correction a Universal-time reference gives the system clock: the seconds to add to the
// clock's reading to get the reference's time, in the time mode the clock keeps. Every time
// reference (the modem's call to the time service, any other accessory) turns its Universal time
// into the stored correction here and nowhere else.
//
// A DOS clock keeps local time itself, so the reference's Universal time is first moved into the
// clock's time mode by the zone and longitude the data file holds. A system clock that counts
// Universal time (the real machine) is compared with the reference directly: its error is the
// same number of seconds in every time mode it is shown in, whatever TZ or the data file say.
#pragma once

#include <functional>
#include <optional>

#include "common/calendar.h"
#include "common/time_mode.h"
#include "platform/clock_device.h"

namespace tks {

// Seconds to add to a clock kept in clock_mode to get Universal time.
double utc_shift(TimeMode clock_mode, double time_zone_hours, double longitude_degrees);

// Seconds since midnight from the timer tick count, as a 32-bit float.
float tick_seconds(ClockDevice& clock);

// The DOS clock as a ClockValue, read at the start of a timer tick. The last two seconds before
// midnight are waited out, so that the date and the time belong to the same day.
// `before_each_look`, when given, is called just before each look at the tick count while the
// change is awaited: the tick began after the last call but one and before the last, which lets a
// caller with a clock of its own (the network's) tell when the reading was true.
ClockValue read_tick_clock(ClockDevice& clock, const std::function<void()>& before_each_look = nullptr);

// A reading of the PC's clock to compare with a reference at the same moment.
struct ComparableReading {
  ClockValue value = 0;
  bool universal = false;  // Universal time itself (a system clock that counts it), else the DOS clock
};

// The clock read for a comparison: a system clock that counts Universal time at once, a DOS clock
// at the start of a timer tick (read_tick_clock). `before_each_look` as for read_tick_clock; for
// the reading at once it is called just before and just after it.
ComparableReading read_for_comparison(ClockDevice& clock, const std::function<void()>& before_each_look = nullptr);

// The clock read for a comparison at this very moment, for a reference whose time belongs to an
// instant already past when the reading could wait (the arrival of an on-time marker): a system
// clock that counts Universal time with all its resolution, a DOS clock by its tick count as it
// stands (tick_seconds, one tick's resolution, as a PC reads it), with the date that goes with it
// even when midnight passes between the two reads. The count changed somewhere up to a tick
// before the reading, so a DOS reading is the middle of the tick it stands in: half a tick later
// than the count, and within half a tick of the clock's true time. Nothing here waits.
ComparableReading read_for_comparison_at_once(ClockDevice& clock);

// The correction a reading and the reference's Universal time at the same moment give. Nothing
// when the clock's time mode cannot be told from Universal time: a time zone or longitude that is
// no usable number (a damaged data file), which would give a correction that is not a number or
// absurdly large.
std::optional<double> correction_against(const ComparableReading& reading, ClockValue reference_utc,
                                         TimeMode clock_mode, double time_zone_hours, double longitude_degrees);

// The correction against `reference_utc`, Universal time as a ClockValue, with the clock read
// now (read_for_comparison, correction_against).
std::optional<double> utc_correction(ClockDevice& clock, ClockValue reference_utc, TimeMode clock_mode,
                                     double time_zone_hours, double longitude_degrees);

}  // namespace tks
