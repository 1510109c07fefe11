// The live time display: the SYSTEM TIME, ADJUSTMENT and ADJUSTED DISPLAY lines refreshed while
// the program waits for a key, the step bar and the direct entry of the display offset, and the
// Julian field that begins each time line.
#pragma once

#include "common/calendar.h"
#include "common/keys.h"
#include "main/session.h"

namespace tks {

// Cuts display_offset to -215000000000 ... 250000000000 seconds (about 6800 years back and 7900
// ahead, so every date the adjusted display can show has a day number and fits its fields); an
// offset that is no number at all (a damaged record 27) becomes 0.
void limit_display_offset(Session& s);

// Refreshes the time lines until a key arrives and returns it. Between refreshes it waits on the
// keyboard until the timer tick that brings the next tenth shown (never longer than 0.2 s), so
// every tenth appears as its tick brings it while the pass uses almost no CPU; it never moves the
// clock itself.
KeyCode run_display_pass(Session& s);
// Key b: the tick tone on or off. Switched on, it keeps the system time and adjustment lines as
// they show now; from then on only the adjusted display is refreshed.
void toggle_tick_tone(Session& s);
// Writes the time line of row 3 or 7 for current_time + offset; returns its day number.
DayNumber write_time_line(Session& s, int row, double offset);
// Wraps the index (modulo 8), sets step_index and step_amount, draws the step bar on row 6.
void select_step(Session& s, int index);
// The direct-entry dialog of key e.
void enter_display_offset(Session& s);
// The Julian day (or, with julian_decimal, the Julian date referenced to Universal time, through
// zone_days as the clock's mode, time zone and longitude now give it) at (row, 3) for the clock
// value t; 20 characters either way.
void write_julian_field(Session& s, int row, ClockValue t);

}  // namespace tks
