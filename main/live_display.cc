#include "main/live_display.h"

namespace tks {

// Placeholders until the live display lands.
KeyCode run_display_pass(Session& s) { return s.console.wait_key(); }
DayNumber write_time_line(Session&, int, double) { return 0; }
void select_step(Session& s, int index) {
  s.step_index = ((index % 8) + 8) % 8;
}
void enter_display_offset(Session&) {}
void write_julian_field(Session&, int, ClockValue) {}

}  // namespace tks
