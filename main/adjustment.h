// The clock adjustment engine: the one routine that sets the clocks, and the bookings of the
// clock-speed measurement for both system types. It writes nothing on the screen: every change
// returns what became of it, and the caller tells the user (main/notices.h).
//
// Type 1: an add-on battery clock is the master and is never changed; the DOS clock is set from
// it (by the user's command) before every automatic adjustment and then corrected by the whole
// correction in effect. Type 2: the RTC is the master; it is corrected in whole seconds and the
// DOS clock is kept a carried fraction of a second ahead of it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "main/session.h"

namespace tks {

enum class AdjustmentOutcome {
  // The clocks were set and the change booked (something on the way may still have gone wrong:
  // see the problems).
  kClocksSet,
  // The new time would lie outside 1980 to 2099, or the amount is no usable number: nothing was
  // set or stored.
  kDateRefused,
  // The data file could not be prepared for the booking (a full disk, a directory that cannot
  // be written): no clock was set.
  kNotBooked,
  // The platform refused to set the clock (no right to, a date it does not take): nothing was
  // booked and no history line written.
  kSetRefused,
};

// What a clock change did.
struct AdjustmentResult {
  AdjustmentOutcome outcome = AdjustmentOutcome::kClocksSet;
  // The seconds the clocks were moved by, as booked (on a type-2 system with an RTC the whole
  // seconds of the RTC and the change of the carried fraction together); 0 when none moved.
  double amount = 0.0;
  // What the user is to hear of, in the order it happened: each a step the run meant to do and
  // did not (a clock left alone, a booking or history line not stored, why the clock was not set).
  std::vector<std::string> problems;

  bool clocks_set() const { return outcome == AdjustmentOutcome::kClocksSet; }
};

// What a clock change enters into the records once the clocks are set: `applied` the amount
// applied then, `set_to` the clock value the clocks were set to (a reading of the corrected clock
// at that instant), the anchor of a type-2 interval.
using Booking = std::function<void(Session&, double applied, ClockValue set_to)>;

// Moves `asked` seconds into the DOS clock (and on type 2 with an RTC into the RTC, in whole
// seconds, carrying the fraction in dos_ahead_of_rtc), books it and appends the history line.
// Waits while the present or the new time lies within a few seconds of midnight.
//
// The clocks and the data file move together: the new data file is prepared before any clock is
// set (kNotBooked when it cannot be), `book` enters the change into the records right after the
// sets, and the file is committed with them at once; only then comes the history line. On a
// type-2 system with an RTC the master clock is set and the change committed before the DOS clock
// is derived from the RTC (which waits for its next second): every start derives it anew.
//
// Signals that end the program (SIGTERM, SIGINT, SIGHUP, SIGQUIT) wait from the first set until
// the history line is written, and in Auto mode until the run ends (Session::report_hold): a
// booked change always has its line in the history and its lines in the report.
//
// The live display's offset is 0 afterwards, whatever became of the change: the clock now shows
// what the display showed, or the change is dropped. Nothing is booked unless the clocks were set.
AdjustmentResult apply_adjustment(Session& s, double asked, const Booking& book = nullptr);

// F2 (and the first step of F5 and F8): applies and counts the amount as drift of the clock.
AdjustmentResult adjust_and_count(Session& s, double amount);
// F4, and the shifts of time mode, travel and longitude: moves the clock without entering the rate.
AdjustmentResult adjust_uncounted(Session& s, double amount);
// The unattended correction's booking of the amount applied. `computed_at`: the clock reading the
// amount was computed from; the new type-2 interval starts at that instant of the corrected clock
// (the reading plus the amount), so the seconds then spent waiting for the clocks are counted by
// the next correction instead of being lost.
void book_automatic_adjustment(Session& s, double applied, ClockValue computed_at);
// `amount` applied and booked as the unattended correction computed at `computed_at`.
AdjustmentResult adjust_automatically(Session& s, double amount, ClockValue computed_at);

}  // namespace tks
