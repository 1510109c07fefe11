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
// The help text F1 shows: tks550.txt in the TKS directory (the current directory without one),
// else the one installed in the data directory. When neither is there, the TKS directory's path,
// which the message about the missing file names.
std::string help_text_path(const Session& s);
void toggle_history_recording(Session& s);
void enter_time_zone(Session& s);
void enter_battery_clock_command(Session& s);
void enter_longitude(Session& s);
void select_colour_scheme(Session& s);
void show_data_file_info(Session& s);

// The history log's archive beside it: the log's path with "old" for its last three characters.
std::string old_history_path(const std::string& history_path);
// Moves the history log aside to its archive, so the next clock change starts a fresh log. An
// archive that is already there (never archived under another name) keeps its lines and gets the
// whole log appended. Throws FileError.
void rotate_history_file(const std::string& history_path);

}  // namespace tks
