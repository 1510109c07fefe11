// The Utilities menu's travel across time zones: the zone moves, and a clock keeping civil time
// with it.
#pragma once

#include <string>

#include "main/session.h"

namespace tks {

void travel_across_zones(Session& s);

}  // namespace tks
