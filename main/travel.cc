// Travel across time zones: on a PC whose DOS clock keeps local time the user says how many zone
// lines were crossed, the stored zone moves with them and a clock keeping civil time is moved; on
// a machine whose clock counts Universal time the machine's zone setting is what changes
// (main/clock_keeping.h).
#include "main/travel.h"

#include "main/clock_keeping.h"
#include "main/dialog.h"

namespace tks {

void travel_across_zones(Session& s) {
  clear_dialog_area(s);
  s.screen().locate(12, 1);
  s.clock_keeping->travel(s);
}

}  // namespace tks
