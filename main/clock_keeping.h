// How the machine's clock keeps the time modes (Standard, Daylight, Universal, Local Mean), which
// decides what a change of mode, the automatic change between Standard and Daylight time, a
// journey across zones and a new longitude do. There are two kinds of machine, and a session
// takes the one its clock is, once, when it is made:
//
//   - A PC whose DOS clock keeps local time itself (DOS, and the simulated PC of DOS): the clock
//     is the local time, so each of those moves it by its shift, an uncounted adjustment with a
//     history line; the time zone is the user's to enter, and the automatic change follows the
//     U.S. calendar rule of the year (main/local_clock_keeping.cc).
//   - A machine whose system clock counts Universal time (Linux, and the simulated PC made with
//     tkssim new --utc): its zone decides local time, and each of those only changes how the DOS
//     clock shows the one clock; only corrections move it (main/universal_clock_keeping.h).
//
// Everything in the program that differs between the two goes through this interface.
#pragma once

#include <memory>

#include "common/time_mode.h"
#include "main/adjustment.h"
#include "main/session.h"

namespace tks {

class ClockKeeping {
 public:
  virtual ~ClockKeeping() = default;

  // Takes what the machine says of local time into the session: at start once the data file is
  // loaded, and before each key of the main loop. A notice for the user may be left in
  // zone_notice.
  virtual void follow_machine_zone(Session& s) = 0;

  // The clock's mode becomes m (the Mode menu; the automatic change). display_offset is 0
  // afterwards. kClocksSet when the clock keeps m now, else what became of the move.
  virtual AdjustmentOutcome change_clock_mode(Session& s, TimeMode m) = 0;

  // Standard or Daylight time as the season says, for a clock keeping either (every automatic
  // adjustment with the automatic change on). kClocksSet unless a change was due and not made.
  virtual AdjustmentOutcome automatic_dst_change(Session& s) = 0;

  // The Utilities menu's travel across time zones, in the dialog area (cleared, the cursor at
  // row 12).
  virtual void travel(Session& s) = 0;

  // The longitude the Setup dialog read (Enter alone changes nothing and does not come here).
  virtual void change_longitude(Session& s, double longitude) = 0;

  // The Setup time-zone dialog once it has shown the zone stored now.
  virtual void change_time_zone(Session& s) = 0;
};

// The kind the clock is: Universal-time keeping where it has a Universal-time system clock, else
// (also without a clock at all) local-time keeping.
std::unique_ptr<ClockKeeping> make_clock_keeping(ClockDevice* clock);

// The session's clock keeping follows the machine's zone (ClockKeeping::follow_machine_zone).
void follow_machine_zone(Session& s);

// Says zone_notice, if there is one, and clears it: a line of the report in Auto mode, a message
// with a key wait on the interactive screen. Before that screen is up it waits for it.
void tell_zone_notice(Session& s);

}  // namespace tks
