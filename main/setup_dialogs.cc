// The Setup menu's short dialogs: the geographic longitude (for Local Mean time), the time zone,
// the command that reads a type-1 system's battery clock, and the screen colours. Each shows the
// stored value and reads one line; Enter alone leaves the value as it is. The values change in
// memory and reach the data file at its next store. And the switch for history recording.
#include "main/setup_dialogs.h"

#include <string>

#include "common/number_text.h"
#include "main/clock_keeping.h"
#include "main/dialog.h"

namespace tks {
namespace {

// The frame of the three one-line dialogs: rows 12 to 25 blanked, the text from row 13.
void open_dialog(Session& s) {
  clear_dialog_area(s);
  s.screen().locate(13, 1);
}

constexpr size_t kLongestCommand = 32;

// The command as the user typed it: the data file pads it to its 32 characters with blanks (or,
// in a new file, zero bytes), which are no part of it.
std::string shown_command(const std::string& command) {
  const auto end = command.find_last_not_of(std::string(" \0", 2));
  return end == std::string::npos ? std::string() : command.substr(0, end + 1);
}

}  // namespace

void enter_longitude(Session& s) {
  Screen& screen = s.screen();
  open_dialog(s);
  screen.print_line("The geographic longitude of your site must be entered in decimal degrees,");
  screen.print_line("e.g. Berlin 13.4, Boston -71.1, Denver -105, San Francisco -122.6.");
  screen.print_line("");
  screen.print_line("The longitude stored now is " + format_masked("####.##", s.records.longitude_degrees));
  std::string entry;
  if (!read_new_value(s, "Enter new longitude or press <Enter> alone for no change:", entry)) return;
  s.clock_keeping->change_longitude(s, numeric_value_of_text(entry));
}

void enter_time_zone(Session& s) {
  Screen& screen = s.screen();
  open_dialog(s);
  screen.print_line("Time zone is the number of hours to be added to Universal to get the local time.");
  screen.print_line("E.g.: U.S.Eastern time zone is -5, Pacific is -8, Central European is 1,");
  screen.print_line("      Chatham Islands (N. Z.) is 12.75 .");
  screen.print_line("");
  screen.print_line("The time zone selected now is " + format_masked("###.##", s.records.time_zone_hours));
  s.clock_keeping->change_time_zone(s);
}

void enter_battery_clock_command(Session& s) {
  Screen& screen = s.screen();
  open_dialog(s);
  screen.print_line("You can enter now and store the command that is used to retrieve the battery");
  screen.print_line("clock on type 1 systems. This can include drive and path and be up to 32 ");
  screen.print_line("characters long. ");
  screen.print_line("The command stored now is '" + shown_command(s.records.battery_clock_command) + "'.");
  std::string entry;
  if (!read_new_value(s, "Enter new command or press <Enter> alone for no change :", entry)) return;
  if (entry.size() > kLongestCommand) {
    // The data file keeps 32 characters: a longer command would run cut short from the next
    // start on, so it is not taken.
    show_and_pause(s, "The command is longer than 32 characters. No change made.");
    return;
  }
  s.records.battery_clock_command = entry;
}

void select_colour_scheme(Session& s) {
  Screen& screen = s.screen();
  screen.clear();
  // Each sample is drawn in the colours it names: foreground * 100 + background.
  for (int background = 0; background <= 7; ++background) {
    for (int foreground = 0; foreground <= 15; ++foreground) {
      if (foreground == 8) screen.new_line();
      screen.set_colour(foreground, background);
      screen.print(format_masked("**########", foreground * 100 + background));
    }
    screen.new_line();
  }
  screen.set_colour(s.text_foreground, s.text_background);
  screen.print_line("");
  screen.print_line("The present color scheme number is " + plain_number_text(s.records.colour_scheme) + " .");
  screen.print_line("Select desired apearance from the sampler and enter");
  const std::string entry = s.console.read_line("the number for new colors or press <Enter> alone for no change: ");
  if (!entry.empty()) s.records.colour_scheme = numeric_value_of_text(entry);
}

void toggle_history_recording(Session& s) {
  // tks_directory is the TKS variable without its surrounding blanks: without it the log would
  // land in whatever directory the program happens to be started from.
  if (!s.tks_directory.empty()) {
    s.records.history_enabled = !s.records.history_enabled;
    return;
  }
  clear_dialog_area(s);
  s.screen().locate(13, 1);
  s.screen().print("The environment variable tks must be defined to enable recording of history.");
  s.screen().new_line();
  s.console.wait_for_any_key();
}

}  // namespace tks
