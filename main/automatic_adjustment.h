// The unattended correction: the drift since the last correction (elapsed time / adjustment
// factor) applied and booked, then the change between Standard and Daylight time when it is
// switched on, with its report at the cursor. It is the whole of an Auto mode run
// (`ticksmith A`) and the Utilities menu's item "a".
#pragma once

#include "main/session.h"
#include "platform/command_processor.h"

namespace tks {

// False when no clock adjustment was made: a system type other than 1 or 2, a battery-clock
// command that failed, a clock that refused the set, a data file that could not be prepared
// (nothing was booked then), and in Auto mode a correction that would take the date outside 1980
// to 2099 (nothing set or stored: the run ends). Interactively such a correction is booked as an
// amount of 0. A change between Standard and Daylight time after the correction that would leave
// the range is reported as a step not done.
bool automatic_adjustment(Session& s);

// Runs the type-1 battery-clock command through the command processor and waits for it, at most
// kBatteryCommandTimeLimit seconds; returns what became of it. Its output is captured, and in
// Auto mode shown in the report, at most kBatteryCommandOutputBound bytes of it. A blank command
// is a success without a shell.
CommandOutcome run_battery_clock_command(Session& s);

}  // namespace tks
