// The Utilities menu's travel across time zones: the zone moves, and on a PC whose DOS clock keeps
// local time a clock keeping civil time with it (main/clock_keeping.h).
#pragma once

#include <string>

#include "main/session.h"

namespace tks {

void travel_across_zones(Session& s);

}  // namespace tks
