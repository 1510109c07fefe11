// Travel across time zones: a travelling user says how many zone lines were crossed and whether
// the date line was crossed; the stored time zone moves with them and a clock that keeps local
// time (Standard or Daylight) is moved by whole hours and, for the date line, by a day. The move
// is an uncounted adjustment, so it leaves the clock-speed measurement alone.
#include "main/travel.h"

#include <cctype>
#include <cmath>
#include <string>

#include "main/adjustment.h"
#include "main/dialog.h"
#include "main/host_zone.h"
#include "main/notices.h"

namespace tks {
namespace {

// Local standard time lies within 13 hours of Universal time either way (13 and -13 are real
// zones, kept as they are); a zone pushed past that by the lines crossed comes round the globe.
double wrapped_zone(double zone) {
  while (zone > 13) zone -= 24;
  while (zone < -13) zone += 24;
  return zone;
}

std::string upper_case(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

void travel_across_zones(Session& s) {
  Screen& screen = s.screen();
  clear_dialog_area(s);
  screen.locate(12, 1);
  if (UniversalSystemClock* clock = universal_clock(s)) {
    // The machine's own zone setting is what changes on a journey (the desktop's automatic zone,
    // timedatectl); the program follows it at its next key, and no clock moves.
    screen.print_line("Local time on this machine follows its time zone setting:");
    screen.print_line("  " + zone_description(clock->zone_now()) + ".");
    screen.print_line("After crossing time zone lines set the new zone there (for example with");
    screen.print_line("timedatectl set-timezone), and TICKSMITH follows it. No change made.");
    s.console.wait_for_any_key();
    return;
  }
  screen.print("Adjust for crossing time zone lines. Travelling westward enter negative,");
  screen.new_line();
  screen.print("travelling eastward enter positive number.");
  screen.new_line();
  const double lines = s.console.read_number("Enter the number of time zone lines crossed: ");
  screen.print("Crossed date line? ");
  screen.new_line();
  const std::string answer =
      upper_case(s.console.read_line("Answer E(astward), W(estward) or anything else for negative :"));

  s.time_zone_hours = wrapped_zone(s.time_zone_hours + lines);
  // A clock on Universal or Local Mean time does not follow the zone.
  if (s.clock_mode > 0) return;

  double shift = lines * 3600.0;
  // Eastward over the date line the date goes back a day, westward it goes forward.
  if (answer == "E") shift -= 86400.0;
  if (answer == "W") shift += 86400.0;
  if (std::fabs(shift) < 0.000001) return;
  tell_adjustment(s, adjust_uncounted(s, shift));
}

}  // namespace tks
