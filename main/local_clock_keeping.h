// Time modes on a PC whose DOS clock keeps local time itself (DOS, and the simulated PC of DOS):
// a change of mode, a journey and a new longitude move the clock (main/clock_keeping.h).
#pragma once

#include <memory>

#include "main/clock_keeping.h"

namespace tks {

std::unique_ptr<ClockKeeping> make_local_clock_keeping();

}  // namespace tks
