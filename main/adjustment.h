// The clock adjustment engine: the one routine that sets the clocks, the unattended correction,
// and the bookkeeping of the clock-speed measurement for both system types.
//
// Type 1: an add-on battery clock is the master and is never changed; the DOS clock is set from
// it (by the user's command) before every automatic adjustment and then corrected by the whole
// correction in effect. Type 2: the RTC is the master; it is corrected in whole seconds and the
// DOS clock is kept a carried fraction of a second ahead of it.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>

#include "main/session.h"

namespace tks {

// apply_adjustment results.
constexpr int16_t kClocksSet = -1;
constexpr int16_t kDateRefused = 0;

// The correction of an Auto mode run would take the date outside 1980 to 2099: nothing was set
// or stored, and the run ends at once (thrown by automatic_adjustment).
class AutoModeDateRefused : public std::runtime_error {
 public:
  AutoModeDateRefused() : std::runtime_error("date out of range") {}
};

// The data file could not be prepared for the booking (a full disk, a directory that cannot be
// written): no clock was set.
constexpr int16_t kNotBooked = 1;

// What a clock change enters into the records once the clocks are set: display_offset holds the
// amount applied then, `set_to` the clock value the clocks were set to (a reading of the corrected
// clock at that instant), the anchor of a type-2 interval.
using Booking = std::function<void(Session&, ClockValue set_to)>;

// Moves display_offset into the DOS clock (and on type 2 with an RTC into the RTC, in whole
// seconds, carrying the fraction in dos_ahead_of_rtc), books it and appends the history line.
// Waits while the present or the new time lies within a few seconds of midnight.
//
// The clocks and the data file move together: the new data file is prepared before any clock is
// set (kNotBooked when it cannot be), `book` enters the change into the records right after the
// sets, and the file is committed with them at once; only then come the history line and the
// messages. Signals that end the program wait until the file is committed. On a type-2 system
// with an RTC the master clock is set and the change committed before the DOS clock is derived
// from the RTC (which waits for its next second): every start derives it anew.
//
// Returns kClocksSet, kDateRefused (target outside 1980 to 2099: nothing set, display_offset 0;
// on the interactive screen after a warning and a key, in Auto mode without a word),
// kNotBooked, or the result of a DOS set call that refused (nothing booked: display_offset 0, no
// history line).
int16_t apply_adjustment(Session& s, const Booking& book = nullptr);

// True for results that mean the platform refused to set the clock (as opposed to a date the
// system itself refuses).
inline bool set_was_refused(int16_t result) { return result != kClocksSet && result != kDateRefused; }

// F2 (and the first step of F5 and F8): applies and counts the amount as drift of the clock.
int16_t adjust_and_count(Session& s);
// F4, and the shifts of time mode, travel and longitude: moves the clock without entering the rate.
// Returns apply_adjustment's result, so a caller can tell whether the clock moved.
int16_t adjust_uncounted(Session& s);

// The unattended correction: elapsed time / adjustment factor, applied and booked, with its
// messages at the cursor. False when no clock adjustment was made: a system type other than 1 or
// 2, a battery-clock command that failed, a clock that refused the set, a data file that could
// not be prepared (nothing was booked then). In Auto mode a correction that would take the date
// outside 1980 to 2099 throws AutoModeDateRefused; a change between Standard and Daylight time
// after the correction that would do so is reported as a step not done.
bool automatic_adjustment(Session& s);

// Runs the type-1 battery-clock command through the command processor and waits for it, at most
// kBatteryCommandTimeLimit seconds; returns what became of it. A blank command is a success
// without a shell.
CommandOutcome run_battery_clock_command(Session& s);

// One line of a problem the user should know about: at the cursor when the program has no terminal
// of its own (Auto mode), on row 22 with a key wait on the interactive screen. Something the run
// meant to do was not done, and the exit status of Auto mode says so.
void report_problem(Session& s, const std::string& text);
// The same for a value the program repaired; nothing was left undone.
void report_warning(Session& s, const std::string& text);

// A dos_ahead_of_rtc outside 0 <= x < 1 (a damaged data file) is taken as 0, with a warning.
void check_carried_fraction(Session& s);

}  // namespace tks
