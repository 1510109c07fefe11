// What every dialog of the lower screen does: blank its area and show a short notice for a moment.
#pragma once

#include <string>
#include <string_view>

#include "main/session.h"

namespace tks {

// Rows 12 to 25 blanked (14 rows of 80): the area every dialog writes on.
inline void clear_dialog_area(Session& s) { s.console.clear_area(12, 1, 1120); }

// A line at the cursor, shown to the user for one second before the dialog goes on.
inline void show_and_pause(Session& s, std::string_view text) {
  s.screen().print_line(text);
  s.console.show();
  s.clock().pause(1.0);
}

// The entry of a Setup dialog, or nothing (after saying so) when the user pressed Enter alone.
inline bool read_new_value(Session& s, const char* prompt, std::string& entry) {
  entry = s.console.read_line(prompt);
  if (!entry.empty()) return true;
  show_and_pause(s, "No change made.");
  return false;
}

}  // namespace tks
