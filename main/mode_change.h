// Changes of the time mode the clock keeps (Standard, Daylight, Universal, Local Mean; the codes
// and the seconds between two modes are in common/time_mode.h): the shift to another mode, the
// change of the clock's own mode, and the automatic change between Standard and Daylight time.
// What the last two do depends on the machine's clock (main/clock_keeping.h).
#pragma once

#include "main/adjustment.h"
#include "main/session.h"

namespace tks {

// The seconds to add to a clock keeping clock_mode to show mode m; 0 when either code names no
// mode.
double mode_shift_seconds(const Session& s, TimeMode m);
// display_offset = mode_shift_seconds (replacing whatever offset the display had).
void mode_shift(Session& s, TimeMode m);

// Makes m the clock's mode. On a PC whose DOS clock keeps local time the clock moves by the shift
// (an uncounted adjustment); when it could not be moved it keeps its old mode and the user is
// told why. On a machine whose clock counts Universal time no clock moves: the clock is shown in
// the new mode (main/universal_clock_keeping.h), and the result is kClocksSet. display_offset is
// 0 afterwards. Returns kClocksSet when the clock keeps m now (moved, or nothing to move), else
// what became of the move.
AdjustmentOutcome change_clock_mode(Session& s, TimeMode m);

// Switches the clock to Daylight or Standard time as the season says, never for a clock keeping
// Universal or Local Mean time. On a PC whose DOS clock keeps local time the U.S. calendar rule of
// the year decides (since 2007 the second Sunday in March to the first Sunday in November; before,
// the first Sunday in April to the last Sunday in October), and nothing changes in the repeated
// hour after the switch back. On a machine whose clock counts Universal time the zone's own rules
// decide, and no clock moves. Returns kClocksSet unless a change was due and not made
// (change_clock_mode's result then).
AdjustmentOutcome automatic_dst_change(Session& s);

}  // namespace tks
