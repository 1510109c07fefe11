#include "main/utilities.h"

namespace tks {

// Placeholders until the utilities land; each moves to its own file.
void days_between_dates(Session&) {}
void travel_across_zones(Session&) {}
void view_text_file(Session&, const std::string&) {}
void toggle_history_recording(Session&) {}
void enter_time_zone(Session&) {}
void enter_battery_clock_command(Session&) {}
void enter_longitude(Session&) {}
void select_colour_scheme(Session&) {}
void show_data_file_info(Session&) {}

}  // namespace tks
