// The Utilities and Setup menus' tools and dialogs: the days-between-dates calculator, travel
// across time zones, the text viewer and the history switch, the setup dialogs and the data-file
// information screen.
#pragma once

#include <string>

#include "main/session.h"

namespace tks {

void days_between_dates(Session& s);
void travel_across_zones(Session& s);
void view_text_file(Session& s, const std::string& path);
void toggle_history_recording(Session& s);
void enter_time_zone(Session& s);
void enter_battery_clock_command(Session& s);
void enter_longitude(Session& s);
void select_colour_scheme(Session& s);
void show_data_file_info(Session& s);

}  // namespace tks
