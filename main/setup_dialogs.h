// The Setup menu's dialogs: time zone, battery-clock command, longitude, colours, and the
// switch for history recording.
#pragma once

#include <string>

#include "main/session.h"

namespace tks {

void enter_time_zone(Session& s);
void enter_battery_clock_command(Session& s);
void enter_longitude(Session& s);
void select_colour_scheme(Session& s);
// On and off, with the TKS directory only: without it the log would land in whatever directory
// the program happens to be started from.
void toggle_history_recording(Session& s);

}  // namespace tks
